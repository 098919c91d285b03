// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan program with its log of runs: /LOG keeps each run,
// /SHOWLOG shows what it kept, /FREQUENCY leaves out a run that a recent
// one made needless; and /VIRLIST, which shows the database instead of
// scanning.
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::ScanProgram;
using testing::writeFile;

class ScanWithLog : public ScanProgram {
 protected:
  Result scanTree(std::vector<std::string> more = {}) {
    std::vector<std::string> words{"C:\\TREE", "/SUB", "/NOMEM", "/LOG", "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), more.begin(), more.end());
    return run(words);
  }
  fs::path logFile() const { return root_.path() / "state" / "korax" / "runs"; }
};

TEST_F(ScanWithLog, ShowsTheLastCheckOfTheSameTargetsAndTheLastRuns) {
  writeFile(tree() / "SUB" / "SAUBER.COM", "\xb4\x4c\xcd\x21");
  ASSERT_EQ(scanTree().status, 0);
  writeFile(tree() / "EICAR.COM", eicar());
  ASSERT_EQ(run({"C:\\TREE", "/NOMEM", "/LOG"}).status, 1);

  const Result same = run({"c:\\tree", "/SUB", "/NOMEM", "/SHOWLOG"});
  EXPECT_EQ(same.status, 0) << same.errors;
  EXPECT_TRUE(has(same.output, "C:\\TREE /SUB /NOMEM: 1 Datei, nichts gefunden")) << same.output;
  EXPECT_FALSE(has(same.output, "EICAR")) << "nothing is scanned";

  const Result other = run({"D:\\", "/SHOWLOG"});
  EXPECT_TRUE(has(other.output, "Im Protokoll ist keine Pr\u00fcfung von")) << other.output;

  const Result last_runs = run({"/SHOWLOG", "/LOG", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(last_runs.status, 0) << last_runs.errors;
  const std::size_t newest = last_runs.output.find("C:\\TREE /NOMEM: 1 Datei, Viren gefunden: 1");
  const std::size_t older = last_runs.output.find("C:\\TREE /SUB /NOMEM: 1 Datei, nichts gefunden");
  ASSERT_NE(newest, std::string::npos) << last_runs.output;
  EXPECT_LT(newest, older) << "newest first";
  EXPECT_TRUE(has(report(), "Viren gefunden: 1")) << "and in the report";
  const std::string log = readFile(logFile());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "showing logs nothing";
}

// A timer's run: left out while the same targets were checked in full, with
// nothing found, within the hours given; run again after a find, a run not
// in full, with other switches or once the hours are past.
TEST_F(ScanWithLog, LeavesOutARunThatARecentCheckInFullMadeNeedless) {
  writeFile(tree() / "SAUBER.COM", "\xb4\x4c\xcd\x21");
  ASSERT_EQ(scanTree({"/FREQUENCY", "24"}).status, 0);
  writeFile(tree() / "EICAR.COM", eicar());

  const Result left_out = scanTree({"/FREQUENCY", "24"});
  EXPECT_EQ(left_out.status, 0) << left_out.errors;
  EXPECT_TRUE(has(left_out.output, "Nicht gepr\u00fcft")) << left_out.output;
  EXPECT_TRUE(has(report(), "/FREQUENCY")) << report();
  EXPECT_FALSE(has(report(), "EICAR")) << report();

  EXPECT_EQ(scanTree({"/ALL", "/FREQUENCY", "24"}).status, 1) << "other switches check other files";
  ASSERT_EQ(scanTree().status, 1);
  EXPECT_EQ(scanTree({"/FREQUENCY", "24"}).status, 1) << "the last run found something";
  fs::remove(tree() / "EICAR.COM");
  EXPECT_EQ(scanTree({"/FREQUENCY", "24"}).status, 0);
  EXPECT_TRUE(has(report(), "Gepr\x81" "fte Dateien")) << "scanned, the last run had a find";

  // The same run logged as two hours old: past one hour, within three.
  std::string log = readFile(logFile());
  const std::size_t last_line = log.rfind("\"time\":", log.size() - 2);
  ASSERT_NE(last_line, std::string::npos);
  const std::size_t number = last_line + 7;
  const long long time = std::stoll(log.substr(number));
  log.replace(number, log.find(',', number) - number, std::to_string(time - 2 * 3600));
  writeFile(logFile(), log);
  fs::permissions(logFile(), fs::perms::owner_read | fs::perms::owner_write);
  const Result within = scanTree({"/FREQUENCY", "3"});
  EXPECT_TRUE(has(within.output, "Nicht gepr\u00fcft")) << within.output;
  const Result past = scanTree({"/FREQUENCY", "1"});
  EXPECT_FALSE(has(past.output, "Nicht gepr\u00fcft")) << past.output << readFile(logFile());
}

TEST_F(ScanProgram, ListsTheNamesOfTheDatabasesSignatures) {
  writeFile(tree() / "EICAR.COM", eicar());
  const Result result = run({"/VIRLIST", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 0) << result.errors;
  const std::size_t eicar_name = result.output.find("KORAX.Test.EICAR.UNOFFICIAL\n");
  const std::size_t pattern_name = result.output.find("KORAX.Test.Muster.UNOFFICIAL\n");
  ASSERT_NE(eicar_name, std::string::npos) << result.output;
  ASSERT_NE(pattern_name, std::string::npos) << result.output;
  EXPECT_LT(eicar_name, pattern_name) << "sorted";
  EXPECT_TRUE(has(report(), "KORAX.Test.EICAR.UNOFFICIAL\r\n")) << report();
  EXPECT_FALSE(has(report(), "C:\\TREE")) << "nothing is scanned";
}

}  // namespace
}  // namespace korax::scanner
