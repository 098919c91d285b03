// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/text_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/descriptor.h"
#include "platform/dos/errors.h"
#include "tests/error_of.h"
#include "tests/file_size_limit.h"
#include "tests/test_directory.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A prefix of its own in the test's directory, laid out as a fresh prefix
// is: drive C: is `prefix/drive_c`, reached through `prefix/dosdevices/c:`
// -> `../drive_c`.
class TextFilesTest : public ::testing::Test {
 protected:
  // The order matters: the prefix must be on disk before `dos_` is built on it, and `files_` is
  // built from `*dos_`. Both are optionals because neither can be made before the prefix is.
  void SetUp() override {
    makePrefix(prefix());
    dos_.emplace(prefix());
    files_.emplace(*dos_);
  }
  // Ends the TextFiles while `dos_` and the directory still exist. Outputs that a test left open
  // are discarded here, not written.
  void TearDown() override { files_.reset(); }

  fs::path prefix() const { return root_ / "prefix"; }
  fs::path driveC() const { return prefix() / "drive_c"; }

  // Writes the bytes as given, replacing a file already there and making the directories on the
  // way, so a name may be `SUB/OLD.TXT`. An absolute path works too, since joining one onto
  // `driveC()` yields that path itself. The stream is a temporary, closed at the end of the
  // statement, so the bytes are in the file before a test opens it.
  void writeHost(const std::string& name, const std::string& bytes) {
    fs::create_directories((driveC() / name).parent_path());
    std::ofstream(driveC() / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a test that cares whether the file
  // exists has to look at the directory's names as well.
  std::string readHost(const std::string& name) const {
    std::ifstream in(driveC() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The names in a directory, sorted; a leftover new file would show.
  static std::vector<std::string> namesIn(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // A directory is listed in no set order. Sorting goes by byte value, so capitals come before
    // small letters: `Notes.txt` stands ahead of `link.txt` in an expected list.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> namesOnDriveC() const { return namesIn(driveC()); }

  TextFiles& files() { return *files_; }

  // Members are destroyed in reverse order, so the directory declared first outlasts both objects
  // that work in it.
  TestDirectory root_;
  std::optional<DosFileSystem> dos_;
  // Tests also call `emplace` on this in mid-test, which ends the old TextFiles with its channels
  // still open and starts one with none open.
  std::optional<TextFiles> files_;
};

// A line of every byte value but the line ends and Ctrl-Z, in order.
std::string everyOrdinaryByte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    // Leaves 253 of the 256 values. NUL, comma and quote are among them, so the result is one line
    // to `lineInput` but would be several items to `inputText`.
    if (value != '\r' && value != '\n' && value != 0x1A) bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// Takes channels 1, 2 and 3 in turn, then frees 2 to show that the gap is offered before 4.
// Opening 7 out of turn leaves the answer at 2, so the number comes from what is open and not from
// a running count.
TEST_F(TextFilesTest, FreeFileIsTheLowestChannelNotOpen) {
  writeHost("A.TXT", "a\r\n");
  EXPECT_EQ(files().freeFile(), 1);
  files().openInput(files().freeFile(), "C:\\A.TXT");
  // The same file may be open for input on two channels at once; a clash arises when one of the
  // two opens is for output.
  files().openInput(files().freeFile(), "C:\\A.TXT");
  files().openOutput(files().freeFile(), "C:\\B.TXT");
  EXPECT_EQ(files().freeFile(), 4);
  files().close(2);
  EXPECT_EQ(files().freeFile(), 2);
  files().openInput(7, "C:\\A.TXT");
  EXPECT_EQ(files().freeFile(), 2);

  // A failed open takes no channel.
  EXPECT_EQ(errorOf([&] { files().openInput(2, "C:\\MISSING.TXT"); }), ErrorCode::FileNotFound);
  EXPECT_EQ(errorOf([&] { files().openOutput(2, "C:\\NODIR\\B.TXT"); }), ErrorCode::PathNotFound);
  EXPECT_EQ(files().freeFile(), 2);

  // Channels 1, 3 and 7 are open at this point, so the count starts at 3 and the loop fills every
  // channel that is left. The next `freeFile` then has nothing to offer.
  for (int opened = 3; opened < TextFiles::kLastChannel; ++opened) files().openInput(files().freeFile(), "C:\\A.TXT");
  EXPECT_EQ(errorOf([&] { files().freeFile(); }), ErrorCode::TooManyFiles);
  files().closeAll();
  EXPECT_EQ(files().freeFile(), 1);
}

// Each row is read with `inputText` until the end of the data. A comma or a line end closes an
// item, and a quoted item closes at its second quote, after which everything up to the next
// separator is dropped: `"q"rest,next` gives `q` and `next`.
TEST_F(TextFilesTest, TextItemsAreSplitByTheFieldRules) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> items;
  };
  // A literal is split after `\x1A` where a hex digit follows, because a hex escape takes in every
  // hex digit after it: the `af` of `after` would become part of the number. The `s` suffix keeps
  // the bytes beyond a NUL, where a plain literal would end.
  const Case cases[] = {
      {"one per line", "abc\r\n/MANY /PAUSE\r\n", {"abc", "/MANY /PAUSE"}},
      {"commas split", "a,b\r\nc\r\n", {"a", "b", "c"}},
      {"leading blanks skipped", "   lead\r\n", {"lead"}},
      {"trailing blanks kept", "trail  \r\n", {"trail  "}},
      {"empty line is empty text", "\r\nx\r\n", {"", "x"}},
      {"blank line is empty text", "   \r\nx\r\n", {"", "x"}},
      {"quotes group commas", "\"a,b\"\r\n", {"a,b"}},
      {"after the closing quote dropped", "\"q\"rest,next\r\n", {"q", "next"}},
      {"blanks inside quotes kept", "  \"  x  \"  ,y\r\n", {"  x  ", "y"}},
      {"open quote ends at line end", "\"open,still\r\nx\r\n", {"open,still", "x"}},
      {"LF alone ends a line", "lf\nalone\n", {"lf", "alone"}},
      {"no final line end", "a\r\nno end", {"a", "no end"}},
      {"code page 437 kept", "\x81\xE1\xDB\xFF\r\n", {"\x81\xE1\xDB\xFF"}},
      {"NUL kept", "a\0b\r\nc"s, {"a\0b"s, "c"}},
      {"CR alone is a character", "a\rb\r\n", {"a\rb"}},
      {"final CR ends the line", "x\r", {"x"}},
      {"Ctrl-Z ends the file", "cut\x1A" "after\r\nmore\r\n", {"cut"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost("ITEMS.TXT", c.content);
    files().openInput(1, "C:\\ITEMS.TXT");
    // The loop below may read one item more than expected and then stops, so a reader that never
    // reports the end fails the comparison and does not hang the test.
    std::vector<std::string> items;
    while (!files().endOfFile(1) && items.size() <= c.items.size()) items.push_back(files().inputText(1));
    EXPECT_EQ(items, c.items);
    // The end is an error as well as a state: once `endOfFile` is true, a further read must throw
    // and not return an empty item.
    EXPECT_EQ(errorOf([&] { files().inputText(1); }), ErrorCode::InputPastEnd);
    files().close(1);
  }
}

// Unlike text items, numbers are also separated by blanks, and blank lines before a number are
// skipped, not read as empty items. A blank next to a comma or a line end belongs to that one
// separator: `1 ,2` is two numbers, not three.
TEST_F(TextFilesTest, NumbersAreReadByTheFieldRules) {
  struct SingleCase {
    std::string content;
    std::vector<float> values;
  };
  // A number is read as far as it makes sense and the rest of the item is dropped: `12xy` is 12,
  // `1E` is 1, and `abc` or an empty item is 0. `D` marks an exponent as `E` does, so `1.5D1` is
  // 15. A value too small for a float, such as `1E-60`, becomes 0 without an error.
  const SingleCase singles[] = {
      {" 1 \r\n-1 \r\n 0 \r\n", {1.0f, -1.0f, 0.0f}},
      {"1 2,3\r\n4", {1.0f, 2.0f, 3.0f, 4.0f}},
      {"1 ,2  ,  3,4 5", {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}},
      {"\r\n\n  \r\n  7  \r\n", {7.0f}},
      {"2.5,1E2,1.5D1,-.5,+3", {2.5f, 100.0f, 15.0f, -0.5f, 3.0f}},
      {"abc,12xy,1E,.", {0.0f, 12.0f, 1.0f, 0.0f}},
      {",5", {0.0f, 5.0f}},
      {"3.4E38,-3.4E38,1E-60", {3.4e38f, -3.4e38f, 0.0f}},
      {"00000000000000000000000000000000000000000000000012", {12.0f}},
      {"1\0" "9,2"s, {1.0f, 2.0f}},
      {"8\x1A" "9", {8.0f}},
  };
  for (const SingleCase& c : singles) {
    SCOPED_TRACE(c.content);
    writeHost("NUMBERS.TXT", c.content);
    files().openInput(1, "C:\\NUMBERS.TXT");
    std::vector<float> values;
    while (!files().endOfFile(1) && values.size() <= c.values.size()) values.push_back(files().inputSingle(1));
    // The floats are compared exactly, so the reader has to arrive at the same value as the
    // compiler does for the literal.
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(errorOf([&] { files().inputSingle(1); }), ErrorCode::InputPastEnd);
    files().close(1);
  }

  struct IntegerCase {
    std::string content;
    std::optional<std::int16_t> value;  // empty: Overflow
  };
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The range is checked after
  // rounding, which makes the two ends differ: -32768.5 rounds to -32768 and fits, while 32767.5
  // rounds to 32768 and overflows.
  const IntegerCase integers[] = {
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"0.5", 0},
      {"1.5", 2},
      {"2.4999", 2},
      {"-1.6", -2},
      {"  12  \r\n", 12},
      {"32767", 32767},
      {"-32768", -32768},
      {"-32768.5", -32768},
      {"32767.5", std::nullopt},
      {"32768", std::nullopt},
      {"-32769", std::nullopt},
      {"1E10", std::nullopt},
      {"1E39", std::nullopt},
      {"99999999999999999999999999999999999999999999999", std::nullopt},
  };
  for (const IntegerCase& c : integers) {
    SCOPED_TRACE(c.content);
    writeHost("NUMBERS.TXT", c.content);
    files().openInput(1, "C:\\NUMBERS.TXT");
    if (c.value) {
      EXPECT_EQ(files().inputInteger(1), *c.value);
    } else {
      EXPECT_EQ(errorOf([&] { files().inputInteger(1); }), ErrorCode::Overflow);
    }
    // A read that overflowed leaves the channel open. Without this close the next row's
    // `openInput` on channel 1 would fail with FileAlreadyOpen.
    files().close(1);
  }

  // The largest float is about 3.4028E38, so `-3.5E38` is just beyond it. The exponent of the last
  // value is itself too long for a 64-bit integer, and must still end in Overflow and not wrap
  // round to a small one.
  for (const char* too_large : {"1E39", "-3.5E38", "1E99999999999999999999"}) {
    SCOPED_TRACE(too_large);
    writeHost("NUMBERS.TXT", too_large);
    files().openInput(1, "C:\\NUMBERS.TXT");
    EXPECT_EQ(errorOf([&] { files().inputSingle(1); }), ErrorCode::Overflow);
    files().close(1);
  }
}

// `lineInput` takes commas, quotes and blanks as they stand; a line end, a Ctrl-Z or the end of
// the data closes the line. What goes beyond `kMaxStringLength` is dropped up to the line end, so
// the following line is read from its start.
TEST_F(TextFilesTest, LinesAreReadWholeWhateverTheyHold) {
  const std::string longest(TextFiles::kMaxStringLength, 'x');
  // Ten megabytes of report garbage on one line: every byte value but the
  // line ends and Ctrl-Z, commas and quotes among them.
  std::string huge;
  while (huge.size() < 10 * 1024 * 1024) huge += everyOrdinaryByte();
  // The file is read 64 KiB at a time; after the lines `a` and `b`, one
  // byte of the first read is left.
  const std::size_t block = 64 * 1024;
  const std::string a(30000, 'a');
  // With the numbers: each `a` line takes 30002 bytes, two take 60004, and `b` gets 65536 - 1 -
  // 60004 = 5531. The three texts and the two line ends between them fill 65535 bytes, so the byte
  // after `b` is the last of the first read and the one after that is the first of the second.
  const std::string b(block - 1 - 2 * (a.size() + 2), 'b');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF across reads", a + "\r\n" + a + "\r\n" + b + "\r\nd", {a, a, b, "d"}},
      {"Ctrl-Z first in a read", a + "\r\n" + a + "\r\n" + b + "c\x1A" "d\r\n", {a, a, b + "c"}},
      {"LF first in a read", a + "\r\n" + a + "\r\n" + b + "c\nd", {a, a, b + "c", "d"}},
      {"CR alone last in a read", a + "\r\n" + a + "\r\n" + b + "\rc\r\n", {a, a, b + "\rc"}},
      {"Ctrl-Z first", "\x1A" "a\r\n", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone, no final end", "a\nb", {"a", "b"}},
      {"commas, quotes and blanks kept", "  a, \"b\"  \r\n", {"  a, \"b\"  "}},
      {"empty lines", "\r\n\n\r\n", {"", "", ""}},
      {"NUL kept", "x\0y\r\n\0"s, {"x\0y"s, "\0"s}},
      {"CR alone kept", "a\rb\n", {"a\rb"}},
      {"final CR", "end\r", {"end"}},
      {"Ctrl-Z mid-line", "one\r\ntwo\x1A\r\nthree\r\n", {"one", "two"}},
      {"every byte value", everyOrdinaryByte() + "\r\n", {everyOrdinaryByte()}},
      {"binary runs to its first Ctrl-Z",
       [] {
         // Gives the values 0 to 255 twice over. The LF at 0x0A ends the first line after ten
         // bytes. The CR at 0x0D is followed by 0x0E, so it stays in the second line, which runs
         // to 0x19. The Ctrl-Z at 0x1A ends the file there, and the second run is not reached.
         std::string bytes;
         for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
         return bytes + bytes;
       }(),
       {"\0\x01\x02\x03\x04\x05\x06\x07\x08\x09"s, "\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"}},
      {"longest line whole", longest + "\r\nnext", {longest, "next"}},
      {"too long: cut, rest dropped", longest + "yz\r\nnext", {longest, "next"}},
      {"ten megabyte line: cut, rest dropped", huge + "\r\nafter\r\n",
       {huge.substr(0, TextFiles::kMaxStringLength), "after"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost("REPORT.DAT", c.content);
    files().openInput(1, "C:\\REPORT.DAT");
    std::vector<std::string> lines;
    while (!files().endOfFile(1) && lines.size() <= c.lines.size()) lines.push_back(files().lineInput(1));
    // Compared inside EXPECT_TRUE because a failing EXPECT_EQ would print the strings, which can
    // be very long here. The counts in the message tell a missing or extra line from one with
    // wrong bytes.
    EXPECT_TRUE(lines == c.lines) << "read " << lines.size() << " lines, expected " << c.lines.size();
    EXPECT_EQ(errorOf([&] { files().lineInput(1); }), ErrorCode::InputPastEnd);
    files().close(1);
  }
}

// An item that is too long is cut, but its end is still found by the ordinary rules. In the quoted
// row the comma between `y` and `z` lies in the dropped part and inside the quotes, so it
// separates nothing and the next item is `next`.
TEST_F(TextFilesTest, LongItemsAreCutAndTheNextItemStillRead) {
  const std::string longest(TextFiles::kMaxStringLength, 'x');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"plain item", longest + "yz,next\r\nlast", {longest, "next", "last"}},
      {"quoted item", "\"" + longest + "y,z\",next\r\nlast", {longest, "next", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost("ITEMS.TXT", c.content);
    files().openInput(1, "C:\\ITEMS.TXT");
    std::vector<std::string> items;
    while (!files().endOfFile(1) && items.size() <= c.items.size()) items.push_back(files().inputText(1));
    EXPECT_TRUE(items == c.items) << "read " << items.size() << " items, expected " << c.items.size();
    files().close(1);
  }

  // A number that overflows is still consumed up to its separator, so the read after the error
  // gives the 5 and does not fail on the rest of the 40000 digits.
  writeHost("NUMBERS.TXT", std::string(40000, '1') + ",5\r\n");
  files().openInput(1, "C:\\NUMBERS.TXT");
  EXPECT_EQ(errorOf([&] { files().inputSingle(1); }), ErrorCode::Overflow);
  EXPECT_EQ(files().inputSingle(1), 5.0f);
  files().close(1);
}

// An integer is written with a blank in the place of a plus sign and a blank after it: 1 becomes `
// 1 ` and -1 becomes `-1 `. Text is written byte for byte, and both end in CR LF.
TEST_F(TextFilesTest, LinesAndIntegersAreWrittenAsPrintWritesThem) {
  std::string many_lines_expected;
  // These lines come to 228890 bytes: 88890 digits in all, and 7 further bytes in each of the
  // 20000 lines. That is more than three blocks of 64 KiB, so a byte lost or doubled where one
  // block follows another would show.
  for (int line = 0; line < 20000; ++line) many_lines_expected += "line " + std::to_string(line) + "\r\n";
  struct Case {
    const char* name;
    std::function<void(TextFiles&)> write;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing", [](TextFiles&) {}, ""},
      {"a line", [](TextFiles& f) { f.printLine(1, "abc"); }, "abc\r\n"},
      {"an empty line", [](TextFiles& f) { f.printLine(1, ""); }, "\r\n"},
      {"integers",
       [](TextFiles& f) {
         for (const long value : {1L, -1L, 0L, 32767L, -32768L}) f.printInteger(1, value);
       },
       " 1 \r\n-1 \r\n 0 \r\n 32767 \r\n-32768 \r\n"},
      {"code page 437 and NUL kept", [](TextFiles& f) { f.printLine(1, "\x81\xE1\0\xFF"s); }, "\x81\xE1\0\xFF\r\n"s},
      {"more than one block",
       [](TextFiles& f) {
         for (int line = 0; line < 20000; ++line) f.printLine(1, "line " + std::to_string(line));
       },
       many_lines_expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old content serves two checks: it must still be there until the close, and as it is
    // longer than the short outputs, a file merely overwritten from its start would keep some of
    // its tail.
    writeHost("OUT.TXT", "the old content, longer than any new one\r\n");
    files().openOutput(1, "C:\\OUT.TXT");
    c.write(files());
    EXPECT_EQ(readHost("OUT.TXT"), "the old content, longer than any new one\r\n") << "replaced before close";
    files().close(1);
    EXPECT_TRUE(readHost("OUT.TXT") == c.expected);
    // The output is built in a new file of another name. After the close only the target may be
    // left in the directory.
    EXPECT_EQ(namesOnDriveC(), std::vector<std::string>{"OUT.TXT"});
  }
}

// The text after an integer is the delicate step. `-1 ` is followed by CR LF, and `inputInteger`
// has to take the blank and the line end together as one separator; if it stopped at the blank,
// the next `inputText` would give an empty item in place of `/MANY /PAUSE`. Blanks at the end of a
// text come back because only leading ones are skipped.
TEST_F(TextFilesTest, WrittenSettingsReadBackItemForItem) {
  files().openOutput(1, "C:\\KORAX3.CFG");
  files().printLine(1, "C:\\TOOLS");
  files().printLine(1, "");
  files().printInteger(1, -1);
  files().printLine(1, "/MANY /PAUSE  ");
  files().printInteger(1, 2);
  files().close(1);

  files().openInput(1, "c:\\korax3.cfg");
  EXPECT_EQ(files().inputText(1), "C:\\TOOLS");
  EXPECT_EQ(files().inputText(1), "");
  EXPECT_EQ(files().inputInteger(1), -1);
  EXPECT_EQ(files().inputText(1), "/MANY /PAUSE  ");
  EXPECT_EQ(files().inputSingle(1), 2.0f);
  EXPECT_TRUE(files().endOfFile(1));
  files().close(1);
}

// The content arrives in a new file that takes the old one's place, so whatever belongs to the old
// file has to be carried over: the host's spelling `Data.Txt`, although it is opened as
// `DATA.TXT`, the mode, and the DOS attributes.
TEST_F(TextFilesTest, ReplacingKeepsTheNameModeAndAttributesOfTheOldFile) {
  writeHost("Data.Txt", "old\r\n");
  fs::permissions(driveC() / "Data.Txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  dos_->setAttributes("C:\\DATA.TXT", kAttributeHidden | kAttributeSystem);
  // The value read back is kept for the comparison, not the two flags set above, so a change to
  // any other attribute bit would show as well.
  const std::uint16_t attributes_before = dos_->attributes("C:\\DATA.TXT");

  files().openOutput(1, "C:\\DATA.TXT");
  files().printLine(1, "new");
  files().close(1);

  EXPECT_EQ(namesOnDriveC(), std::vector<std::string>{"Data.Txt"});
  EXPECT_EQ(readHost("Data.Txt"), "new\r\n");
  EXPECT_EQ(fs::status(driveC() / "Data.Txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(dos_->attributes("C:\\DATA.TXT"), attributes_before);
}

// DOS finds a name without regard to case, but where the host holds two
// files whose names differ only in case, each name reaches its own file,
// and one being open does not hold the other.  A link is the file it names.
// A killed program leaves its new file behind.  A later one with the same
// process id must still save, and leftovers of ended programs go; the new
// files of a program that still runs, and names of any other making, stay.
TEST_F(TextFilesTest, LeftoverNewFilesNeitherStopASaveNorStay) {
  // Gives a process id that surely belonged to a program and no longer does. The wait is needed:
  // until its parent has collected it, an ended child still counts as an existing process. `_Exit`
  // leaves without running the test program's own cleanup in the child.
  const pid_t ended = fork();
  if (ended == 0) std::_Exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string own = ".korax-" + std::to_string(getpid()) + "-";
  // Only the first name has both the exact pattern and the id of an ended program. The others each
  // differ in one point: a running owner, a number that is none, no leading dot, or something
  // after `.tmp`.
  const struct {
    std::string name;
    bool stays;
  } leftovers[] = {
      {".korax-" + std::to_string(ended) + "-0.tmp", false},
      {".korax-" + std::to_string(getppid()) + "-0.tmp", true},  // its program still runs
      {".korax-" + std::to_string(ended) + "-x.tmp", true},
      {"korax-" + std::to_string(ended) + "-0.tmp", true},
      {".korax-" + std::to_string(ended) + "-0.tmp.bak", true},
  };
  for (const auto& leftover : leftovers) writeHost(leftover.name, "left\r\n");
  // Every name this process could take next is taken already.
  constexpr int kOwnNames = 2000;
  for (int number = 0; number < kOwnNames; ++number) writeHost(own + std::to_string(number) + ".tmp", "left\r\n");

  for (const char* target : {"KORAX3.CFG", "CONTROLP.INI"}) {
    files().openOutput(1, std::string("C:\\") + target);
    files().printLine(1, "neu");
    files().close(1);
    EXPECT_EQ(readHost(target), "neu\r\n") << target;
  }
  // Looked at once both saves are done. The files under this process's own id are not checked; for
  // them it is enough that the saves succeeded.
  for (const auto& leftover : leftovers) EXPECT_EQ(fs::exists(driveC() / leftover.name), leftover.stays) << leftover.name;
}

// A file of another user's in the user's own directory: its mode lets its
// owner write, the directory would let the rename replace it.
TEST_F(TextFilesTest, AFileTheUserMayNotWriteIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
  constexpr uid_t kUser = 65534;  // nobody
  writeHost("KORAX3.CFG", "his\r\n");
  // Root keeps the file, with write permission for the owner alone, while the directory is handed
  // to the second user below. Renaming a new file over this one needs rights to the directory
  // only, so the refusal has to come from looking at the file itself.
  fs::permissions(driveC() / "KORAX3.CFG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::others_read);
  // The second user must be able to pass through these directories to reach drive C:; otherwise
  // the open would fail for a reason this test is not about.
  for (const fs::path& on_the_way : {root_.path(), prefix()}) fs::permissions(on_the_way, fs::perms::all);
  ASSERT_EQ(chown(driveC().c_str(), kUser, kUser), 0);
  // The statement runs in a child process, so giving up root there does not affect the tests that
  // follow. The group is changed first, since after `setuid` the process may no longer do so. Exit
  // code 2 means the change of user failed, 1 a wrong error or none, and 0 the expected one.
  EXPECT_EXIT(
      {
        if (setgid(kUser) != 0 || setuid(kUser) != 0) std::_Exit(2);
        TextFiles as_user(*dos_);
        const std::optional<ErrorCode> error = errorOf([&] {
          // Open, write and close are wrapped together: the test asks that the save be refused
          // with this error, not at which of the steps.
          as_user.openOutput(1, "C:\\KORAX3.CFG");
          as_user.printLine(1, "mine");
          as_user.close(1);
        });
        std::_Exit(error == ErrorCode::PathFileAccessError ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readHost("KORAX3.CFG"), "his\r\n");
}

TEST_F(TextFilesTest, FilesWhoseNamesDifferOnlyInCaseAreTwoFiles) {
  writeHost("Notes.txt", "mixed\r\n");
  writeHost("NOTES.TXT", "upper\r\n");
  fs::create_symlink("Notes.txt", driveC() / "link.txt");

  files().openInput(1, "C:\\Notes.txt");
  // Must succeed although channel 1 has `Notes.txt` open. A check for open files that compared
  // names without regard to case would take the two for one.
  files().openOutput(2, "C:\\NOTES.TXT");
  files().printLine(2, "new");
  EXPECT_EQ(files().lineInput(1), "mixed");
  files().close(2);
  EXPECT_EQ(readHost("NOTES.TXT"), "new\r\n");
  EXPECT_EQ(errorOf([&] { files().deleteFile("C:\\NOTES.TXT"); }), std::nullopt);

  // `LINK.TXT` finds `link.txt`, which leads to `Notes.txt`, open on channel 1. The link is
  // therefore refused for output and for deletion alike, as the file itself would be.
  EXPECT_EQ(errorOf([&] { files().openOutput(2, "C:\\LINK.TXT"); }), ErrorCode::FileAlreadyOpen);
  EXPECT_EQ(errorOf([&] { files().deleteFile("C:\\LINK.TXT"); }), ErrorCode::FileAlreadyOpen);
  files().close(1);
  EXPECT_EQ(namesOnDriveC(), (std::vector<std::string>{"Notes.txt", "link.txt"}));
  EXPECT_EQ(readHost("Notes.txt"), "mixed\r\n");
}

// Each row runs its action on a fresh TextFiles and compares the one error that comes out, and
// after each row the directory must look as it did before.
TEST_F(TextFilesTest, FailuresAreReportedWithTheirErrorNumbers) {
  writeHost("HAVE.TXT", "x\r\n");
  writeHost("READONLY.TXT", "x\r\n");
  fs::permissions(driveC() / "READONLY.TXT", fs::perms::owner_read);
  fs::create_directories(driveC() / "DIR");
  // The drive has its link, but the directory behind it is missing: that is DiskNotReady. Drive Q:
  // in the table has no link at all and gives PathNotFound.
  fs::create_directory_symlink(root_ / "gone", prefix() / "dosdevices" / "d:");  // a drive not ready
  fs::create_symlink("LOOP.TXT", driveC() / "LOOP.TXT");

  // The error may come from any step of an action. In rows with several steps the earlier ones are
  // meant to succeed, and only the last is to fail.
  struct Case {
    const char* name;
    std::function<void(TextFiles&)> action;
    ErrorCode expected;
  };
  // The row with 256 letters is one beyond the 255 bytes that common Linux file systems allow in a
  // name. Channels 0 and 256 lie just outside the valid numbers on either side.
  const Case cases[] = {
      {"input: missing file", [](TextFiles& f) { f.openInput(1, "C:\\MISSING.TXT"); }, ErrorCode::FileNotFound},
      {"input: missing directory", [](TextFiles& f) { f.openInput(1, "C:\\NODIR\\HAVE.TXT"); },
       ErrorCode::PathNotFound},
      {"input: drive not mapped", [](TextFiles& f) { f.openInput(1, "Q:\\HAVE.TXT"); }, ErrorCode::PathNotFound},
      {"input: drive not ready", [](TextFiles& f) { f.openInput(1, "D:\\HAVE.TXT"); }, ErrorCode::DiskNotReady},
      {"input: a directory", [](TextFiles& f) { f.openInput(1, "C:\\DIR"); }, ErrorCode::PathFileAccessError},
      {"input: channel 0", [](TextFiles& f) { f.openInput(0, "C:\\HAVE.TXT"); }, ErrorCode::BadFileNumber},
      {"input: channel 256", [](TextFiles& f) { f.openInput(256, "C:\\HAVE.TXT"); }, ErrorCode::BadFileNumber},
      {"input: channel in use",
       [](TextFiles& f) {
         f.openInput(1, "C:\\HAVE.TXT");
         f.openInput(1, "C:\\HAVE.TXT");
       },
       ErrorCode::FileAlreadyOpen},
      {"input: file open for output",
       [](TextFiles& f) {
         f.openOutput(1, "C:\\HAVE.TXT");
         f.openInput(2, "c:\\have.txt");
       },
       ErrorCode::FileAlreadyOpen},
      {"output: missing directory", [](TextFiles& f) { f.openOutput(1, "C:\\NODIR\\NEW.TXT"); },
       ErrorCode::PathNotFound},
      {"output: drive not ready", [](TextFiles& f) { f.openOutput(1, "D:\\NEW.TXT"); }, ErrorCode::DiskNotReady},
      {"output: a directory", [](TextFiles& f) { f.openOutput(1, "C:\\DIR"); }, ErrorCode::PathFileAccessError},
      {"output: a read-only file", [](TextFiles& f) { f.openOutput(1, "C:\\READONLY.TXT"); },
       ErrorCode::PathFileAccessError},
      {"output: drive root", [](TextFiles& f) { f.openOutput(1, "C:\\"); }, ErrorCode::BadFileName},
      {"output: a link that names itself", [](TextFiles& f) { f.openOutput(1, "C:\\LOOP.TXT"); },
       ErrorCode::PathFileAccessError},
      {"output: name too long for the host", [](TextFiles& f) { f.openOutput(1, "C:\\" + std::string(256, 'N')); },
       ErrorCode::BadFileName},
      {"output: file open for input",
       [](TextFiles& f) {
         f.openInput(1, "C:\\HAVE.TXT");
         f.openOutput(2, "C:\\HAVE.TXT");
       },
       ErrorCode::FileAlreadyOpen},
      {"output: file open for output",
       [](TextFiles& f) {
         // `NEW.TXT` is not in the directory yet, since an output gets its name at the close. The
         // clash must be found all the same, and in another spelling.
         f.openOutput(1, "C:\\NEW.TXT");
         f.openOutput(2, "C:\\New.Txt");
       },
       ErrorCode::FileAlreadyOpen},
      {"read: channel not open", [](TextFiles& f) { f.inputText(3); }, ErrorCode::BadFileNumber},
      {"end test: channel not open", [](TextFiles& f) { f.endOfFile(3); }, ErrorCode::BadFileNumber},
      {"write: channel not open", [](TextFiles& f) { f.printLine(3, "x"); }, ErrorCode::BadFileNumber},
      {"close: channel 0", [](TextFiles& f) { f.close(0); }, ErrorCode::BadFileNumber},
      {"read: output channel",
       [](TextFiles& f) {
         f.openOutput(1, "C:\\NEW.TXT");
         f.lineInput(1);
       },
       ErrorCode::BadFileMode},
      {"end test: output channel",
       [](TextFiles& f) {
         f.openOutput(1, "C:\\NEW.TXT");
         f.endOfFile(1);
       },
       ErrorCode::BadFileMode},
      {"write: input channel",
       [](TextFiles& f) {
         f.openInput(1, "C:\\HAVE.TXT");
         f.printInteger(1, 1);
       },
       ErrorCode::BadFileMode},
      {"text past the end",
       [](TextFiles& f) {
         // `HAVE.TXT` holds the single line `x`, so the first read succeeds and uses up the data,
         // and the second meets the end.
         f.openInput(1, "C:\\HAVE.TXT");
         f.inputText(1);
         f.inputText(1);
       },
       ErrorCode::InputPastEnd},
      {"integer past the end",
       [](TextFiles& f) {
         f.openInput(1, "C:\\HAVE.TXT");
         f.lineInput(1);
         f.inputInteger(1);
       },
       ErrorCode::InputPastEnd},
      {"line past the end",
       [](TextFiles& f) {
         f.openInput(1, "C:\\HAVE.TXT");
         f.lineInput(1);
         f.lineInput(1);
       },
       ErrorCode::InputPastEnd},
      {"delete: missing file", [](TextFiles& f) { f.deleteFile("C:\\MISSING.TXT"); }, ErrorCode::FileNotFound},
      {"delete: missing directory", [](TextFiles& f) { f.deleteFile("C:\\NODIR\\HAVE.TXT"); },
       ErrorCode::PathNotFound},
      {"delete: drive not ready", [](TextFiles& f) { f.deleteFile("D:\\HAVE.TXT"); }, ErrorCode::DiskNotReady},
      {"delete: a directory", [](TextFiles& f) { f.deleteFile("C:\\DIR"); }, ErrorCode::PathFileAccessError},
      {"delete: a read-only file", [](TextFiles& f) { f.deleteFile("C:\\READONLY.TXT"); },
       ErrorCode::PathFileAccessError},
      {"delete: an open file",
       [](TextFiles& f) {
         f.openInput(1, "C:\\HAVE.TXT");
         f.deleteFile("C:\\have.txt");
       },
       ErrorCode::FileAlreadyOpen},
  };
  const std::vector<std::string> names_before = namesOnDriveC();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { c.action(files()); }), c.expected);
    // Many rows leave channel 1 open. Without a new TextFiles the next row would get
    // FileAlreadyOpen from its first step.
    files_.emplace(*dos_);  // outputs left open are discarded
    // A failure changes no file and leaves no new one behind.
    EXPECT_EQ(namesOnDriveC(), names_before);
    EXPECT_EQ(readHost("HAVE.TXT"), "x\r\n");
  }

  // What is not an error.
  files().close(9);
  files().deleteFile("c:\\have.txt");
  EXPECT_FALSE(fs::exists(driveC() / "HAVE.TXT"));
}

TEST_F(TextFilesTest, AFailedWriteLeavesTheOldFileAsItWas) {
  const std::string old_content = "old line 1\r\nold line 2\r\n";
  const std::string long_line(1000, 'n');
  struct Case {
    const char* name;
    int lines;  // of 1000 bytes; output is held back until 64 KiB are pending
    bool fails_while_writing;
  };
  // A line takes 1002 bytes with its CR LF. Ten make 10020, which stay pending until the close and
  // only then go past the limit of 4096. A hundred make 100200, so 64 KiB are reached at the 66th
  // line and the error comes out of a `printLine`.
  const Case cases[] = {{"fails at close", 10, false}, {"fails while writing", 100, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost("SETTINGS.CFG", old_content);
    std::optional<ErrorCode> first_failure;
    {
      const FileSizeLimit limit(4096);
      files().openOutput(1, "C:\\SETTINGS.CFG");
      for (int line = 0; line < c.lines && !first_failure; ++line)
        first_failure = errorOf([&] { files().printLine(1, long_line); });
      if (first_failure) {
        // Once failed, the channel fails every write.
        EXPECT_EQ(errorOf([&] { files().printLine(1, "x"); }), ErrorCode::DiskFull);
      }
      // The close reports the failure even when a write has already done so, so a caller that
      // checks nothing but the close still learns of it.
      EXPECT_EQ(errorOf([&] { files().close(1); }), ErrorCode::DiskFull);
    }
    EXPECT_EQ(first_failure.has_value(), c.fails_while_writing);
    EXPECT_EQ(readHost("SETTINGS.CFG"), old_content);
    EXPECT_EQ(namesOnDriveC(), std::vector<std::string>{"SETTINGS.CFG"});
    // A close that fails gives up its channel all the same; otherwise each failed save would cost
    // one for good.
    EXPECT_EQ(files().freeFile(), 1);
  }

  // The directory goes away under an open output: the close fails and puts
  // nothing anywhere.
  writeHost("SUB/OLD.TXT", old_content);
  files().openOutput(1, "C:\\SUB\\OLD.TXT");
  files().printLine(1, "new");
  fs::remove_all(driveC() / "SUB");
  // The directory was there when the channel was opened, so its loss is a device error here;
  // opening an output in a directory that is already missing gives PathNotFound.
  EXPECT_EQ(errorOf([&] { files().close(1); }), ErrorCode::DeviceIoError);
  EXPECT_EQ(namesOnDriveC(), std::vector<std::string>{"SETTINGS.CFG"});
  EXPECT_EQ(files().freeFile(), 1);
}

// The settings file in a user's prefix may be a symbolic link to a file kept
// elsewhere: a rewrite replaces the file the link names, beside that file,
// and the link stays a link.
TEST_F(TextFilesTest, ReplacingThroughALinkRewritesTheFileItNames) {
  const fs::path elsewhere = root_ / "elsewhere";
  const fs::path link = driveC() / "KORAX3.CFG";
  struct Case {
    const char* name;
    std::vector<std::pair<fs::path, fs::path>> links;  // each link and where it points
    fs::path file;                                      // the file named in the end
    bool file_exists;
    rlim_t size_limit;  // 0: none
  };
  const Case cases[] = {
      {"relative link", {{link, "store/real.cfg"}}, driveC() / "store" / "real.cfg", true, 0},
      {"link out of the drive", {{link, elsewhere / "real.cfg"}}, elsewhere / "real.cfg", true, 0},
      {"link to a link",
       {{link, "middle.cfg"}, {driveC() / "middle.cfg", elsewhere / "real.cfg"}},
       elsewhere / "real.cfg",
       true,
       0},
      {"link to a file not made yet", {{link, elsewhere / "new.cfg"}}, elsewhere / "new.cfg", false, 0},
      {"write past the file-size limit", {{link, elsewhere / "real.cfg"}}, elsewhere / "real.cfg", true, 4096},
  };
  const std::string old_content = "old\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(elsewhere);
    // Removing a tree removes the links in it and not what they point to, which is why `elsewhere`
    // is cleared by a call of its own. Each row starts from empty directories.
    fs::remove_all(driveC());
    fs::create_directories(elsewhere);
    fs::create_directories(driveC() / "store");
    // Each pair names the link first and its target second, while `create_symlink` takes the
    // target first.
    for (const auto& [from, to] : c.links) fs::create_symlink(to, from);
    if (c.file_exists) {
      writeHost(c.file, old_content);
      fs::permissions(c.file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    const std::vector<std::string> names_here = namesOnDriveC();
    // Taken where the named file lives, because the new file is made beside it. A leftover would
    // show there, even when that directory is outside drive C:.
    const std::vector<std::string> names_there = namesIn(c.file.parent_path());

    std::optional<ErrorCode> failure;
    {
      std::optional<FileSizeLimit> limit;
      if (c.size_limit != 0) limit.emplace(c.size_limit);
      files().openOutput(1, "c:\\korax3.cfg");
      for (int line = 0; line < 10; ++line) files().printLine(1, std::string(1000, 'n'));
      // Only the close needs to be wrapped: ten lines of 1002 bytes stay below 64 KiB, so nothing
      // is written to disk before it, even under the size limit.
      failure = errorOf([&] { files().close(1); });
    }

    for (const auto& [from, to] : c.links) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(from))) << from;
      // The link must still hold the very target it was made with, relative or absolute; a link
      // made anew with a resolved path would fail here.
      EXPECT_EQ(fs::read_symlink(from), to);
    }
    EXPECT_EQ(namesOnDriveC(), names_here);
    if (c.size_limit != 0) {
      EXPECT_EQ(failure, ErrorCode::DiskFull);
      EXPECT_EQ(readHost(c.file), old_content);
      EXPECT_EQ(namesIn(c.file.parent_path()), names_there);
      continue;
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(readHost(c.file).size(), 10 * 1002u);
    // A replaced file leaves the number of names as it was, and a file made through a dangling
    // link adds exactly one.
    EXPECT_EQ(namesIn(c.file.parent_path()).size(), names_there.size() + (c.file_exists ? 0 : 1));
    if (c.file_exists) {
      EXPECT_EQ(fs::status(c.file).permissions(),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
  }
}

TEST_F(TextFilesTest, OutputLeftOpenIsDiscardedAndCloseAllStillClosesTheRest) {
  writeHost("KEEP.TXT", "old\r\n");
  files().openOutput(1, "C:\\KEEP.TXT");
  files().printLine(1, "new");
  files_.emplace(*dos_);  // the old TextFiles ends with channel 1 open
  EXPECT_EQ(readHost("KEEP.TXT"), "old\r\n");
  EXPECT_EQ(namesOnDriveC(), std::vector<std::string>{"KEEP.TXT"});

  writeHost("BIG.TXT", "old big\r\n");
  const std::string long_line(1000, 'n');
  {
    const FileSizeLimit limit(4096);
    // `BIG.TXT` gets 10020 bytes and fails at the limit of 4096, while `SMALL.TXT` needs 7 and
    // fits. `closeAll` has to go on past the failure, put the small file in place, close the input
    // too, and still report DiskFull.
    files().openOutput(1, "C:\\BIG.TXT");
    for (int line = 0; line < 10; ++line) files().printLine(1, long_line);
    files().openOutput(2, "C:\\SMALL.TXT");
    files().printLine(2, "small");
    files().openInput(3, "C:\\KEEP.TXT");
    EXPECT_EQ(errorOf([&] { files().closeAll(); }), ErrorCode::DiskFull);
  }
  EXPECT_EQ(files().freeFile(), 1);
  EXPECT_EQ(readHost("BIG.TXT"), "old big\r\n");
  EXPECT_EQ(readHost("SMALL.TXT"), "small\r\n");
  EXPECT_EQ(namesOnDriveC(), (std::vector<std::string>{"BIG.TXT", "KEEP.TXT", "SMALL.TXT"}));
}

// A wrapper that leaks on reassignment, or closes what it handed on,
// would run a long scan out of descriptors or close another's file.
TEST(DescriptorTest, EachDescriptorIsClosedOnceByItsLastOwner) {
  // Asking for the flags of a descriptor changes nothing and fails with -1 if the number is not
  // open.
  const auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int first = pipe_ends[0];
  const int second = pipe_ends[1];
  {
    Descriptor held(first);
    // Three things must hold in this one statement: the descriptor held so far is closed, the new
    // one is taken over, and the temporary it came from does not close it when it ends. Nothing is
    // opened before the checks below, so the number in `first` cannot have been given out again.
    held = Descriptor(second);
    EXPECT_FALSE(open(first)) << "the descriptor held before the assignment stays open";
    EXPECT_TRUE(open(second));
    // After `release` the wrapper holds nothing, so the end of the block must leave `second` open,
    // and closing it falls to the caller.
    const int handed_on = held.release();
    EXPECT_EQ(handed_on, second);
    EXPECT_FALSE(held.valid());
  }
  EXPECT_TRUE(open(second)) << "a released descriptor was closed by its old owner";
  ::close(second);
}

}  // namespace
}  // namespace korax
