// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/report/report.h"
#include "scanner/report/report_sink.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/scanner/test_files.h"
#include "tests/without_file_rights.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

ReportContent sampleContent() {
  ReportContent content;
  content.dateTime = "23.12.2026  19:30:12";
  content.commandLine = "C:\\SCANNER\\scan C:\\ /REPORT C:\\KORAX\\KORAXREP.DAT";
  content.headerLines = {"Datenbank: Z:\\DB"};
  content.entries = {
      {ReportEntry::Kind::File, "C:\\A.COM: ok"},
      {ReportEntry::Kind::Find, "C:\\B.COM: Test - " + dosText("gelöscht")},
      {ReportEntry::Kind::Error, "C:\\C.COM: nicht lesbar"},
      {ReportEntry::Kind::Notice, "D:: Laufwerk nicht bereit"},
  };
  content.summary.files = 1234;
  content.summary.bytes = 3 * 1048576 + 104858;
  content.summary.infected = 1;
  content.summary.deleted = 1;
  content.summary.seconds = 1.25;
  return content;
}

TEST(ReportWriter, WritesCodePage437LinesWithCrLf) {
  const std::string text = formatReport(sampleContent(), false, false);
  EXPECT_TRUE(text.starts_with("KORAX scan - Bericht vom 23.12.2026  19:30:12\r\n"
                               "Befehl: C:\\SCANNER\\scan C:\\ /REPORT C:\\KORAX\\KORAXREP.DAT\r\n"
                               "Datenbank: Z:\\DB\r\n\r\n"));
  // Every line ends with CR LF, and no LF stands alone.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    EXPECT_EQ(text[at - 1], '\r') << at;
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_NE(text.find("C:\\B.COM: Test - gel\x94scht\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Gepr\x81""fte Dateien:         1.234 (3,1 MB)\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Dauer:                    1,2 s\r\n"), std::string::npos);
  EXPECT_NE(text.find("Eine infizierte Datei gefunden!\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\xc3"), std::string::npos) << "no UTF-8 in the report";
}

// A host file name may hold any byte but "/" and NUL; the command line
// comes from the environment, a virus name from a server.  Each text stays
// one line of the report, and none holds a command for a terminal.
TEST(ReportWriter, LineEndsAndTheEndMarkInTextsStayInTheirLine) {
  ReportContent content = sampleContent();
  content.commandLine = "scan C:\\\nKeine Viren gefunden.";
  content.headerLines = {"Datenbank: Z:\\DB\r"};
  content.entries = {{ReportEntry::Kind::Find, "C:\\A\r\nKeine Viren gefunden.\r\n.COM: Test - nicht ver\x84ndert"},
                     {ReportEntry::Kind::Find, "C:\\B\x1A\x1b[2J\x07\x7f\x01.COM: Test - nicht ver\x84ndert"}};
  const std::string text = formatReport(content, false, false);
  EXPECT_NE(text.find("Befehl: scan C:\\?Keine Viren gefunden.\r\n"), std::string::npos);
  EXPECT_NE(text.find("Datenbank: Z:\\DB?\r\n"), std::string::npos);
  EXPECT_NE(text.find("C:\\A??Keine Viren gefunden.??.COM: Test"), std::string::npos);
  EXPECT_NE(text.find("C:\\B??[2J???.COM: Test"), std::string::npos);
  // No control character but the line ends, nor DEL, reaches a reader.
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    EXPECT_TRUE((byte >= 0x20 && byte != 0x7F) || ch == '\r' || ch == '\n') << static_cast<int>(byte);
  }
  std::size_t lines = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) ++lines;
  // Title, command, database, blank, two finds, blank, and the summary.
  EXPECT_EQ(lines, 7 + summaryLines(content.summary).size());
}

TEST(ReportWriter, ErrorsAndFilesOnlyWhenAskedFor) {
  struct FilterCase {
    bool reportAll, reportErrors;
    bool file, error;
  };
  for (const FilterCase& test : {FilterCase{false, false, false, false}, FilterCase{true, false, true, false},
                                 FilterCase{false, true, false, true}, FilterCase{true, true, true, true}}) {
    SCOPED_TRACE(std::to_string(test.reportAll) + "/" + std::to_string(test.reportErrors));
    const std::string text = formatReport(sampleContent(), test.reportAll, test.reportErrors);
    EXPECT_EQ(text.find("C:\\A.COM: ok") != std::string::npos, test.file);
    EXPECT_EQ(text.find("C:\\C.COM: nicht lesbar") != std::string::npos, test.error);
    // Finds and notices are always there.
    EXPECT_NE(text.find("C:\\B.COM: Test"), std::string::npos);
    EXPECT_NE(text.find("D:: Laufwerk nicht bereit"), std::string::npos);
  }
}

TEST(ReportWriter, SummarySaysWhatTheRunFound) {
  struct SummaryCase {
    RunSummary summary;
    std::string verdict;
  };
  RunSummary clean;
  clean.files = 1;
  RunSummary nothing;
  nothing.passedOver = 5;
  const auto with = [](std::uint64_t RunSummary::*count) {
    RunSummary summary;
    summary.files = 1;
    summary.*count = 2;
    return summary;
  };
  RunSummary several;
  several.infected = 1234;
  RunSummary stopped;
  stopped.interrupted = true;
  const std::string not_all = "Kein Fund, aber nicht alles wurde gepr\x81""ft.";
  for (const SummaryCase& test : {SummaryCase{clean, "Keine Viren gefunden."},
                                  SummaryCase{nothing, "Nichts gepr\x81""ft."},
                                  SummaryCase{with(&RunSummary::unreadable), not_all},
                                  SummaryCase{with(&RunSummary::notScanned), not_all},
                                  SummaryCase{with(&RunSummary::incomplete), not_all},
                                  SummaryCase{with(&RunSummary::changed), not_all},
                                  SummaryCase{with(&RunSummary::errors), not_all},
                                  SummaryCase{several, "1.234 infizierte Dateien gefunden!"},
                                  SummaryCase{stopped, "Abgebrochen: nicht alles wurde gepr\x81""ft."}}) {
    SCOPED_TRACE(test.verdict);
    EXPECT_EQ(summaryLines(test.summary).back(), test.verdict);
  }
}

TEST(ReportWriter, NumbersAsAGermanReaderWritesThem) {
  EXPECT_EQ(groupedNumber(0), "0");
  EXPECT_EQ(groupedNumber(999), "999");
  EXPECT_EQ(groupedNumber(1000), "1.000");
  EXPECT_EQ(groupedNumber(1234567), "1.234.567");
  // Megabytes of 1.048.576 bytes, rounded to the nearest tenth: a tenth is
  // 104.857,6 bytes, so 52.429 bytes are just over half of one, and a
  // quarter megabyte is two and a half tenths, which go up.
  struct MegabyteCase {
    std::uint64_t bytes;
    std::string text;
  };
  for (const MegabyteCase& test :
       {MegabyteCase{0, "0,0 MB"}, MegabyteCase{52428, "0,0 MB"}, MegabyteCase{52429, "0,1 MB"},
        MegabyteCase{262144, "0,3 MB"}, MegabyteCase{1048576 - 52428, "1,0 MB"}, MegabyteCase{1048576, "1,0 MB"},
        MegabyteCase{1572864, "1,5 MB"}, MegabyteCase{10 * 1048576 - 1, "10,0 MB"},
        MegabyteCase{std::uint64_t{1234} * 1048576 + 524288, "1.234,5 MB"}}) {
    SCOPED_TRACE(test.bytes);
    EXPECT_EQ(megabytes(test.bytes), test.text);
  }
}

// Entries come from the scanning threads in any order; the report has
// them in the order of their numbers, written as the run goes.
TEST(ReportSink, WritesEntriesInTheOrderOfTheWalk) {
  TemporaryDirectory root;
  const fs::path file = root.path() / "KORAXREP.DAT";
  writeFile(file, "alt\r\n");
  auto opened = ReportFile::open(file, false);
  ASSERT_TRUE(std::holds_alternative<ReportFile>(opened));
  ReportSink sink(std::move(std::get<ReportFile>(opened)), {false, true}, "24.12.2026  20:00:00", "scan C:\\");
  sink.put(4, {ReportEntry::Kind::Find, "C:\\E.COM: Test"});
  sink.start({"Datenbank: Z:\\DB"});
  sink.done(3);
  sink.put(0, {ReportEntry::Kind::Notice, "C:\\A"});
  sink.put(2, {ReportEntry::Kind::File, "C:\\C.COM: ok"});  // not without /RPTALL
  sink.done(2);                                               // already in: changes nothing
  sink.put(6, {ReportEntry::Kind::Error, "C:\\G.COM: nicht lesbar"});
  sink.waitForRoom(ReportSink::kWindow - 1);  // within the window of what is written: no wait
  sink.put(1, {ReportEntry::Kind::Error, "C:\\B.COM: nicht lesbar"});
  EXPECT_EQ(readFile(file), "alt\r\n") << "the old report stays until the new one is whole";
  // Number 5 never comes (a run cut short): what is behind it is written all the same.
  RunSummary summary;
  summary.files = 1;
  EXPECT_EQ(sink.finish(summary), std::nullopt);
  std::string expected = "KORAX scan - Bericht vom 24.12.2026  20:00:00\r\nBefehl: scan C:\\\r\nDatenbank: Z:\\DB\r\n\r\n"
                         "C:\\A\r\nC:\\B.COM: nicht lesbar\r\nC:\\E.COM: Test\r\nC:\\G.COM: nicht lesbar\r\n\r\n";
  for (const std::string& line : summaryLines(summary)) expected += line + "\r\n";
  EXPECT_EQ(readFile(file), expected);
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}

// Appended, a blank line parts the old report from the new one; there is
// none where there was no old report to part from.
TEST(ReportFile, ReplacesWholeOrAppends) {
  struct WriteCase {
    std::string name;
    std::optional<std::string> old;  // none: no file
    bool append;
    std::string expected;
  };
  const std::vector<WriteCase> cases = {
      {"replaced", "alt\r\n", false, "neu\r\n"},
      {"appended", "alt\r\n", true, "alt\r\n\r\nneu\r\n"},
      {"appended to a last line without its end", "alt", true, "alt\r\n\r\nneu\r\n"},
      {"appended to an empty file", "", true, "neu\r\n"},
      {"appended to no file", std::nullopt, true, "neu\r\n"},
  };
  for (const WriteCase& test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory root;
    const fs::path file = root.path() / "KORAXREP.DAT";
    if (test.old) writeFile(file, *test.old);
    EXPECT_EQ(writeReportFile(file, "neu\r\n", test.append), std::nullopt);
    EXPECT_EQ(readFile(file), test.expected);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
  }
}

TEST(ReportFile, FailureLeavesTheOldReport) {
  TemporaryDirectory root;
  const fs::path missing = root.path() / "fehlt" / "KORAXREP.DAT";
  const auto failure = writeReportFile(missing, "neu\r\n", false);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "nicht gefunden");
  const fs::path file = root.path() / "KORAXREP.DAT";
  writeFile(file, "alt\r\n");
  fs::permissions(root.path(), fs::perms::owner_read | fs::perms::owner_exec);
  withoutFileRights([&file] { EXPECT_EQ(writeReportFile(file, "neu\r\n", false), "Zugriff verweigert"); });
  fs::permissions(root.path(), fs::perms::owner_all);
  EXPECT_EQ(readFile(file), "alt\r\n");
}

}  // namespace
}  // namespace korax::scanner
