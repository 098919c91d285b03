// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/database.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFile;

// The directory asked for is taken in both cases, and what lies in it decides testOnly:
// korax-test.ndb alone sets it, while a main.cvd beside that file clears it.
TEST(Database, ChosenAsAskedAndKnownForATestDatabase) {
  TemporaryDirectory root;
  writeFile(root.path() / "test" / "korax-test.ndb", "x");
  writeFile(root.path() / "full" / "main.cvd", "x");
  writeFile(root.path() / "full" / "korax-test.ndb", "x");
  const auto test = chooseDatabase(root.path() / "test", root.path());
  ASSERT_TRUE(test.has_value());
  EXPECT_TRUE(test->testOnly);
  const auto full = chooseDatabase(root.path() / "full", root.path());
  ASSERT_TRUE(full.has_value());
  EXPECT_FALSE(full->testOnly) << "more than the test signatures";
  // The root holds only the directories test and full, so signature files further down must not
  // count for the directory itself.
  EXPECT_FALSE(holdsSignatures(root.path()));
}

TEST(Database, OwnTestDatabaseBesideOrBelowTheProgram) {
  // With no directory asked for, the choice depends on what the machine has, so a system database
  // could be chosen in place of the test's and give even the row "none" a value.
  if (holdsSignatures(systemDatabaseDirectory())) GTEST_SKIP() << "the system has a database of its own";
  struct PlaceCase {
    std::string name;
    fs::path database;  // relative to the root; empty: none
  };
  // The program's directory is bin below the root in each row, so the first database lies below it
  // and the second is reached through its parent.
  for (const PlaceCase& test : {PlaceCase{"build tree", "bin/database"},
                                PlaceCase{"installed", "share/korax/database"}, PlaceCase{"none", ""}}) {
    SCOPED_TRACE(test.name);
    // A new root for each row, so that no row finds the database an earlier one wrote.
    TemporaryDirectory root;
    fs::create_directories(root.path() / "bin");
    if (!test.database.empty()) writeFile(root.path() / test.database / "korax-test.ndb", "x");
    // Not the tester's own database, which would come before the test one.
    const testing::ScopedVariable data_home("XDG_DATA_HOME", (root.path() / "data").c_str());
    const auto chosen = chooseDatabase(std::nullopt, root.path() / "bin");
    if (test.database.empty()) {
      EXPECT_FALSE(chosen.has_value());
    } else {
      ASSERT_TRUE(chosen.has_value());
      // Both sides are made canonical because the same directory can be spelled in several ways,
      // through ".." or a symbolic link.
      EXPECT_EQ(fs::canonical(chosen->directory), fs::canonical(root.path() / test.database));
      EXPECT_TRUE(chosen->testOnly);
    }
  }
}

TEST(Database, DatedByItsNewestFile) {
  TemporaryDirectory root;
  writeFile(root.path() / "a.ndb", "x");
  writeFile(root.path() / "b.hdb", "x");
  // tm counts months from 0 and years from 1900, so this is 29 February 2024. Noon keeps the day
  // the same even if mktime shifts the hour for summer time.
  std::tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 1;
  day.tm_mday = 29;
  day.tm_hour = 12;
  // The first entry is the access time, left as it is; the second is the modification time, here
  // 30 days earlier, 30 January.
  const timespec older[2] = {{0, UTIME_OMIT}, {std::mktime(&day) - 86400 * 30, 0}};
  const timespec newer[2] = {{0, UTIME_OMIT}, {std::mktime(&day), 0}};
  ::utimensat(AT_FDCWD, (root.path() / "a.ndb").c_str(), older, 0);
  ::utimensat(AT_FDCWD, (root.path() / "b.hdb").c_str(), newer, 0);
  EXPECT_EQ(databaseDate(root.path()), "29.02.2024");
  // A directory that does not exist gives an empty date, not an exception.
  EXPECT_EQ(databaseDate(root.path() / "fehlt"), "");

  // A signed database file counts by the build time in its header, not by
  // when it was written here: freshclam writes daily.cld anew each day, an
  // update or not.  Its header's day lies between its own time and the
  // other files'.
  std::tm built{};
  built.tm_year = 2024 - 1900;
  built.tm_mon = 1;
  built.tm_mday = 10;
  built.tm_hour = 12;
  const std::time_t built_time = std::mktime(&built);
  // The fields are separated by colons, and the build time in seconds is the last; spaces then
  // fill the header to its 512 bytes.
  std::string header = "ClamAV-VDB:10 Feb 2024 12-00 +0000:26000:100:90:" + std::string(32, '0') + ":x:korax:" +
                       std::to_string(built_time);
  header.resize(512, ' ');
  writeFile(root.path() / "daily.cld", header);
  ::utimensat(AT_FDCWD, (root.path() / "daily.cld").c_str(), newer, 0);
  ::utimensat(AT_FDCWD, (root.path() / "b.hdb").c_str(), older, 0);
  // Going by file times would give 29 February from daily.cld, and passing over that file would
  // give 30 January from the others; only its header gives the 10th.
  EXPECT_EQ(databaseBuildTime(root.path()), built_time);
  EXPECT_EQ(databaseDate(root.path()), "10.02.2024");
}

TEST(Database, AClamdsDatabaseIsDatedByItsVersion) {
  std::tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 11;
  day.tm_mday = 4;
  day.tm_hour = 8;
  day.tm_min = 23;
  day.tm_sec = 1;
  // Lets mktime work out whether summer time applies, as the version's text gives local time
  // without saying so.
  day.tm_isdst = -1;
  const std::time_t fourth = std::mktime(&day);
  struct VersionCase {
    std::string version;
    std::optional<std::time_t> built;
  };
  // The day may be padded with a space or a zero. Day 44 must be refused, since mktime by itself
  // would roll it over to 13 January 2027.
  const std::vector<VersionCase> cases = {
      {"ClamAV 1.4.6/27500/Fri Dec  4 08:23:01 2026", fourth},
      {"ClamAV 1.4.6/27500/Fri Dec 04 08:23:01 2026", fourth},
      {"ClamAV 1.4.6", std::nullopt},  // no signed database
      {"ClamAV 1.4.6/27500/", std::nullopt},
      {"ClamAV 1.4.6/27500/Fri Dez  4 08:23:01 2026", std::nullopt},
      {"ClamAV 1.4.6/27500/Fri Dec 44 08:23:01 2026", std::nullopt},
      {"ClamAV 1.4.6/27500/Fri Dec  4 08:23:01 99999999999", std::nullopt},
      {"ClamAV 1.4.6/27500/gestern", std::nullopt},
  };
  for (const VersionCase& test : cases) {
    SCOPED_TRACE(test.version);
    EXPECT_EQ(clamdDatabaseTime(test.version), test.built);
  }
}

TEST(Database, AnOldOneIsSaidWithItsAgeAndHowToRenewIt) {
  // The present is passed in as a fixed number, so the ages do not depend on the clock.
  const std::time_t now = 2'000'000'000;
  constexpr std::time_t day = 24 * 60 * 60;
  struct AgeCase {
    std::string name;
    std::time_t built;
    std::string server;
    std::string first;  // none for a database that is not old
  };
  // Seven days are 604800 seconds: that age is not yet old, 604801 is, and whole days are counted,
  // so it still reads 7.
  const std::vector<AgeCase> cases = {
      {"a day old", now - day, "", ""},
      {"seven days to the second", now - 7 * day, "", ""},
      {"a second more", now - 7 * day - 1, "", "Die Datenbank ist 7 Tage alt (Stand "},
      {"a month", now - 30 * day - 60, "", "Die Datenbank ist 30 Tage alt (Stand " + dayText(now - 30 * day - 60) + ")."},
      {"a server's", now - 30 * day, "/run/clamd.ctl", "Server /run/clamd.ctl: Die Datenbank ist 30 Tage alt"},
      {"from the future (a clock that is wrong)", now + 30 * day, "", ""},
  };
  for (const AgeCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<std::string> lines = oldDatabaseLines(test.built, now, test.server);
    if (test.first.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // Stops the test here on any other count, as both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with(test.first)) << lines[0];
    EXPECT_NE(lines[1].find("freshclam"), std::string::npos) << lines[1];
  }
}

}  // namespace
}  // namespace korax::scanner
