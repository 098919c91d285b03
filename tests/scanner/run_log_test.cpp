// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/history/run_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// These tests take the log of past scan runs through a real file below a temporary root: records
// are added, read back and compared as whole LoggedRun values. The fixture's tests share one path,
// and each RunLog is built from that path alone, so the file is what joins one writer or reader to
// the next. Some tests write the file by hand to plant damaged, foreign or too many lines before
// reading. The last two tests need no file and check what goes into a record: the coverage string
// and the complete flag.
LoggedRun run(std::int64_t time, std::string coverage = "C:\\ /SUB") {
  return {time, std::move(coverage), "scan C:\\ /SUB /LOG", 0, true, 1234, 0};
}

class RunLogFile : public ::testing::Test {
 protected:
  // chmod ignores the umask, so the root starts each test with exactly mode 0700.
  void SetUp() override { ::chmod(root_.path().c_str(), 0700); }
  fs::path file() const { return root_.path() / "state" / "korax" / "runs"; }
  TemporaryDirectory root_;
};

// What a run writes is what the next one reads, whatever bytes its names
// hold; the directories on the way are made.
TEST_F(RunLogFile, KeepsWhatRunsWrite) {
  const RunLog log(file());
  // The texts hold quotes, backslashes, a newline, the control bytes 01 and 7F, and 9A, which is
  // not valid UTF-8 where it stands.
  const LoggedRun hostile{1'767'000'000, "C:\\GR\x9aN \"X\"\n\\ /ALL", "scan \"C:\\GR\x9aN\" \x01\x7f /LOG", 2,
                          false, 0, 3};
  ASSERT_TRUE(log.add(run(1'767'000'000)));
  ASSERT_TRUE(log.add(hostile));
  EXPECT_EQ(log.runs(), (std::vector<LoggedRun>{run(1'767'000'000), hostile}));
  const std::string contents = readFile(file());
  // The coverage of hostile has a newline of its own, so a count of 2 also shows that it was not
  // written raw.
  EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'), 2) << "one line a run";
  struct stat status {};
  ASSERT_EQ(::stat(file().parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u) << "the directory is this user's alone";
}

// A line that is not one of ours is passed over; the others stay, and a
// log that another user could have written is not read at all.
TEST_F(RunLogFile, PassesOverWhatItCannotTrust) {
  const RunLog log(file());
  ASSERT_TRUE(log.add(run(100)));
  const std::string good = readFile(file());
  // Each case gives the file's raw bytes, its mode and the runs that must come out. The first puts
  // three foreign lines between two copies of the good one and expects run(100) twice, so equal
  // lines are not merged. Its garbage starts with a NUL, hence the explicit length of 11.
  const struct {
    std::string name;
    std::string contents;
    mode_t mode;
    std::vector<LoggedRun> runs;
  } cases[] = {
      {"garbage between good lines", good + std::string("\0\xff garbage\n", 11) + "{\"time\": 5}\n[1,2]\n" + good, 0600,
       {run(100), run(100)}},
      {"a last line cut short", good + good.substr(0, good.size() / 2), 0600, {run(100)}},
      {"code page 437 bytes where UTF-8 belongs", "{\"time\":1,\"coverage\":\"\x9a\",\"commandLine\":\"\","
                                                  "\"status\":0,\"complete\":true,\"files\":1,\"infected\":0}\n",
       0600, {}},
      {"a negative count", "{\"time\":1,\"coverage\":\"C:\",\"commandLine\":\"\",\"status\":0,\"complete\":true,"
                           "\"files\":-1,\"infected\":0}\n",
       0600, {}},
      {"writable by others", good, 0622, {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The cases share one file, so the mode is set anew after each write and none is left from the
    // case before.
    writeFile(file(), test.contents);
    ::chmod(file().c_str(), test.mode);
    EXPECT_EQ(log.runs(), test.runs);
  }
  // create_symlink fails on a name that exists, so the file of the last case has to go first.
  fs::remove(file());
  fs::create_symlink(root_.path() / "elsewhere", file());
  writeFile(root_.path() / "elsewhere", good);
  EXPECT_TRUE(log.runs().empty()) << "a link to a file elsewhere";
}

TEST_F(RunLogFile, KeepsTheLastRunsOnly) {
  const RunLog log(file());
  ASSERT_TRUE(log.add(run(0)));
  // A line the log wrote itself serves as the pattern, so the test need not spell out the format.
  const std::string line = readFile(file());
  std::string full;
  for (std::size_t index = 0; index < RunLog::kMaxRuns; ++index) full += line;
  writeFile(file(), full);
  ::chmod(file().c_str(), 0600);
  // The file already holds kMaxRuns lines, so this run is one too many and an old one has to give
  // way.
  ASSERT_TRUE(log.add(run(1)));
  const std::vector<LoggedRun> runs = log.runs();
  ASSERT_EQ(runs.size(), RunLog::kMaxRuns);
  EXPECT_EQ(runs.back(), run(1));
}

// Runs that end at the same moment each keep their line.
TEST_F(RunLogFile, RunsAtTheSameTimeLoseNoLine) {
  constexpr int kRuns = 8, kLinesEach = 10;
  std::vector<pid_t> children;
  for (int child = 0; child < kRuns; ++child) {
    const pid_t pid = ::fork();
    // The child leaves by _exit inside this block, so it neither forks children of its own nor
    // runs the checks below.
    if (pid == 0) {
      bool all = true;
      // add stands left of &&, so the later lines are still written after one has failed. The
      // times, 0 to 9 for the first child and 100 to 109 for the second, keep all records
      // different.
      for (int line = 0; line < kLinesEach; ++line) all = RunLog(file()).add(run(child * 100 + line)) && all;
      ::_exit(all ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed expectation in a child would not reach this process, so the exit status carries the
    // result.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 8 children with 10 lines each make 80; an overwritten line would lower the count.
  EXPECT_EQ(RunLog(file()).runs().size(), static_cast<std::size_t>(kRuns * kLinesEach));
}

// Two runs check the same exactly when their targets and the switches
// that decide which files are the same.
TEST(RunCoverage, IsTheSameForTheSameFiles) {
  ScanRequest sub;
  sub.subdirectories = true;
  ScanRequest sub_all = sub;
  sub_all.allFiles = true;
  ScanRequest reported = sub;
  reported.reportFile = "C:\\R.DAT";
  ScanRequest excluded = sub;
  excluded.excludeFile = "C:\\AUS.TXT";
  const std::string base = coverageOf({"C:\\", "D:\\DATEN"}, sub);
  // Order, letter case and a target named twice make no difference.
  EXPECT_EQ(coverageOf({"d:\\daten", "C:\\", "C:\\"}, sub), base);
  EXPECT_EQ(coverageOf({"C:\\", "D:\\DATEN"}, reported), base) << "the report changes nothing checked";
  EXPECT_NE(coverageOf({"C:\\"}, sub), base);
  EXPECT_NE(coverageOf({"C:\\", "D:\\DATEN"}, sub_all), base);
  EXPECT_NE(coverageOf({"C:\\", "D:\\DATEN"}, ScanRequest{}), base);
  EXPECT_NE(coverageOf({"C:\\", "D:\\DATEN"}, excluded), base);
}

// Only a run that judged everything and found nothing counts as checked
// in full.
TEST(LoggedRuns, CompleteOnlyWhenEverythingWasJudged) {
  // Each summary starts from the same 10 files and differs in one field at most, so a false case
  // points at that field.
  const auto with = [](auto change) {
    RunSummary summary;
    summary.files = 10;
    change(summary);
    return summary;
  };
  const struct {
    std::string name;
    int status;
    RunSummary summary;
    bool complete;
  } cases[] = {
      {"all judged, nothing found", 0, with([](RunSummary&) {}), true},
      {"a find", 1, with([](RunSummary& s) { s.infected = 1; }), false},
      {"a file not read", 2, with([](RunSummary& s) { s.unreadable = 1; }), false},
      {"a file not judged in full", 2, with([](RunSummary& s) { s.incomplete = 1; }), false},
      {"a file changed while read", 2, with([](RunSummary& s) { s.changed = 1; }), false},
      {"files no server judged", 2, with([](RunSummary& s) { s.notScanned = 1; }), false},
      {"a target not there", 2, with([](RunSummary& s) { s.errors = 1; }), false},
      {"stopped", 2, with([](RunSummary& s) { s.interrupted = true; }), false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(loggedRun(0, "C:\\", "scan C:\\", test.status, test.summary).complete, test.complete);
  }
}

}  // namespace
}  // namespace korax::scanner
