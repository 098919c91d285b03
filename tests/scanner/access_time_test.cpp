// SPDX-License-Identifier: GPL-2.0-or-later
// /PLAD: the files judged keep their access times, and what the verdict
// cache keeps of their state is the state they are left in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scanner/engine/file_in_memory.h"
#include "scanner/report/report.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Times far in the past, the access before the modification: relatime,
// as most file systems are mounted, then moves the access time at the
// next read.
constexpr timespec kOldAccess{978307200, 0};        // 1 January 2001
constexpr timespec kOldModification{1009843200, 0};  // 1 January 2002

void giveOldTimes(const fs::path& file) {
  const timespec times[2] = {kOldAccess, kOldModification};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

struct stat statusOf(const fs::path& file) {
  struct stat status {};
  EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
  return status;
}

bool hasOldAccessTime(const fs::path& file) {
  const struct stat status = statusOf(file);
  return status.st_atim.tv_sec == kOldAccess.tv_sec && status.st_atim.tv_nsec == kOldAccess.tv_nsec;
}

// Whether a read of a file of `directory` moves its access time here: a
// file system mounted noatime shows nothing to keep.
bool readsMoveAccessTimes(const fs::path& directory) {
  const fs::path probe = directory / "probe";
  writeFile(probe, "x");
  giveOldTimes(probe);
  readFile(probe);
  const bool moved = !hasOldAccessTime(probe);
  fs::remove(probe);
  return moved;
}

struct PutBackCase {
  std::string name;
  // What happens to the file between the reads and the putting back.
  std::function<void(const fs::path&)> meanwhile;
  bool asJudged;  // its state still the one judged
};

// The access time put back where a read moved it past O_NOATIME (as a
// file system that does not heed it has it; here a read by another open).
TEST(AccessTime, IsPutBackWithTheStateItLeaves) {
  testing::TemporaryDirectory root;
  if (!readsMoveAccessTimes(root.path())) GTEST_SKIP() << "reads move no access times on " << root.path();
  const auto read_by_another = [](const fs::path& file) { readFile(file); };
  const std::vector<PutBackCase> cases = {
      {"nothing read it", [](const fs::path&) {}, true},
      {"read by another", read_by_another, true},
      {"read and written by another",
       [&](const fs::path& file) {
         read_by_another(file);
         writeFile(file, "neuer Inhalt, länger");
       },
       false},
      {"read and written over under its old times",
       [&](const fs::path& file) {
         read_by_another(file);
         const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(descriptor, 0);
         ASSERT_EQ(::pwrite(descriptor, "X", 1, 0), 1);
         const timespec times[2] = {{0, UTIME_OMIT}, kOldModification};
         ASSERT_EQ(::futimens(descriptor, times), 0);
         ::close(descriptor);
       },
       false},
  };
  for (const PutBackCase& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path file = root.path() / "DATEI.EXE";
    writeFile(file, "MZ der Inhalt");
    giveOldTimes(file);
    FileInMemory opened(file, false, {}, FileInMemory::Reading::SmallOnesWhole, FileInMemory::AccessTime::Kept);
    ASSERT_TRUE(opened.usable());
    row.meanwhile(file);
    EXPECT_EQ(opened.putBackAccessTime(), row.asJudged);
    EXPECT_TRUE(hasOldAccessTime(file));
    EXPECT_EQ(opened.changedSinceOpened(), !row.asJudged);
    // The state the cache would keep is the file's as it is now.
    if (row.asJudged) {
      EXPECT_EQ(opened.identity(), identityOf(statusOf(file)));
    }
  }
}

class AccessTimeScan : public testing::ScanProgram {};

// Waits until every file of `files` changed longer ago than the second or
// two in which the verdict cache records no state of a file.
void waitUntilCacheRecords(const std::vector<fs::path>& files) {
  std::time_t newest = 0;
  for (const fs::path& file : files) newest = std::max(newest, statusOf(file).st_ctim.tv_sec);
  while (std::time(nullptr) <= newest + 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(AccessTimeScan, KeepsTheAccessTimesAndTheCachedStates) {
  if (!readsMoveAccessTimes(tree())) GTEST_SKIP() << "reads move no access times on " << tree();
  // The user's own file, another user's (root passes O_NOATIME on it by
  // CAP_FOWNER), a large one the engine reads itself, and an archive.
  const std::vector<fs::path> files = {tree() / "MEIN.COM", tree() / "FREMD.COM", tree() / "GROSS.EXE",
                                       tree() / "PAKET.ZIP"};
  writeFile(files[0], "\xb4\x4c\xcd\x21");
  writeFile(files[1], "\xb4\x4c\xcd\x21 fremd");
  writeFile(files[2], "MZ" + std::string(3 * FileInMemory::kReadWholeSize, 'g'));
  writeFile(files[3], testing::storedZip("liesmich.txt", "nur Text"));
  ASSERT_EQ(::chown(files[1].c_str(), 65534, 65534), 0);
  for (const fs::path& file : files) giveOldTimes(file);
  waitUntilCacheRecords(files);

  struct RunCase {
    std::string name;
    std::vector<std::string> switches;
    std::string verdict;
  };
  // After the run with /PLAD, /FAST takes each file for clean by its state
  // without opening it: the state was kept as the file was left.
  const std::vector<RunCase> runs = {
      {"/PLAD", {"/PLAD"}, ": ok\r\n"},
      {"/FAST after /PLAD", {"/FAST"}, ": ok (" + dosText("früher geprüft)")},
  };
  for (const RunCase& run_case : runs) {
    SCOPED_TRACE(run_case.name);
    std::vector<std::string> words{"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/RPTALL"};
    words.insert(words.end(), run_case.switches.begin(), run_case.switches.end());
    const testing::Result result = run(words);
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    const std::string text = report();
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.filename().string());
      EXPECT_TRUE(testing::has(text, "C:\\TREE\\" + file.filename().string() + run_case.verdict)) << text;
      EXPECT_TRUE(hasOldAccessTime(file));
    }
  }
}

}  // namespace
}  // namespace korax::scanner
