// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/actions/actions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scanner/actions/holding_directory.h"
#include "tests/scanner/scan_program.h"
#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::ScanProgram;
using testing::TemporaryDirectory;
using testing::writeFile;

// The file as the scan had it: open, with its identity.
struct ScannedFile {
  // The file must exist and be readable when this runs. The identity comes from the open
  // descriptor and not from the name, so it stays that of this inode whatever the name means
  // later.
  explicit ScannedFile(const fs::path& path) : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    ::fstat(descriptor, &status);
    identity = identityOf(status);
  }
  // Closing only at the end of the scope matters: while the descriptor is open the inode stays in
  // use, so a file created after the original was removed cannot be given the same inode number
  // and pass for it.
  ~ScannedFile() { ::close(descriptor); }
  int descriptor;
  FileIdentity identity;
};

// The names and contents of the regular files in a directory.
std::map<std::string, std::string> filesIn(const fs::path& directory) {
  std::map<std::string, std::string> files;
  // Looks at this one level only, so a file still sitting in a holding directory does not show up.
  // is_regular_file follows links, hence the extra check that keeps a link to a file out. The map
  // sorts by name, which makes comparisons independent of the order of iteration.
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.is_regular_file() && !entry.is_symlink())
      files[entry.path().filename().string()] = readFile(entry.path());
  return files;
}

// Goes by the name's prefix alone, whatever kind of entry it is. It complements filesIn, which
// passes over directories: an empty result means the action cleared its holding directory away.
std::vector<std::string> holdingDirectoriesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().filename().string().starts_with(HoldingDirectory::kNamePrefix))
      names.push_back(entry.path().filename().string());
  return names;
}

// Rewrites a file in place, same inode, same size, and puts its times back,
// until the kernel's clock has moved on so that only the change time tells.
void rewriteInPlaceKeepingTimes(const fs::path& file) {
  // Has to be read before the write, which changes the modification and change times. The size,
  // the times to put back and the change time to compare with all come from here.
  struct stat before {};
  ::stat(file.c_str(), &before);
  // Opened without O_TRUNC, so the inode stays and the size never drops to zero in between. For
  // "infiziert" nine bytes are overwritten by nine.
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  std::string same_size(static_cast<std::size_t>(before.st_size), 'x');
  ASSERT_EQ(::pwrite(descriptor, same_size.data(), same_size.size(), 0), before.st_size);
  ::close(descriptor);
  // utimensat takes the access time first and the modification time second.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  struct stat after {};
  // Setting the times is itself a change of the inode, so each pass stamps a new change time. The
  // kernel's clock advances in ticks, and a pass within the tick of the file's creation would
  // leave the stamp equal to the old one; the loop goes on until seconds or nanoseconds differ.
  do {
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    ::stat(file.c_str(), &after);
  } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
}

// The process's umask, which a copy is made under.
mode_t creationMask() {
  // The mask can only be read by setting another, so it is set to 0 and put back at once. No other
  // thread may create files between the two calls, as they would be made without a mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Lets one table of cases run through both actions.
enum class Action { Delete, Move };

// Each call has a LeftoverSearch of its own. The quarantine and the open descriptor are used for a
// move only, so callers that delete may pass an empty path.
ActionOutcome act(Action action, const fs::path& file, const ScannedFile& scanned, const fs::path& quarantine) {
  LeftoverSearch leftovers;
  return action == Action::Delete ? deleteInfected(file, scanned.identity, leftovers)
                                  : moveInfected(file, scanned.identity, scanned.descriptor, quarantine, leftovers);
}

ActionOutcome move(const fs::path& file, const ScannedFile& scanned, const fs::path& quarantine) {
  return act(Action::Move, file, scanned, quarantine);
}

// The cases fill this by position, so the order of the fields matters. A case that names no modes
// starts at 0700 and expects 0600: the execute bit goes, reading and writing stay.
struct MoveCase {
  std::string name;
  std::vector<std::string> alreadyThere;  // names in the target directory
  std::string expectedName;               // the moved file's name
  fs::perms mode = fs::perms::owner_all;  // the file's mode before
  fs::perms expectedMode = fs::perms::owner_read | fs::perms::owner_write;
};

// What was moved aside can no longer be run by anyone, nor run with its
// owner's rights; who may read and write it stays.
TEST(SafeMove, MovesTheScannedFileAndNeverOverAnother) {
  constexpr auto kReadWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  const std::vector<MoveCase> cases = {
      {"plain move", {}, "virus.com"},
      {"name taken", {"virus.com"}, "virus.com.001"},
      {"two names taken", {"virus.com", "virus.com.001"}, "virus.com.002"},
      {"runnable by all", {}, "virus.com", fs::perms::all, kReadWrite},
      {"others may only run it", {}, "virus.com", fs::perms::owner_read | fs::perms::others_exec,
       fs::perms::owner_read},
      {"runs as its owner and group",
       {},
       "virus.com",
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::set_uid | fs::perms::set_gid,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"sticky", {}, "virus.com", fs::perms::owner_all | fs::perms::sticky_bit,
       fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const MoveCase& test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory root;
    const fs::path file = root.path() / "found" / "virus.com";
    const fs::path quarantine = root.path() / "quarantine";
    writeFile(file, "infiziert");
    fs::permissions(file, test.mode);
    fs::create_directories(quarantine);
    for (const std::string& name : test.alreadyThere) writeFile(quarantine / name, "schon da: " + name);
    const ScannedFile scanned(file);

    const ActionOutcome outcome = move(file, scanned, quarantine);

    for (const std::string& name : test.alreadyThere) EXPECT_EQ(readFile(quarantine / name), "schon da: " + name);
    ASSERT_EQ(outcome.kind, ActionOutcome::Kind::Moved) << outcomeText(outcome.why);
    EXPECT_EQ(outcome.destination, quarantine / test.expectedName);
    EXPECT_EQ(readFile(outcome.destination), "infiziert");
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    EXPECT_EQ(fs::status(outcome.destination).permissions(), test.expectedMode);
    EXPECT_TRUE(fs::is_empty(file.parent_path())) << "no holding directory left behind";
  }
}

// Between the scan and the action the name may come to mean another file,
// or the file itself may change: then neither deleting nor moving touches
// it, whatever is under the name stays as it is, and the report says why.
TEST(SafeActions, LeaveAFileThatIsNotAsScanned) {
  struct ChangeCase {
    std::string name;
    std::function<void(const fs::path& file)> afterTheScan;
    std::string reasonPart;
  };
  const std::vector<ChangeCase> cases = {
      {"vanished", [](const fs::path& file) { fs::remove(file); }, "verschwunden"},
      {"symlink to another file in its place",
       [](const fs::path& file) {
         writeFile(file.parent_path() / "other.com", "harmlos");
         fs::remove(file);
         fs::create_symlink("other.com", file);
       },
       "andere Datei"},
      {"symlink to the scanned file in its place",
       [](const fs::path& file) {
         fs::rename(file, file.parent_path() / "moved.com");
         fs::create_symlink("moved.com", file);
       },
       "andere Datei"},
      {"a new file under the name",
       [](const fs::path& file) {
         fs::remove(file);
         writeFile(file, "harmlos");
       },
       "andere Datei"},
      {"rewritten in place, longer", [](const fs::path& file) { writeFile(file, "jetzt sauber und länger"); },
       "verändert"},
      {"rewritten in place, same size and times", rewriteInPlaceKeepingTimes, "verändert"},
  };
  for (const Action action : {Action::Delete, Action::Move}) {
    for (const ChangeCase& test : cases) {
      SCOPED_TRACE(test.name + (action == Action::Delete ? " (delete)" : " (move)"));
      TemporaryDirectory root;
      const fs::path file = root.path() / "found" / "virus.com";
      const fs::path quarantine = root.path() / "quarantine";
      writeFile(file, "infiziert");
      fs::create_directories(quarantine);
      const ScannedFile scanned(file);
      test.afterTheScan(file);
      const auto before = filesIn(file.parent_path());
      const auto link_before = fs::is_symlink(fs::symlink_status(file)) ? fs::read_symlink(file) : fs::path();

      const ActionOutcome outcome = act(action, file, scanned, quarantine);

      EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Failed);
      EXPECT_NE(outcomeText(outcome.why).find(test.reasonPart), std::string::npos) << outcomeText(outcome.why);
      EXPECT_EQ(filesIn(file.parent_path()), before);
      if (!link_before.empty()) {
        EXPECT_EQ(fs::read_symlink(file), link_before);
      }
      EXPECT_TRUE(fs::is_empty(quarantine));
      EXPECT_TRUE(holdingDirectoriesIn(file.parent_path()).empty());
    }
  }
}

TEST(SafeDelete, DeletesTheScannedFileAndNothingElse) {
  TemporaryDirectory root;
  const fs::path file = root.path() / "virus.com";
  writeFile(file, "infiziert");
  writeFile(root.path() / "nachbar.com", "sauber");
  const ScannedFile scanned(file);
  const ActionOutcome outcome = act(Action::Delete, file, scanned, {});
  EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Deleted) << outcomeText(outcome.why);
  EXPECT_EQ(filesIn(root.path()), (std::map<std::string, std::string>{{"nachbar.com", "sauber"}}));
  EXPECT_TRUE(holdingDirectoriesIn(root.path()).empty());
}

// A program that swaps a clean file into the name (a rename exchange, as a
// program replacing files at once does it), all the time or once at any
// moment around the action: the clean file is never deleted nor moved.
TEST(SafeActions, AFileSwappedInMeanwhileIsNeverTaken) {
  constexpr int kTries = 200;
  struct SwapCase {
    std::string name;
    bool once;
  };
  const std::vector<SwapCase> cases = {{"swapping all the time", false}, {"one swap at a random moment", true}};
  std::mt19937 random(20261224);
  for (const SwapCase& test : cases) {
    for (const Action action : {Action::Delete, Action::Move}) {
      SCOPED_TRACE(test.name + (action == Action::Delete ? " (delete)" : " (move)"));
      std::map<std::string, int> outcomes;
      for (int attempt = 0; attempt < kTries; ++attempt) {
        TemporaryDirectory root;
        const fs::path directory = root.path() / "found";
        const fs::path quarantine = root.path() / "quarantine";
        writeFile(directory / "virus.com", "infiziert");
        writeFile(directory / "clean.com", "sauber");
        fs::create_directories(quarantine);
        const ScannedFile scanned(directory / "virus.com");
        const int parent = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const auto delay = std::chrono::nanoseconds(std::uniform_int_distribution<int>(0, 100'000)(random));
        std::atomic<bool> stop = false;
        std::atomic<bool> started = false;
        std::thread swapper([&] {
          started = true;
          const auto swap_at = std::chrono::steady_clock::now() + delay;
          if (test.once) {
            while (std::chrono::steady_clock::now() < swap_at) {
            }
          }
          do {
            ::renameat2(parent, "virus.com", parent, "clean.com", RENAME_EXCHANGE);
          } while (!test.once && !stop);
        });
        while (!started) std::this_thread::yield();

        const ActionOutcome outcome = act(action, directory / "virus.com", scanned, quarantine);
        stop = true;
        swapper.join();
        ::close(parent);

        std::vector<std::string> left;
        for (const auto& [name, contents] : filesIn(directory)) left.push_back(contents);
        std::sort(left.begin(), left.end());
        std::vector<std::string> moved;
        for (const auto& [name, contents] : filesIn(quarantine)) moved.push_back(contents);
        if (outcome.kind == ActionOutcome::Kind::Failed) {
          EXPECT_EQ(left, (std::vector<std::string>{"infiziert", "sauber"})) << outcomeText(outcome.why);
          EXPECT_TRUE(moved.empty());
        } else {
          EXPECT_EQ(left, std::vector<std::string>{"sauber"});
          EXPECT_EQ(moved, (action == Action::Move ? std::vector<std::string>{"infiziert"} : std::vector<std::string>{}));
        }
        EXPECT_TRUE(holdingDirectoriesIn(directory).empty());
        if (::testing::Test::HasFailure()) return;
        ++outcomes[outcome.kind == ActionOutcome::Kind::Failed ? outcomeText(outcome.why) : "acted"];
      }
      // Where the swaps fell depends on the moments: shown, to see the race
      // was run, never checked.
      for (const auto& [what, count] : outcomes) std::printf("  %s: %d\n", what.c_str(), count);
    }
  }
}

// A hard link shares the file's permissions: the file moved aside may not
// be run, but the other names keep theirs and the contents stay with them.
TEST(SafeMove, OtherHardLinksKeepTheirExecutePermissions) {
  TemporaryDirectory root;
  const fs::path file = root.path() / "found" / "virus.com";
  const fs::path other_name = root.path() / "elsewhere" / "tool.com";
  const fs::path quarantine = root.path() / "quarantine";
  writeFile(file, "infiziert");
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_directories(other_name.parent_path());
  fs::create_hard_link(file, other_name);
  fs::create_directories(quarantine);
  const ScannedFile scanned(file);

  const ActionOutcome outcome = move(file, scanned, quarantine);

  ASSERT_EQ(outcome.kind, ActionOutcome::Kind::Moved) << outcomeText(outcome.why);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(readFile(outcome.destination), "infiziert");
  EXPECT_EQ(fs::status(outcome.destination).permissions(), fs::perms(0640 & ~creationMask()));
  EXPECT_EQ(fs::status(other_name).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(readFile(other_name), "infiziert");
  EXPECT_FALSE(fs::equivalent(outcome.destination, other_name));
  EXPECT_TRUE(fs::is_empty(file.parent_path()));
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
  fs::permissions(file, fs::perms::all | fs::perms::set_uid);
  writeFile(there.path() / "virus.exe", "schon da");
  const ScannedFile scanned(file);

  const ActionOutcome outcome = move(file, scanned, there.path());

  ASSERT_EQ(outcome.kind, ActionOutcome::Kind::Moved) << outcomeText(outcome.why);
  EXPECT_EQ(outcome.destination, there.path() / "virus.exe.001");
  EXPECT_EQ(readFile(outcome.destination), std::string(3 << 20, 'v'));
  EXPECT_EQ(readFile(there.path() / "virus.exe"), "schon da");
  EXPECT_TRUE(fs::is_empty(here.path()));
  EXPECT_EQ(fs::status(outcome.destination).permissions(), fs::perms(0666 & ~creationMask()));
}

TEST(SafeMove, TargetDirectoryMissing) {
  TemporaryDirectory root;
  const fs::path file = root.path() / "virus.com";
  writeFile(file, "infiziert");
  const ScannedFile scanned(file);
  const ActionOutcome outcome = move(file, scanned, root.path() / "fehlt");
  EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Failed);
  EXPECT_NE(outcomeText(outcome.why).find("Zielverzeichnis"), std::string::npos);
  EXPECT_EQ(filesIn(root.path()), (std::map<std::string, std::string>{{"virus.com", "infiziert"}}));
}

// A run that ended in the middle of an action left a holding directory with
// the file in it: the next action in that directory puts it back under its
// name, never over another file, and leaves one that a live run holds.
TEST(SafeActions, PutBackWhatARunThatEndedEarlyLeft) {
  struct LeftoverCase {
    std::string name;
    bool heldByALiveRun;
    bool nameTaken;
    std::map<std::string, std::string> expectedFiles;  // in the directory afterwards
    bool leftoverStays;
  };
  const std::vector<LeftoverCase> cases = {
      {"left by a run that ended", false, false, {{"alt.com", "liegengeblieben"}}, false},
      {"its name taken meanwhile", false, true, {{"alt.com", "neu"}}, true},
      {"in use by a live run", true, false, {}, true},
  };
  for (const LeftoverCase& test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory root;
    const fs::path directory = root.path() / "found";
    const fs::path leftover = directory / (std::string(HoldingDirectory::kNamePrefix) + "0123456789abcdef");
    writeFile(leftover / "alt.com", "liegengeblieben");
    fs::permissions(leftover, fs::perms::owner_all);
    if (test.nameTaken) writeFile(directory / "alt.com", "neu");
    const int live_run = ::open(leftover.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (test.heldByALiveRun) {
      ASSERT_EQ(::flock(live_run, LOCK_EX), 0);
    }
    writeFile(directory / "virus.com", "infiziert");
    const ScannedFile scanned(directory / "virus.com");

    const ActionOutcome outcome = act(Action::Delete, directory / "virus.com", scanned, {});
    ::close(live_run);

    EXPECT_EQ(outcome.kind, ActionOutcome::Kind::Deleted) << outcomeText(outcome.why);
    EXPECT_EQ(filesIn(directory), test.expectedFiles);
    EXPECT_EQ(fs::exists(leftover), test.leftoverStays);
    if (test.leftoverStays) {
      EXPECT_EQ(readFile(leftover / "alt.com"), "liegengeblieben");
    }
  }
}

// The real program: a target given through a link is acted on where the
// link leads, and the report names that file; a drive's root takes moved
// files.
TEST_F(ScanProgram, ActionsOnALinkedTargetNameTheFileActedOn) {
  // The switches are added to the same command line in each case.
  struct LinkCase {
    std::string name;
    std::vector<std::string> switches;
    std::string reportPart;
  };
  TemporaryDirectory outside;
  const std::string outside_file = (outside.path() / "EICAR.COM").string();
  fs::create_directories(root_.path() / "qdrive");
  // This link is what makes drive Q: known to the program, with qdrive as its root.
  fs::create_directory_symlink(root_.path() / "qdrive", root_.path() / "prefix" / "dosdevices" / "q:");
  // Umlauts are single bytes in the report. A \x escape swallows every hex digit after it, so a
  // text where a letter from a to f follows one must be split into two literals. The line names
  // the link as given and the file it leads to; the moved file takes the name EICAR.COM from that
  // file and not from the link.
  const std::vector<LinkCase> cases = {
      {"delete", {"/DEL"}, "C:\\TREE\\LINK.COM: KORAX.Test.EICAR.UNOFFICIAL - gel\x94scht (Ziel der Verkn\x81pfung: " +
                               outside_file + ")\r\n"},
      {"move into a drive's root", {"/MOVE", "Q:\\"},
       "C:\\TREE\\LINK.COM: KORAX.Test.EICAR.UNOFFICIAL - bewegt nach Q:\\EICAR.COM (Ziel der Verkn\x81pfung: " +
           outside_file + ")\r\n"},
  };
  for (const LinkCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Written anew in each case, since the one before deleted or moved it. The link outlives the
    // action, so it is removed and made again too; removing it does not touch its target.
    writeFile(outside_file, eicar());
    fs::remove(tree() / "LINK.COM");
    fs::create_symlink(outside_file, tree() / "LINK.COM");
    std::vector<std::string> words{"C:\\TREE\\LINK.COM", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), test.switches.begin(), test.switches.end());

    const Result result = run(words);

    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_TRUE(has(report(), test.reportPart)) << report();
    EXPECT_FALSE(fs::exists(outside_file));
    EXPECT_TRUE(fs::is_symlink(tree() / "LINK.COM")) << "the link itself stays";
  }
  // Only the move case puts a file here, so checking once after the loop is enough.
  EXPECT_EQ(readFile(root_.path() / "qdrive" / "EICAR.COM"), eicar());
}

// The real program: moved files go into a drive's root, or into the very
// directory scanned, which is still scanned in full.
TEST_F(ScanProgram, MovesIntoADrivesRootAndIntoTheTargetItself) {
  struct RootCase {
    std::string name;
    std::vector<std::string> words;
    // Paths starting with ../qdrive step out of the prefix, since qdrive lies beside it; those
    // with drive_c are on drive C:.
    fs::path infected;     // relative to the prefix's directory
    fs::path movedTo;      // likewise
    std::string reportPart;
  };
  fs::create_directories(root_.path() / "qdrive");
  fs::create_directory_symlink(root_.path() / "qdrive", root_.path() / "prefix" / "dosdevices" / "q:");
  const std::vector<RootCase> cases = {
      {"another drive's file into a root",
       {"C:\\TREE", "/MOVE", "Q:\\"},
       "drive_c/TREE/EICAR.COM",
       "../qdrive/EICAR.COM",
       "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - bewegt nach Q:\\EICAR.COM\r\n"},
      {"a drive into its own root",
       {"Q:", "/MOVE", "Q:\\"},
       "../qdrive/SUB/VIRUS.COM",
       "../qdrive/VIRUS.COM",
       "Q:\\SUB\\VIRUS.COM: KORAX.Test.EICAR.UNOFFICIAL - bewegt nach Q:\\VIRUS.COM\r\n"},
      {"a directory into itself",
       {"C:\\TREE", "/SUB", "/MOVE", "C:\\TREE"},
       "drive_c/TREE/SUB/VIRUS.COM",
       "drive_c/TREE/VIRUS.COM",
       "C:\\TREE\\SUB\\VIRUS.COM: KORAX.Test.EICAR.UNOFFICIAL - bewegt nach C:\\TREE\\VIRUS.COM\r\n"},
      // The walk of the directory meets the file again, or its holding
      // directory, or the name it has been moved to: it is judged once.
      {"a file, then the directory it goes into",
       {"C:\\TREE\\SUB\\VIRUS.COM", "C:\\TREE", "/SUB", "/MOVE", "C:\\TREE"},
       "drive_c/TREE/SUB/VIRUS.COM",
       "drive_c/TREE/VIRUS.COM",
       "C:\\TREE\\SUB\\VIRUS.COM: KORAX.Test.EICAR.UNOFFICIAL - bewegt nach C:\\TREE\\VIRUS.COM\r\n"},
  };
  const fs::path prefix = root_.path() / "prefix";
  for (const RootCase& test : cases) {
    SCOPED_TRACE(test.name);
    writeFile(prefix / test.infected, eicar());
    std::vector<std::string> words = test.words;
    words.insert(words.end(), {"/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});

    const Result result = run(words);

    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_TRUE(has(report(), test.reportPart)) << report();
    // Both counts must be exactly one. In the last case the file is given by name and again
    // through its directory, so judging it twice would show here as 2.
    EXPECT_TRUE(has(report(), "  Bewegt:                   1\r\n")) << report();
    EXPECT_TRUE(has(report(), "  Infizierte Dateien:       1\r\n")) << report();
    EXPECT_FALSE(has(report(), "Nicht lesbar")) << report();
    EXPECT_FALSE(fs::exists(prefix / test.infected));
    EXPECT_EQ(readFile(prefix / test.movedTo), eicar());
    // Clears the way for the next case. If the first case left EICAR.COM in drive Q:, the second,
    // which scans that drive, would find two infected files instead of one.
    fs::remove(prefix / test.movedTo);
  }
}

// A move into the directory the file lies in, however that directory is
// named, would bring it back under its own name: it stays, and the report
// says so and why.
TEST_F(ScanProgram, AMoveIntoTheFilesOwnDirectoryLeavesItThere) {
  const fs::path prefix = root_.path() / "prefix";
  fs::create_directory_symlink(prefix / "drive_c" / "TREE", prefix / "dosdevices" / "t:");
  const fs::path infected = prefix / "drive_c" / "TREE" / "EICAR.COM";
  for (const char* move_directory : {"C:\\TREE", "T:\\"}) {
    SCOPED_TRACE(move_directory);
    writeFile(infected, eicar());

    const Result result = run({"C:\\TREE", "/MOVE", move_directory, "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});

    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_TRUE(has(report(), "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - nicht bewegt: liegt schon im "
                              "Zielverzeichnis, bleibt dort\r\n"))
        << report();
    EXPECT_TRUE(has(report(), "  Aktion fehlgeschlagen:    1\r\n")) << report();
    EXPECT_FALSE(has(report(), "Bewegt:")) << report();
    EXPECT_EQ(readFile(infected), eicar());
  }
}

}  // namespace
}  // namespace korax::scanner
