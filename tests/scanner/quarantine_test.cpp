// SPDX-License-Identifier: GPL-2.0-or-later
// The quarantine on its own: records read back as hostile input, the
// directory and record files it trusts, and what a restore refuses.
#include "scanner/quarantine/quarantine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// A record whose text passes recordOf, so every refused case below needs just one edit of it. The
// edits search for these values as text, so a value changed here must be changed in the table too.
QuarantineRecord sampleRecord() {
  QuarantineRecord record;
  record.time = 1'700'000'000;
  record.hostPath = "/home/anna/dos/drive_c/SPIELE/START.EXE";
  record.dosPath = "C:\\SPIELE\\START.EXE";
  record.signature = "KORAX.Test.EICAR.UNOFFICIAL";
  record.owner = 1000;
  record.group = 100;
  // With the setuid bit, so that more than the nine rwx bits has to survive. The text holds the
  // mode in decimal: 04755 is 2541.
  record.mode = 04755;
  record.accessed = {1'600'000'000, 5};
  // The largest count of nanoseconds that is still valid; one more, 1000000000, is among the
  // refused texts.
  record.modified = {1'500'000'000, 999'999'999};
  // Device and inode identify the directory the file came from. A path alone could by now lead to
  // another directory, which a restore must not fill.
  record.directoryDevice = 2049;
  record.directoryInode = 1234567;
  // Appears in the text as lower-case hex digits, "abab" and so on, which the two digest cases cut
  // short or put in capitals.
  record.digest.fill(0xab);
  return record;
}

// The sample's text with `from` replaced by `to`, once.
std::string sampleWith(const std::string& from, const std::string& to) {
  // Replaces only the first place where `from` occurs. If it occurs nowhere, the failure is noted
  // and the text comes back unedited; a fatal ASSERT cannot be used in a function that returns a
  // value.
  std::string text = recordText(sampleRecord());
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(QuarantineRecord, ReadsBackWhatItWroteAndNothingElse) {
  QuarantineRecord odd = sampleRecord();
  // The bytes ff and fe are never valid UTF-8, so the text form needs a way to carry them that
  // gives back exactly the same bytes.
  odd.hostPath = "/tmp/\xff\xfe name\nwith a line end";  // a Linux name is any bytes but "/" and NUL
  odd.dosPath =
      "C:\\\x84RGER\\\x9a"
      "BEL.COM";  // code page 437
  for (const QuarantineRecord& record : {sampleRecord(), odd}) {
    SCOPED_TRACE(record.hostPath);
    // Compares an optional with a record, so a text that recordOf refuses fails here as well as
    // one that reads back differently.
    EXPECT_EQ(recordOf(recordText(record)), record);
  }

  struct Case {
    std::string name;
    std::string text;
  };
  // Apart from the first three and the last, each text differs from a readable one in a single
  // place, so the refusal can be put down to that place. Two numbers are worked out: 35309 is 2541
  // + 32768, the permissions 04755 with the bit 0100000 above them, and 4294967296 is 2^32, one
  // more than a 32-bit uid_t holds.
  const std::vector<Case> refused = {
      {"empty", ""},
      {"no object", "[1, 2]"},
      {"something after the object", recordText(sampleRecord()) + "{}"},
      {"a field missing", sampleWith("\"signature\"", "\"signatur\"")},
      {"a field of another type", sampleWith("\"time\": 1700000000", "\"time\": \"1700000000\"")},
      {"relative host path", sampleWith("\"/home/anna", "\"home/anna")},
      {"host path through ..", sampleWith("/home/anna/", "/home/../anna/")},
      {"host path with .", sampleWith("/home/anna/", "/home/./anna/")},
      {"host path with an empty part", sampleWith("/home/anna/", "/home//anna/")},
      {"host path naming a directory", sampleWith("START.EXE\"", "\"")},
      {"host path with NUL", sampleWith("/home/anna/", "/home/\\u0000anna/")},
      {"DOS path beyond code page 437", sampleWith("C:\\\\SPIELE", "C:\\\\\\u4e2d")},
      {"mode beyond the permissions", sampleWith("\"mode\": 2541", "\"mode\": 35309")},
      {"negative owner", sampleWith("\"owner\": 1000", "\"owner\": -1")},
      {"owner beyond uid_t", sampleWith("\"owner\": 1000", "\"owner\": 4294967296")},
      {"nanoseconds of a second and more", sampleWith("999999999", "1000000000")},
      {"time of one number", sampleWith("[\n    1500000000,\n    999999999\n  ]", "[ 1500000000 ]")},
      {"digest too short", sampleWith("abab\"", "\"")},
      {"digest in capitals", sampleWith("abababab", "ABABABAB")},
      {"nested too deep", "{\"a\": [[[[[[1]]]]]]}"},
  };
  for (const Case& test : refused) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(recordOf(test.text), std::nullopt) << test.text;
  }
}

// The file as the scan had it: open, with its identity.
struct ScannedFile {
  // The identity is read from the open descriptor and not from the path, so both describe the same
  // file even if the name is given to another one later.
  explicit ScannedFile(const fs::path& path) : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat status {};
    ::fstat(descriptor.get(), &status);
    identity = identityOf(status);
  }
  Descriptor descriptor;
  FileIdentity identity;
};

// Opens the quarantine with `true`, which has to make the directory, since a Stage only names it.
// On an error the number is reported first; std::get then throws and ends the test, so no caller
// goes on without a quarantine.
Quarantine openedIn(const fs::path& directory) {
  auto opened = Quarantine::open(directory, true);
  if (const int* error = std::get_if<int>(&opened)) ADD_FAILURE() << "quarantine not opened: " << *error;
  return std::get<Quarantine>(std::move(opened));
}

// The paths of one test, with the found file and the quarantine under one temporary root. Members
// are initialised in the order they are declared, so `root` must stay first: the other two are
// built from its path.
struct Stage {
  TemporaryDirectory root;
  fs::path file = root.path() / "found" / "virus.com";
  fs::path quarantine = root.path() / "data" / "korax" / "quarantine";
};

// Writes the file, gives it a mode and times that a new file would not have by chance, and puts it
// into the quarantine as a scan would. Returns the number of the entry. It can be called again on
// the same stage, as the file has left its place by then or is overwritten.
std::uint64_t quarantineOne(const Stage& stage, const Quarantine& quarantine) {
  writeFile(stage.file, "infiziert");
  fs::permissions(stage.file, fs::perms(0750));
  // Access and modification time differ in seconds and in nanoseconds, so a restore that swaps
  // them or drops the fraction is noticed.
  const timespec times[2] = {{1'000'000'000, 1}, {1'100'000'000, 2}};
  ::utimensat(AT_FDCWD, stage.file.c_str(), times, 0);
  // Must come after the mode and the times are set: both calls move the file's change time, and
  // put refuses a file that changed after its identity was taken.
  const ScannedFile scanned(stage.file);
  LeftoverSearch leftovers;
  const auto put = quarantine.put(stage.file, "C:\\FOUND\\VIRUS.COM", "Test.Virus", scanned.identity,
                                  scanned.descriptor.get(), leftovers);
  if (const auto* failed = std::get_if<ActionOutcome>(&put)) ADD_FAILURE() << outcomeText(failed->why);
  return std::get<std::uint64_t>(put);
}

TEST(Quarantine, TakesTheFileAsideAndPutsItBackAsItWas) {
  const Stage stage;
  const Quarantine quarantine = openedIn(stage.quarantine);
  EXPECT_EQ(fs::status(stage.quarantine).permissions(), fs::perms::owner_all);
  const std::uint64_t number = quarantineOne(stage, quarantine);
  EXPECT_FALSE(fs::exists(stage.file));
  const fs::path kept = stage.quarantine / std::to_string(number) / "virus.com";
  EXPECT_EQ(readFile(kept), "infiziert");
  // The kept file loses its own mode, here 0750, and with it the right to be executed. The mode to
  // restore comes from the record.
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(stage.quarantine / (std::to_string(number) + ".json")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // The second file has the same path as the first, whose entry is still there. Entries are told
  // apart by number, not by path.
  EXPECT_EQ(quarantineOne(stage, quarantine), number + 1) << "a new entry, a new number";

  EXPECT_EQ(quarantine.restore(number).kind, QuarantineResult::Kind::Done);
  struct stat status {};
  // Taken before the file is read below, because reading may move the access time that is checked
  // here.
  ASSERT_EQ(::stat(stage.file.c_str(), &status), 0);
  EXPECT_EQ(readFile(stage.file), "infiziert");
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  EXPECT_EQ(status.st_atim.tv_sec, 1'000'000'000);
  EXPECT_EQ(status.st_atim.tv_nsec, 1);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'100'000'000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 2);
  EXPECT_FALSE(fs::exists(stage.quarantine / std::to_string(number)));
  EXPECT_FALSE(fs::exists(stage.quarantine / (std::to_string(number) + ".json")));
  // The entry after it keeps its number.
  ASSERT_EQ(quarantine.entries().size(), 1u);
  EXPECT_EQ(quarantine.entries()[0].number, number + 1);
  EXPECT_EQ(quarantine.restore(number).kind, QuarantineResult::Kind::NoSuchEntry);
  // Nor is a number given again once its entry is gone.
  EXPECT_EQ(quarantine.remove(number + 1).kind, QuarantineResult::Kind::Done);
  // The quarantine is empty at this point, yet the number goes on to number + 2. It therefore
  // cannot be worked out from the entries present, which would start over.
  EXPECT_EQ(quarantineOne(stage, quarantine), number + 2);
}

// A quarantine on another file system than the file: copied in and out,
// each copy whole before the file it was made from goes.
TEST(Quarantine, CopiesAcrossFileSystemsBothWays) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm for a second file system";
  // Not const, unlike in the other tests, because the quarantine is moved to the second file
  // system below.
  Stage stage;
  const TemporaryDirectory there("/dev/shm");
  struct stat here_status {};
  struct stat there_status {};
  ::stat(stage.root.path().c_str(), &here_status);
  ::stat(there.path().c_str(), &there_status);
  // On one file system a rename would do, and the copying would go untested without anyone
  // noticing.
  if (here_status.st_dev == there_status.st_dev) GTEST_SKIP() << "the temporary directory is on /dev/shm too";
  stage.quarantine = there.path() / "quarantine";
  const Quarantine quarantine = openedIn(stage.quarantine);
  const std::uint64_t number = quarantineOne(stage, quarantine);
  const fs::path kept = stage.quarantine / std::to_string(number) / "virus.com";
  EXPECT_FALSE(fs::exists(stage.file));
  EXPECT_EQ(readFile(kept), "infiziert");
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_EQ(quarantine.restore(number).kind, QuarantineResult::Kind::Done);
  struct stat status {};
  ASSERT_EQ(::stat(stage.file.c_str(), &status), 0);
  // A copy is a new file with a mode and times of its own, so these values are right only if the
  // restore sets them; a rename would have kept the times by itself.
  EXPECT_EQ(status.st_mode & 07777, 0750u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'100'000'000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 2);
  EXPECT_EQ(readFile(stage.file), "infiziert");
  EXPECT_TRUE(quarantine.entries().empty());
  EXPECT_FALSE(fs::exists(kept.parent_path()));
}

// Each case quarantines a file, changes one thing and then asks for a restore. The restore must
// name the matching reason, put nothing in place and leave the entry there.
TEST(Quarantine, RefusesWhatIsNotAsItWas) {
  struct Case {
    std::string name;
    std::function<void(const Stage& stage, std::uint64_t number)> meanwhile;
    QuarantineResult::Kind expected;
  };
  const auto kept = [](const Stage& stage, std::uint64_t number) {
    return stage.quarantine / std::to_string(number) / "virus.com";
  };
  const auto record = [](const Stage& stage, std::uint64_t number) {
    return stage.quarantine / (std::to_string(number) + ".json");
  };
  // "infiziers" is as long as "infiziert", so comparing sizes would miss it and only the digest
  // tells them apart; "infiziert!" is one byte longer.
  const std::vector<Case> cases = {
      {"the quarantined file changed",
       [&](const Stage& stage, std::uint64_t number) { writeFile(kept(stage, number), "infiziers"); },
       QuarantineResult::Kind::DigestDiffers},
      {"the quarantined file grew",
       [&](const Stage& stage, std::uint64_t number) { writeFile(kept(stage, number), "infiziert!"); },
       QuarantineResult::Kind::DigestDiffers},
      {"the quarantined file gone", [&](const Stage& stage, std::uint64_t number) { fs::remove(kept(stage, number)); },
       QuarantineResult::Kind::FileMissing},
      {"a file under its name again", [](const Stage& stage, std::uint64_t) { writeFile(stage.file, "neu"); },
       QuarantineResult::Kind::NameTaken},
      {"its directory gone", [](const Stage& stage, std::uint64_t) { fs::remove_all(stage.file.parent_path()); },
       QuarantineResult::Kind::DirectoryGone},
      {"another directory in its place",
       [](const Stage& stage, std::uint64_t) {
         // Renamed, not removed: while the old directory exists its inode number is in use, so the
         // new one under the same path is sure to have another.
         fs::rename(stage.file.parent_path(), stage.root.path() / "old");
         fs::create_directories(stage.file.parent_path());
       },
       QuarantineResult::Kind::DirectoryGone},
      {"a link to elsewhere in its place",
       [](const Stage& stage, std::uint64_t) {
         fs::rename(stage.file.parent_path(), stage.root.path() / "old");
         fs::create_directories(stage.root.path() / "elsewhere");
         // The old path still leads to a directory through the link. The check on "elsewhere"
         // below shows that the restore did not follow it.
         fs::create_directory_symlink(stage.root.path() / "elsewhere", stage.file.parent_path());
       },
       QuarantineResult::Kind::DirectoryGone},
      {"the record readable by others",
       [&](const Stage& stage, std::uint64_t number) { fs::permissions(record(stage, number), fs::perms(0644)); },
       QuarantineResult::Kind::RecordUnusable},
      {"the record a link to a copy",
       [&](const Stage& stage, std::uint64_t number) {
         // The copy is the record itself under another name, with its contents and mode unchanged,
         // so being reached through a link is all that can make it unusable.
         fs::rename(record(stage, number), stage.root.path() / "copy.json");
         fs::create_symlink(stage.root.path() / "copy.json", record(stage, number));
       },
       QuarantineResult::Kind::RecordUnusable},
      {"the record gone", [&](const Stage& stage, std::uint64_t number) { fs::remove(record(stage, number)); },
       QuarantineResult::Kind::RecordUnusable},
      {"the record edited to point elsewhere",
       [&](const Stage& stage, std::uint64_t number) {
         std::string text = readFile(record(stage, number));
         // Both strings are 7 characters long. The host path then contains "..", which recordOf
         // refuses, so the restore never gets as far as using it.
         text.replace(text.find("/found/"), 7, "/../../");
         writeFile(record(stage, number), text);
       },
       QuarantineResult::Kind::RecordUnusable},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Stage stage;
    const Quarantine quarantine = openedIn(stage.quarantine);
    const std::uint64_t number = quarantineOne(stage, quarantine);
    const bool file_there = fs::exists(stage.file);
    const std::string before = file_there ? readFile(stage.file) : std::string();
    test.meanwhile(stage, number);
    // Read after the change, since some cases put a file there or take the directory away. A
    // missing file counts as an empty text, and the restore must leave either state as it is.
    const std::string there_now = fs::exists(stage.file) ? readFile(stage.file) : std::string();

    EXPECT_EQ(quarantine.restore(number).kind, test.expected);
    EXPECT_EQ(fs::exists(stage.file) ? readFile(stage.file) : std::string(), there_now) << "nothing put in its place";
    EXPECT_FALSE(fs::exists(stage.root.path() / "elsewhere" / "virus.com"));
    EXPECT_TRUE(fs::exists(stage.quarantine / std::to_string(number))) << "the entry stays";
    // What stays can still be removed for good.
    EXPECT_EQ(quarantine.remove(number).kind, QuarantineResult::Kind::Done);
    EXPECT_TRUE(quarantine.entries().empty());
  }
}

// put is given the identity from the scan and must refuse a file that has changed since, leaving
// the file in place and the quarantine empty.
TEST(Quarantine, TakesOnlyTheScannedFileAsItWas) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& file)> afterTheScan;
  };
  const std::vector<Case> cases = {
      {"rewritten", [](const fs::path& file) { writeFile(file, "jetzt anders"); }},
      {"another file in its place",
       [](const fs::path& file) {
         // The scan's descriptor keeps the removed file's inode in use, so the new file gets
         // another one. Its contents are the same, so only the identity can give it away.
         fs::remove(file);
         writeFile(file, "infiziert");
       }},
      {"its permissions changed", [](const fs::path& file) { fs::permissions(file, fs::perms(0700)); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Stage stage;
    const Quarantine quarantine = openedIn(stage.quarantine);
    writeFile(stage.file, "infiziert");
    const ScannedFile scanned(stage.file);
    // The change time must move on for the change to be seen.
    struct stat before {};
    struct stat after {};
    ::stat(stage.file.c_str(), &before);
    // File systems may stamp times in coarse steps, so a change made right after the first stat
    // can carry the same change time. The change is repeated until the time differs; a new inode
    // ends the loop at once, as it is a difference by itself.
    do {
      test.afterTheScan(stage.file);
      ::stat(stage.file.c_str(), &after);
    } while (after.st_ino == before.st_ino && after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    // Read after the change: the refused put must leave the changed file, not bring back the
    // scanned one.
    const std::string contents = readFile(stage.file);
    LeftoverSearch leftovers;
    const auto put = quarantine.put(stage.file, "C:\\FOUND\\VIRUS.COM", "Test.Virus", scanned.identity,
                                    scanned.descriptor.get(), leftovers);
    EXPECT_TRUE(std::holds_alternative<ActionOutcome>(put));
    EXPECT_EQ(readFile(stage.file), contents);
    EXPECT_TRUE(fs::is_empty(stage.quarantine)) << "no entry, no record";
  }
}

// A walk through the quarantine meets what is in it: it is not taken in
// once more.
TEST(Quarantine, LeavesWhatIsInTheQuarantineThere) {
  const Stage stage;
  const Quarantine quarantine = openedIn(stage.quarantine);
  const std::uint64_t number = quarantineOne(stage, quarantine);
  const fs::path kept = stage.quarantine / std::to_string(number) / "virus.com";
  // The identity and the descriptor fit the kept file exactly, so its place inside the quarantine
  // is the only ground left for refusing it.
  const ScannedFile scanned(kept);
  LeftoverSearch leftovers;
  const auto put = quarantine.put(kept, "Z:\\QUARANTINE\\1\\VIRUS.COM", "Test.Virus", scanned.identity,
                                  scanned.descriptor.get(), leftovers);
  ASSERT_TRUE(std::holds_alternative<ActionOutcome>(put));
  EXPECT_EQ(std::get<ActionOutcome>(put).why.reason, Reason::InTargetDirectory);
  EXPECT_EQ(readFile(kept), "infiziert");
  ASSERT_EQ(quarantine.entries().size(), 1u);
  // The entry still has the path it was first found under, not the one passed to the second put.
  EXPECT_EQ(quarantine.entries()[0].record->dosPath, "C:\\FOUND\\VIRUS.COM");
}

TEST(Quarantine, UsesOnlyADirectoryOfThisUsersAlone) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& directory)> make;
  };
  const std::vector<Case> cases = {
      {"open to the group",
       [](const fs::path& directory) {
         // The mode is set in a step of its own because the mode of a newly made directory depends
         // on the umask.
         fs::create_directories(directory), fs::permissions(directory, fs::perms(0750));
       }},
      {"a link to a private directory",
       [](const fs::path& directory) {
         fs::create_directories(directory.parent_path() / "real");
         // The directory behind the link is private, with mode 0700, so the refusal can only come
         // from the link.
         fs::permissions(directory.parent_path() / "real", fs::perms(0700));
         fs::create_directory_symlink(directory.parent_path() / "real", directory);
       }},
      {"a file", [](const fs::path& directory) { writeFile(directory, ""); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const TemporaryDirectory root;
    const fs::path directory = root.path() / "quarantine";
    test.make(directory);
    // Opening with `true` must not mend or replace what it finds. It fails just as opening with
    // `false` does.
    EXPECT_TRUE(std::holds_alternative<int>(Quarantine::open(directory, true)));
    EXPECT_TRUE(std::holds_alternative<int>(Quarantine::open(directory, false)));
  }
}

}  // namespace
}  // namespace korax::scanner
