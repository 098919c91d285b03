// SPDX-License-Identifier: GPL-2.0-or-later
// The key of the verdict cache: what a database holds, not the names, sizes
// and times of its files, decides whether earlier verdicts still hold.
#include "scanner/cache/verdict_key.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFile;

// Rewrites a file with other bytes of the same size and sets its times
// back: only its change time, which no one can set, tells.
void rewriteUnseen(const fs::path& file, const std::string& contents) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_EQ(contents.size(), static_cast<std::size_t>(before.st_size));
  writeFile(file, contents);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(VerdictKey, TheOwnEnginesDatabaseCountsByWhatItsFilesHold) {
  const std::string signature = "KORAX.Test.A:0:*:4142434445464748\n";
  struct Case {
    const char* what;
    bool databaseIsFile;  // /DATABASE names the signature file itself
    std::function<void(const fs::path& directory)> change;
    bool sameKey;
  };
  const std::vector<Case> cases = {
      {"nothing", false, [](const fs::path&) {}, true},
      {"the same bytes written again", false,
       [&](const fs::path& directory) { rewriteUnseen(directory / "a.ndb", signature); }, true},
      {"a signature changed in place, its times set back", false,
       [](const fs::path& directory) { rewriteUnseen(directory / "a.ndb", "KORAX.Test.A:0:*:4142434445464749\n"); },
       false},
      {"a file added", false, [](const fs::path& directory) { writeFile(directory / "b.hdb", ""); }, false},
      {"a directory by a signature file's name", false,
       [](const fs::path& directory) { fs::create_directory(directory / "c.ndb"); }, false},
      {"the one file named, changed in place", true,
       [](const fs::path& directory) { rewriteUnseen(directory / "a.ndb", "KORAX.Test.A:0:*:4142434445464749\n"); },
       false},
      {"the one file named, a signature added", true,
       [&](const fs::path& directory) { writeFile(directory / "a.ndb", signature + signature); }, false},
      {"the one file named, another file beside it", true,
       [](const fs::path& directory) { writeFile(directory / "b.hdb", ""); }, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const TemporaryDirectory root;
    const fs::path directory = root.path() / "database";
    writeFile(directory / "a.ndb", signature);
    const fs::path database = test.databaseIsFile ? directory / "a.ndb" : directory;
    const std::optional<std::string> before = ownEngineJudge(database);
    ASSERT_TRUE(before.has_value());
    test.change(directory);
    const std::optional<std::string> after = ownEngineJudge(database);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after == *before, test.sameKey) << *before << "\n" << *after;
  }
}

TEST(VerdictKey, TheSystemsClamdCountsByItsAnswerAndTheDatabaseItReads) {
  const TemporaryDirectory root;
  const fs::path directory = root.path() / "database";
  writeFile(directory / "a.ndb", "KORAX.Test.A:0:*:4142434445464748\n");
  const std::string greeting = "ClamAV 1.4.6/27500/Tue Dec 24 08:23:01 2026";
  const std::optional<std::string> judge = systemClamdJudge(greeting, directory);
  ASSERT_TRUE(judge.has_value());
  EXPECT_NE(systemClamdJudge("ClamAV 1.4.6/27501/Wed Dec 25 08:23:01 2026", directory), judge);
  rewriteUnseen(directory / "a.ndb", "KORAX.Test.A:0:*:4142434445464749\n");
  EXPECT_NE(systemClamdJudge(greeting, directory), judge);
  // A database scan cannot read says nothing of what the server loaded.
  EXPECT_FALSE(systemClamdJudge(greeting, root.path() / "fehlt").has_value());
  EXPECT_FALSE(systemClamdJudge(greeting, directory / "a.ndb").has_value());
}

}  // namespace
}  // namespace korax::scanner
