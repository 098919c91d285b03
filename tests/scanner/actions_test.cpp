#include "scanner/actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// The file as the scan had it: open, with its identity.
struct ScannedFile {
  explicit ScannedFile(const fs::path& path) : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    ::fstat(descriptor, &status);
    identity = {status.st_dev, status.st_ino};
  }
  ~ScannedFile() { ::close(descriptor); }
  int descriptor;
  FileIdentity identity;
};

struct MoveCase {
  std::string name;
  std::vector<std::string> alreadyThere;                     // names in the target directory
  std::function<void(const fs::path& file)> afterTheScan;    // what happens between scan and move
  std::optional<std::string> expectedName;                   // the moved file's name; none: not moved
  std::string reasonPart;                                    // for a failure
};

TEST(SafeMove, MovesOnlyTheScannedFileAndNeverOverAnother) {
  const std::vector<MoveCase> cases = {
      {"plain move", {}, {}, "virus.com", ""},
      {"name taken", {"virus.com"}, {}, "virus.com.001", ""},
      {"two names taken", {"virus.com", "virus.com.001"}, {}, "virus.com.002", ""},
      {"vanished file", {}, [](const fs::path& file) { fs::remove(file); }, std::nullopt, "verschwunden"},
      {"symlink in place of the file",
       {},
       [](const fs::path& file) {
         fs::remove(file);
         fs::create_symlink("/etc/passwd", file);
       },
       std::nullopt,
       "andere Datei"},
      {"other file under the same name",
       {},
       [](const fs::path& file) {
         fs::remove(file);
         writeFile(file, "harmlos");
       },
       std::nullopt,
       "andere Datei"},
  };
  for (const MoveCase& test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory root;
    const fs::path file = root.path() / "found" / "virus.com";
    const fs::path quarantine = root.path() / "quarantine";
    writeFile(file, "infiziert");
    fs::create_directories(quarantine);
    for (const std::string& name : test.alreadyThere) writeFile(quarantine / name, "schon da: " + name);
    const ScannedFile scanned(file);
    if (test.afterTheScan) test.afterTheScan(file);

    const ActionOutcome outcome = moveInfected(file, scanned.identity, scanned.descriptor, quarantine);

    for (const std::string& name : test.alreadyThere) EXPECT_EQ(readFile(quarantine / name), "schon da: " + name);
    if (test.expectedName) {
      ASSERT_EQ(outcome.kind, ActionOutcome::Kind::Moved) << outcome.reason;
      EXPECT_EQ(outcome.destination, quarantine / *test.expectedName);
      EXPECT_EQ(readFile(outcome.destination), "infiziert");
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
      EXPECT_EQ(fs::status(outcome.destination).permissions() & fs::perms::owner_exec, fs::perms::none);
    } else {
      EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Failed);
      EXPECT_NE(outcome.reason.find(test.reasonPart), std::string::npos) << outcome.reason;
      EXPECT_EQ(std::distance(fs::directory_iterator(quarantine), fs::directory_iterator()),
                static_cast<long>(test.alreadyThere.size()));
    }
  }
}

// Across file systems the file is copied, the copy made durable, and only
// then the original removed; a clash still gets a number.
TEST(SafeMove, CopiesAndRemovesAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm for a second file system";
  TemporaryDirectory here;
  TemporaryDirectory there("/dev/shm");
  struct stat here_status {}, there_status {};
  ::stat(here.path().c_str(), &here_status);
  ::stat(there.path().c_str(), &there_status);
  if (here_status.st_dev == there_status.st_dev) GTEST_SKIP() << "the temporary directory is on /dev/shm too";

  const fs::path file = here.path() / "virus.exe";
  writeFile(file, std::string(3 << 20, 'v'));  // larger than one copy buffer
  fs::permissions(file, fs::perms::owner_all);
  writeFile(there.path() / "virus.exe", "schon da");
  const ScannedFile scanned(file);

  const ActionOutcome outcome = moveInfected(file, scanned.identity, scanned.descriptor, there.path());

  ASSERT_EQ(outcome.kind, ActionOutcome::Kind::Moved) << outcome.reason;
  EXPECT_EQ(outcome.destination, there.path() / "virus.exe.001");
  EXPECT_EQ(readFile(outcome.destination), std::string(3 << 20, 'v'));
  EXPECT_EQ(readFile(there.path() / "virus.exe"), "schon da");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(fs::status(outcome.destination).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(SafeMove, TargetDirectoryMissing) {
  TemporaryDirectory root;
  const fs::path file = root.path() / "virus.com";
  writeFile(file, "infiziert");
  const ScannedFile scanned(file);
  const ActionOutcome outcome = moveInfected(file, scanned.identity, scanned.descriptor, root.path() / "fehlt");
  EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Failed);
  EXPECT_NE(outcome.reason.find("Zielverzeichnis"), std::string::npos);
  EXPECT_TRUE(fs::exists(file));
}

TEST(SafeDelete, DeletesOnlyTheScannedFile) {
  struct DeleteCase {
    std::string name;
    std::function<void(const fs::path& file)> afterTheScan;
    bool deleted;
  };
  const std::vector<DeleteCase> cases = {
      {"the scanned file", {}, true},
      {"vanished", [](const fs::path& file) { fs::remove(file); }, false},
      {"symlink in its place",
       [](const fs::path& file) {
         fs::rename(file, file.parent_path() / "moved.com");
         fs::create_symlink("moved.com", file);
       },
       false},
      {"a new file under the name",
       [](const fs::path& file) {
         fs::remove(file);
         writeFile(file, "neu");
       },
       false},
  };
  for (const DeleteCase& test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory root;
    const fs::path file = root.path() / "virus.com";
    writeFile(file, "infiziert");
    const ScannedFile scanned(file);
    if (test.afterTheScan) test.afterTheScan(file);
    const bool was_there = fs::exists(fs::symlink_status(file));
    const ActionOutcome outcome = deleteInfected(file, scanned.identity);
    EXPECT_EQ(outcome.kind == ActionOutcome::Kind::Deleted, test.deleted) << outcome.reason;
    EXPECT_EQ(fs::exists(fs::symlink_status(file)), !test.deleted && was_there);
  }
}

}  // namespace
}  // namespace korax::scanner
