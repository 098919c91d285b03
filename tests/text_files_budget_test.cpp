// Reading lines on a budget of bytes: a reader bounds what a huge line
// costs it, and the lines within the budget read as whole lines do.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/text_files.h"
#include "tests/test_directory.h"

namespace korax {
namespace {

// What one read on the budget gives.
struct Read {
  // A case that gives just the text expects a whole line, because `whole` keeps its default of
  // true; a cut line spells out false.
  std::string text;
  bool whole = true;
};

TEST(TextFilesBudgetTest, LinesReadWithinTheirBudget) {
  const struct {
    const char* name;
    std::string contents;
    std::uint64_t budget;
    std::vector<Read> lines;
    // What must remain of the budget after the reads. Characters are charged and line ends are
    // not: `ab`, `cd` and `ef` take 6 of 100, which leaves 94.
    std::uint64_t left;
  } cases[] = {
      {"lines within the budget", "ab\r\ncd\nef", 100, {{"ab"}, {"cd"}, {"ef"}}, 94},
      {"line ends cost nothing", "\r\n\r\n\n", 0, {{""}, {""}, {""}}, 0},
      {"a line exactly as long as the budget", "abcd\r\nx\r\n", 4, {{"abcd"}, {"", false}}, 0},
      {"a line longer than the budget: its start", "abcdef\r\n", 3, {{"abc", false}}, 0},
      {"a CR within the line where the budget ends", "ab\rcd\r\n", 2, {{"ab", false}}, 0},
      // The file is read 64 KiB at a time.
      {"a line across reads: counted whole, kept as far as a string holds", std::string(70000, 'x') + "\r\ny",
       70001, {{std::string(TextFiles::kMaxStringLength, 'x')}, {"y"}}, 0},
      {"a budget that runs out in the second read", std::string(70000, 'x') + "\r\n", 65537,
       {{std::string(TextFiles::kMaxStringLength, 'x'), false}}, 0},
  };
  TestDirectory root;
  makePrefix(root / "prefix");
  DosFileSystem dos(root / "prefix");
  TextFiles files(dos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(root / "prefix" / "drive_c" / "BERICHT.TXT", std::ios::binary) << c.contents;
    files.openInput(1, "C:\\BERICHT.TXT");
    // A copy, because lineInputWithin lowers the variable it is given and the budget runs on from
    // one line to the next. In the case of 70001, the first line is charged its full 70000
    // characters although fewer are kept, and `y` takes the last one.
    std::uint64_t budget = c.budget;
    for (const Read& expected : c.lines) {
      const TextFiles::BudgetedLine line = files.lineInputWithin(1, budget);
      EXPECT_EQ(line.text, expected.text);
      EXPECT_EQ(line.whole, expected.whole);
    }
    EXPECT_EQ(budget, c.left);
    files.close(1);
  }
}

TEST(TextFilesBudgetTest, ACutLineGoesOnWhereTheBudgetEnded) {
  TestDirectory root;
  makePrefix(root / "prefix");
  std::ofstream(root / "prefix" / "drive_c" / "BERICHT.TXT", std::ios::binary) << "abcdef\r\nxy\r\n";
  DosFileSystem dos(root / "prefix");
  TextFiles files(dos);
  files.openInput(1, "C:\\BERICHT.TXT");
  // Four bytes cover `abcd`, so the line comes back cut. The rest stays unread in the channel, and
  // the unbudgeted lineInput picks up at `ef` before it goes on to `xy`.
  std::uint64_t budget = 4;
  EXPECT_FALSE(files.lineInputWithin(1, budget).whole);
  EXPECT_EQ(files.lineInput(1), "ef");
  EXPECT_EQ(files.lineInput(1), "xy");
  EXPECT_TRUE(files.endOfFile(1));
  files.close(1);
}

}  // namespace
}  // namespace korax
