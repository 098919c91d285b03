// SPDX-License-Identifier: GPL-2.0-or-later
#include <fcntl.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/integrity/code_attribute.h"
#include "scanner/integrity/code_book.h"
#include "scanner/integrity/code_record.h"
#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFile;

// Tests the parts below the scan one by one: the spelling of a code line, the code file made of
// such lines, the choice of files that count as gone, and the code kept in a file attribute. A
// record goes out as text and must come back equal, and text in any other spelling must be
// refused, so that a name has one form in a code file. Most tests are tables whose rows are
// independent; the attribute test is a sequence, in which each step finds what the last one left.
// Digests are made from short texts, since their values don't matter as long as different texts
// give different ones.
ContentDigest digestOfText(const std::string& text) { return *digestOf(text.data(), text.size()); }

// Every name a file system may hand out is one word of one spelling.
TEST(CodeRecordTest, NamesAreOneWordAndReadBackAsWritten) {
  // Blanks, control characters, the percent sign and bytes from 7F up become a percent sign and
  // two upper-case hex digits; the slash stays. "/100%" must become "/100%25", or reading it back
  // would take the sign for the start of an escape. The literal with \x81 is split because the
  // "be" after it would be read as more hex digits, and the name with a zero byte needs its
  // length, 7, given.
  const struct {
    std::string name;
    std::string word;
  } cases[] = {
      {"/usr/bin/ls", "/usr/bin/ls"},
      {"/MIT LEER/DATEI MIT LEER.COM", "/MIT%20LEER/DATEI%20MIT%20LEER.COM"},
      {"/zeile\nneu\r", "/zeile%0Aneu%0D"},
      {"/100%", "/100%25"},
      {"/\x81" "ber/\xff\x80", "/%81ber/%FF%80"},
      {"/tab\there\x7f", "/tab%09here%7F"},
      {std::string("/nul\0da", 7), "/nul%00da"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.word);
    EXPECT_EQ(escapedName(test.name), test.word);
    EXPECT_EQ(unescapedName(test.word), test.name);
    // The times are pairs of seconds and nanoseconds. 5 nanoseconds must be padded to nine digits,
    // and -3 seconds with 999999999 tries a time before 1970 at the upper end of the range.
    const CodeRecord record{digestOfText(test.name), 12, {1700000000, 5}, {-3, 999999999}};
    const auto parsed = parseCodeLine(codeLine(test.name, record));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first, test.name);
    EXPECT_EQ(parsed->second, record);
  }
}

// A line from a hostile or damaged code file is taken only as it would
// have been written.
TEST(CodeRecordTest, LinesOfAnyOtherSpellingAreRefused) {
  const std::string digest = hexOf(digestOfText("x"));
  // Five words with one blank between them: digest, size, two times with nine digits after the
  // point, and the name.
  const std::string good = digest + " 5 10.000000001 11.000000000 /a";
  // Without this check the refusals below would prove nothing, as a parser that refused everything
  // would pass them.
  ASSERT_TRUE(parseCodeLine(good));
  // The rows depart from the good line in one point each. An escape such as %61 for "a" is refused
  // although it can be read, since "/a" and "/%61" would be two spellings of one name and a name
  // twice could go unnoticed.
  const struct {
    std::string why;
    std::string line;
  } cases[] = {
      {"a byte written as a needless escape", digest + " 5 10.000000001 11.000000000 /%61"},
      {"an escape cut short", digest + " 5 10.000000001 11.000000000 /a%2"},
      {"an escape of no hex digits", digest + " 5 10.000000001 11.000000000 /a%G0"},
      {"an escape in lower case", digest + " 5 10.000000001 11.000000000 /a%0a"},
      {"a relative name", digest + " 5 10.000000001 11.000000000 a"},
      {"an empty name", digest + " 5 10.000000001 11.000000000 "},
      {"a blank too many", digest + " 5 10.000000001 11.000000000  /a"},
      {"a word too few", digest + " 5 10.000000001 /a"},
      {"a carriage return at the end", good + "\r"},
      {"a digest in upper case", std::string(64, 'A') + " 5 10.000000001 11.000000000 /a"},
      {"a digest cut short", digest.substr(1) + " 5 10.000000001 11.000000000 /a"},
      {"a negative size", digest + " -5 10.000000001 11.000000000 /a"},
      {"a size with a plus", digest + " +5 10.000000001 11.000000000 /a"},
      {"a size with a leading zero", digest + " 05 10.000000001 11.000000000 /a"},
      {"nanoseconds of eight digits", digest + " 5 10.00000001 11.000000000 /a"},
      {"a time without nanoseconds", digest + " 5 10 11.000000000 /a"},
      {"a minus zero", digest + " 5 -0.000000000 11.000000000 /a"},
      {"a size beyond 64 bits", digest + " 99999999999999999999 10.000000001 11.000000000 /a"},
  };
  for (const auto& test : cases) EXPECT_FALSE(parseCodeLine(test.line)) << test.why;
}

TEST(CodeBookTest, FilesAreReadOnlyAsTheyWereWritten) {
  const CodeRecord record{digestOfText("a"), 1, {2, 3}, {4, 5}};
  // Both names need escapes, so a line end inside a name must not break the file into more lines
  // than it has records.
  const CodeBook book{{"/x y", record}, {"/z\n", record}};
  const std::string written = codeBookText(book);
  const std::string line = codeLine("/x y", record);
  const struct {
    std::string why;
    std::string text;
    std::optional<CodeFileProblem::Kind> problem;  // none: read as `book`
    // Stays 0 when the heading is refused, since no single line is to blame then.
    std::size_t line = 0;
  } cases[] = {
      {"as written", written, std::nullopt},
      {"no heading", line + "\n", CodeFileProblem::Kind::NotCodeFile},
      {"an empty file", "", CodeFileProblem::Kind::NotCodeFile},
      {"a heading of another version", "KORAX-PRUEFCODES 2\n" + line + "\n", CodeFileProblem::Kind::NotCodeFile},
      {"a name twice", written + line + "\n", CodeFileProblem::Kind::GarbledLine, 4},
      {"lines ended by CR LF", std::string(kCodeFileHeading) + "\r\n" + line + "\r\n",
       CodeFileProblem::Kind::NotCodeFile},
      {"a garbled line", written + "nonsense\n", CodeFileProblem::Kind::GarbledLine, 4},
  };
  // The repeated name has a well-formed line with the same record, yet it is refused like a
  // garbled one: it isn't merged, and the later line doesn't win.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.why);
    std::istringstream lines(test.text);
    const auto read = readCodeBook(lines);
    if (!test.problem) {
      ASSERT_TRUE(std::holds_alternative<CodeBook>(read));
      EXPECT_EQ(std::get<CodeBook>(read), book);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<CodeFileProblem>(read));
    EXPECT_EQ(std::get<CodeFileProblem>(read).kind, *test.problem);
    EXPECT_EQ(std::get<CodeFileProblem>(read).line, test.line);
  }
}

TEST(CodeBookTest, AFileIsWrittenWholeAndReadBack) {
  TemporaryDirectory directory;
  const fs::path file = directory.path() / "CODES.DAT";
  const CodeBook book{{"/a", {digestOfText("a"), 1, {2, 3}, {4, 5}}}};
  // An empty optional means success here; a problem would be returned in it.
  ASSERT_EQ(writeCodeFile(file, book), std::nullopt);
  const auto read = readCodeFile(file);
  ASSERT_TRUE(std::holds_alternative<CodeBook>(read));
  EXPECT_EQ(std::get<CodeBook>(read), book);
  const auto missing = readCodeFile(directory.path() / "NONE.DAT");
  ASSERT_TRUE(std::holds_alternative<CodeFileProblem>(missing));
  // The system's error number is handed on, so a missing file can be told from one that was read
  // and refused.
  EXPECT_EQ(std::get<CodeFileProblem>(missing).error, ENOENT);
  // Only the file itself is left: the new one went in place of the old.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator()), 1);
}

// A scope is a root and two flags. With the first flag off the root is a file and matches its own
// name alone; with it on the root is a directory, and the second flag lets in what lies deeper. A
// bare comparison of beginnings would take "/tx/a" for a file under "/t", so the match must end at
// a slash. The root "/" already ends in one and needs its own rows.
TEST(CodeBookTest, ScopesAreWhatTheWalkGoesThrough) {
  const struct {
    std::string name;
    CodeScope scope;
    bool within;
  } cases[] = {
      {"/t/a", {"/t", true, false}, true},
      {"/t/s/a", {"/t", true, false}, false},
      {"/t/s/a", {"/t", true, true}, true},
      {"/tx/a", {"/t", true, true}, false},
      {"/t", {"/t", true, true}, false},
      {"/t/a", {"/t/a", false, false}, true},
      {"/t/ab", {"/t/a", false, false}, false},
      {"/etc/x", {"/", true, false}, false},
      {"/x", {"/", true, false}, true},
      {"/etc/x", {"/", true, true}, true},
  };
  for (const auto& test : cases)
    EXPECT_EQ(inScope(test.name, test.scope), test.within) << test.name << " in " << test.scope.root;
}

TEST(CodeBookTest, GoneAreTheFilesWithinTheScopesThatAreNoFilesNow) {
  TemporaryDirectory directory;
  const std::string root = directory.path().string();
  writeFile(directory.path() / "there", "x");
  writeFile(directory.path() / "met", "x");
  writeFile(directory.path() / "sub" / "deep", "x");
  // The name still exists but is no longer a file, so its code counts as gone.
  fs::create_directory(directory.path() / "now a directory");
  const CodeRecord record{};
  CodeBook book;
  // "there" is on disk but not among the files met, and must not be called gone: a file the scan
  // passed over is still there.
  for (const std::string name : {"there", "met", "gone", "now a directory", "sub/deep", "sub/gone", "no dir/gone"})
    book[root + "/" + name] = record;
  // Missing from the disk too, but outside every scope below, so it must never be listed.
  book["/elsewhere/gone"] = record;
  const std::set<std::string> met{root + "/met"};
  EXPECT_EQ(goneFiles(book, {{root, true, false}}, met),
            (std::vector<std::string>{root + "/gone", root + "/now a directory"}));
  // With subdirectories the two deeper names come in as well, even the one whose directory is
  // missing. The result is in byte order, where the blank of "no dir" comes before the "w" of "now
  // a directory".
  EXPECT_EQ(goneFiles(book, {{root, true, true}}, met),
            (std::vector<std::string>{root + "/gone", root + "/no dir/gone", root + "/now a directory",
                                      root + "/sub/gone"}));
  // The scope is a single file that is gone, so a target can be reported even when there is
  // nothing left to walk.
  EXPECT_EQ(goneFiles(book, {{root + "/sub/gone", false, false}}, {}), (std::vector<std::string>{root + "/sub/gone"}));
}

// On a file system with user attributes (the test's temporary directory;
// a file system without them is the program test's).
TEST(CodeAttributeTest, ACodeIsAttachedReadAndRemoved) {
  TemporaryDirectory directory;
  const fs::path file = directory.path() / "PROG.EXE";
  writeFile(file, "MZ");
  // Opening for reading is enough: Linux checks the right to write the file when an attribute is
  // set, not the mode of the descriptor.
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(descriptor.valid());
  // Tries an empty attribute of another name first. Nothing but ENOTSUP skips the test; after any
  // other error it goes on and fails where it must.
  if (::fsetxattr(descriptor.get(), "user.korax.probe", "", 0, 0) != 0 && errno == ENOTSUP)
    GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
  const ContentDigest first = digestOfText("first");
  const ContentDigest second = digestOfText("second");
  using Kind = AttributeResult::Kind;
  // The steps run in order on one descriptor. Attaching returns the digest it stored, while a
  // removal that succeeds returns Done without one.
  const struct {
    std::string step;
    std::function<AttributeResult()> act;
    Kind kind;
    std::optional<ContentDigest> digest;
  } steps[] = {
      {"none at first", [&] { return attachedCode(descriptor.get()); }, Kind::None, std::nullopt},
      {"nothing to remove", [&] { return removeCode(descriptor.get()); }, Kind::None, std::nullopt},
      {"attached", [&] { return attachCode(descriptor.get(), first); }, Kind::Done, first},
      {"read back", [&] { return attachedCode(descriptor.get()); }, Kind::Done, first},
      {"replaced", [&] { return attachCode(descriptor.get(), second); }, Kind::Done, second},
      {"read back replaced", [&] { return attachedCode(descriptor.get()); }, Kind::Done, second},
      {"something else under its name",
       [&] {
         ::fsetxattr(descriptor.get(), kCodeAttribute, "kein Code", 9, 0);
         // Nine bytes that are no digest: the answer must be Foreign and not None, so that a value
         // of other origin isn't mistaken for a missing code.
         return attachedCode(descriptor.get());
       },
       Kind::Foreign, std::nullopt},
      {"longer than a code",
       [&] {
         // 64 valid digits and one more. Reading just the length of a code would accept this, so
         // the value's whole length has to count.
         const std::string longer = hexOf(first) + "0";
         ::fsetxattr(descriptor.get(), kCodeAttribute, longer.data(), longer.size(), 0);
         return attachedCode(descriptor.get());
       },
       Kind::Foreign, std::nullopt},
      {"removed", [&] { return removeCode(descriptor.get()); }, Kind::Done, std::nullopt},
      {"none after", [&] { return attachedCode(descriptor.get()); }, Kind::None, std::nullopt},
  };
  // The value of 65 digits is still attached when the removal comes, which shows that removing
  // doesn't ask for a readable code first.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    const AttributeResult result = step.act();
    EXPECT_EQ(result.kind, step.kind);
    EXPECT_EQ(result.digest, step.digest);
  }
}

}  // namespace
}  // namespace korax::scanner
