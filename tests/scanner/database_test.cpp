#include "scanner/database.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFile;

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
  EXPECT_FALSE(holdsSignatures(root.path()));
}

TEST(Database, OwnTestDatabaseBesideOrBelowTheProgram) {
  if (holdsSignatures(systemDatabaseDirectory())) GTEST_SKIP() << "the system has a database of its own";
  struct PlaceCase {
    std::string name;
    fs::path database;  // relative to the root; empty: none
  };
  for (const PlaceCase& test : {PlaceCase{"build tree", "bin/database"},
                                PlaceCase{"installed", "share/korax/database"}, PlaceCase{"none", ""}}) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory root;
    fs::create_directories(root.path() / "bin");
    if (!test.database.empty()) writeFile(root.path() / test.database / "korax-test.ndb", "x");
    const auto chosen = chooseDatabase(std::nullopt, root.path() / "bin");
    if (test.database.empty()) {
      EXPECT_FALSE(chosen.has_value());
    } else {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(fs::canonical(chosen->directory), fs::canonical(root.path() / test.database));
      EXPECT_TRUE(chosen->testOnly);
    }
  }
}

TEST(Database, DatedByItsNewestFile) {
  TemporaryDirectory root;
  writeFile(root.path() / "a.ndb", "x");
  writeFile(root.path() / "b.hdb", "x");
  std::tm day{};
  day.tm_year = 2024 - 1900;
  day.tm_mon = 1;
  day.tm_mday = 29;
  day.tm_hour = 12;
  const timespec older[2] = {{0, UTIME_OMIT}, {std::mktime(&day) - 86400 * 30, 0}};
  const timespec newer[2] = {{0, UTIME_OMIT}, {std::mktime(&day), 0}};
  ::utimensat(AT_FDCWD, (root.path() / "a.ndb").c_str(), older, 0);
  ::utimensat(AT_FDCWD, (root.path() / "b.hdb").c_str(), newer, 0);
  EXPECT_EQ(databaseDate(root.path()), "29.02.2024");
  EXPECT_EQ(databaseDate(root.path() / "fehlt"), "");
}

}  // namespace
}  // namespace korax::scanner
