// SPDX-License-Identifier: GPL-2.0-or-later
// Reading lines on a budget of bytes kept: a reader that shows only the
// start of a line keeps no more of a huge one, and every line of the file
// is still one line, the next read starting on the next.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/text_files.h"
#include "tests/test_directory.h"

namespace korax {
namespace {

TEST(TextFilesBudgetTest, LinesKeepTheirStartWithinTheBudget) {
  const std::string longest_string(TextFiles::kMaxStringLength, 'x');
  const struct {
    const char* name;
    std::string contents;
    std::size_t budget;
    std::vector<std::string> lines;  // then the end of the data
  } cases[] = {
      {"lines within the budget", "ab\r\ncd\nef", 100, {"ab", "cd", "ef"}},
      {"line ends cost nothing", "\r\n\r\n\n", 0, {"", "", ""}},
      {"a line exactly as long as the budget", "abcd\r\nx\r\n", 4, {"abcd", "x"}},
      {"a longer line: its start, the rest dropped", "abcdef\r\nxy\r\n", 3, {"abc", "xy"}},
      {"a CR that is no line end is a byte of the line", "a\rb\r\nc", 5, {"a\rb", "c"}},
      {"a CR in the dropped rest", "ab\rcd\r\nef", 2, {"ab", "ef"}},
      {"the data ends in the dropped rest", "abcdef", 2, {"ab"}},
      // The file is read 64 KiB at a time.
      {"a CR LF split between two reads", std::string(65535, 'x') + "\r\ny", 10, {std::string(10, 'x'), "y"}},
      {"a line across reads: kept as far as a string holds", std::string(70000, 'x') + "\r\ny",
       TextFiles::kMaxStringLength, {longest_string, "y"}},
      {"a budget beyond the longest string keeps the longest string", std::string(70000, 'x'), 100000,
       {longest_string}},
      {"a line of ten megabytes: its start, then the next line",
       std::string(10 * 1024 * 1024, 'x') + "\r\nnext\r\n", 60, {std::string(60, 'x'), "next"}},
  };
  TestDirectory root;
  makePrefix(root / "prefix");
  DosFileSystem dos(root / "prefix");
  TextFiles files(dos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(root / "prefix" / "drive_c" / "BERICHT.TXT", std::ios::binary) << c.contents;
    files.openInput(1, "C:\\BERICHT.TXT");
    for (const std::string& expected : c.lines) {
      ASSERT_FALSE(files.endOfFile(1));
      EXPECT_EQ(files.lineInput(1, c.budget), expected);
    }
    EXPECT_TRUE(files.endOfFile(1));
    files.close(1);
  }
}

// A comma or a quote in the dropped rest is read over with it: the items
// after a cut line start on the next line.
TEST(TextFilesBudgetTest, ItemsGoOnAfterACutLine) {
  TestDirectory root;
  makePrefix(root / "prefix");
  std::ofstream(root / "prefix" / "drive_c" / "BERICHT.TXT", std::ios::binary) << "abc,\"d\r\n 7 ,x\r\n";
  DosFileSystem dos(root / "prefix");
  TextFiles files(dos);
  files.openInput(1, "C:\\BERICHT.TXT");
  EXPECT_EQ(files.lineInput(1, 2), "ab");
  EXPECT_EQ(files.inputInteger(1), 7);
  EXPECT_EQ(files.inputText(1), "x");
  EXPECT_TRUE(files.endOfFile(1));
  files.close(1);
}

}  // namespace
}  // namespace korax
