// The verdict cache on its own: which file states it knows, what a damaged
// or foreign cache file counts for, its bound, runs saving at once and a
// full disk.
#include "scanner/cache/verdict_cache.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <thread>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

class VerdictCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(file(), "MZ sauber");
    descriptor_ = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    ASSERT_EQ(::fstat(descriptor_, &status), 0);
    identity_ = identityOf(status);
  }
  void TearDown() override { ::close(descriptor_); }

  fs::path directory() const { return root_.path() / "korax"; }
  fs::path cacheFile() const { return directory() / VerdictCache::kFileName; }
  fs::path file() const { return root_.path() / "PROGRAMM.EXE"; }
  // The start of a run some seconds after the file was written.
  std::time_t later(std::int64_t seconds = 10) const { return identity_.changed.seconds + seconds; }
  // The digest of what each file held: another for each inode.
  static ContentDigest contentsOf(const FileIdentity& identity) {
    return *digestOf(&identity.inode, sizeof identity.inode);
  }
  // Another file on the same file system.
  FileIdentity other(ino_t step) const {
    FileIdentity identity = identity_;
    identity.inode += step;
    return identity;
  }

  bool keep(const std::vector<FileIdentity>& identities, std::time_t now,
            std::size_t bound = VerdictCache::kMaxEntries) {
    VerdictCache cache(directory(), "Schlüssel", now, bound);
    for (const FileIdentity& identity : identities)
      cache.recordClean(descriptor_, identity, true, contentsOf(identity));
    return cache.save();
  }
  bool known(const FileIdentity& identity, std::time_t now, const std::string& key = "Schlüssel") const {
    return VerdictCache(directory(), key, now).knowsClean(identity);
  }

  TemporaryDirectory root_;
  int descriptor_ = -1;
  FileIdentity identity_;
};

TEST_F(VerdictCacheTest, AFileIsKnownOnlyInTheVeryStateItWasJudgedInAndUnderTheSameKey) {
  ASSERT_TRUE(keep({identity_}, later()));
  struct Case {
    const char* what;
    std::function<void(FileIdentity&)> change;
    std::string key;
    bool known;
  };
  const std::vector<Case> cases = {
      {"as it was", [](FileIdentity&) {}, "Schlüssel", true},
      {"another key", [](FileIdentity&) {}, "Schlüssel2", false},
      {"size", [](FileIdentity& identity) { ++identity.size; }, "Schlüssel", false},
      {"modified, nanoseconds", [](FileIdentity& identity) { ++identity.modified.nanoseconds; }, "Schlüssel", false},
      {"changed, nanoseconds", [](FileIdentity& identity) { ++identity.changed.nanoseconds; }, "Schlüssel", false},
      {"changed, seconds", [](FileIdentity& identity) { ++identity.changed.seconds; }, "Schlüssel", false},
      {"device", [](FileIdentity& identity) { ++identity.device; }, "Schlüssel", false},
      {"inode", [](FileIdentity& identity) { ++identity.inode; }, "Schlüssel", false},
  };
  for (const Case& test : cases) {
    FileIdentity identity = identity_;
    test.change(identity);
    EXPECT_EQ(known(identity, later(20), test.key), test.known) << test.what;
  }
}

// Without /FAST a file is clean unjudged only for what it holds: the
// digest of contents judged clean, under the same key, in any file.
TEST_F(VerdictCacheTest, ContentsAreKnownCleanByTheDigestOfWhatWasJudgedWhateverFileHoldsThem) {
  const ContentDigest judged = contentsOf(identity_);
  {
    VerdictCache cache(directory(), "Schlüssel", later());
    cache.recordClean(descriptor_, identity_, true, judged);
    cache.recordPassedOver(descriptor_, other(1));
    ASSERT_TRUE(cache.save());
  }
  const struct {
    const char* what;
    ContentDigest digest;
    std::string key;
    bool known;
  } cases[] = {
      {"what was judged", judged, "Schlüssel", true},
      {"what was judged, under another key", judged, "Schlüssel2", false},
      {"other contents", contentsOf(other(2)), "Schlüssel", false},
      {"the contents of a file passed over", contentsOf(other(1)), "Schlüssel", false},
      {"no contents at all", ContentDigest{}, "Schlüssel", false},
  };
  for (const auto& test : cases)
    EXPECT_EQ(VerdictCache(directory(), test.key, later(20)).knowsCleanContents(test.digest), test.known) << test.what;
}

TEST_F(VerdictCacheTest, WhatARunLearntOfAFileIsKeptAndAVerdictOutweighsAPassingOver) {
  using Known = VerdictCache::Known;
  enum class Learnt { Nothing, CleanByItsContents, CleanByItsName, PassedOver };
  const auto learn = [this](Learnt learnt, std::time_t now) {
    VerdictCache cache(directory(), "Schlüssel", now);
    if (learnt == Learnt::CleanByItsContents) cache.recordClean(descriptor_, identity_, true, contentsOf(identity_));
    if (learnt == Learnt::CleanByItsName) cache.recordClean(descriptor_, identity_, false, contentsOf(identity_));
    if (learnt == Learnt::PassedOver) cache.recordPassedOver(descriptor_, identity_);
    ASSERT_TRUE(cache.save());
  };
  const struct {
    const char* what;
    Learnt first, second;  // of two runs, one after the other
    std::optional<Known> known;
  } cases[] = {
      {"clean for its contents", Learnt::CleanByItsContents, Learnt::Nothing, Known{true, true}},
      {"clean for its name", Learnt::CleanByItsName, Learnt::Nothing, Known{true, false}},
      {"passed over", Learnt::PassedOver, Learnt::Nothing, Known{false, false}},
      {"passed over, then judged clean under another name", Learnt::PassedOver, Learnt::CleanByItsName,
       Known{true, false}},
      {"judged clean, then passed over under another name", Learnt::CleanByItsName, Learnt::PassedOver,
       Known{true, false}},
      {"passed over, then judged clean with /ALL", Learnt::PassedOver, Learnt::CleanByItsContents, Known{true, true}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(directory());
    learn(test.first, later());
    if (test.second != Learnt::Nothing) learn(test.second, later(20));
    const std::optional<Known> known = VerdictCache(directory(), "Schlüssel", later(30)).lookUp(identity_);
    ASSERT_EQ(known.has_value(), test.known.has_value());
    EXPECT_EQ(known->clean, test.known->clean);
    EXPECT_EQ(known->programContents, test.known->programContents);
    EXPECT_EQ(VerdictCache(directory(), "Schlüssel", later(30)).knowsClean(identity_), test.known->clean);
  }
}

TEST_F(VerdictCacheTest, OnlyStatesOlderThanTheRunAreKept) {
  writeFile(root_.path() / "LEER.COM", "");
  struct stat empty {};
  ASSERT_EQ(::stat((root_.path() / "LEER.COM").c_str(), &empty), 0);
  // A state may change again within its tick unseen; the contents judged
  // are what they are.
  const struct {
    const char* what;
    FileIdentity identity;
    std::int64_t runAfter;  // seconds after the change
    bool stateKept;
    bool contentsKept;
  } cases[] = {
      {"changed in the same second", identity_, 0, false, true},
      {"changed a second before", identity_, 1, false, true},
      {"changed two seconds before", identity_, 2, true, true},
      {"empty", identityOf(empty), 10, false, false},
  };
  for (const auto& test : cases) {
    fs::remove_all(directory());
    const std::time_t run = test.identity.changed.seconds + test.runAfter;
    ASSERT_TRUE(keep({test.identity}, run));
    EXPECT_EQ(known(test.identity, run), test.stateKept) << test.what;
    EXPECT_EQ(VerdictCache(directory(), "Schlüssel", run).knowsCleanContents(contentsOf(test.identity)),
              test.contentsKept)
        << test.what;
  }
}

TEST_F(VerdictCacheTest, ADamagedOrForeignCacheFileCountsForNothingAndIsReplacedWhole) {
  const auto rewrite = [this](const std::function<void(std::string&)>& damage) {
    std::string contents = readFile(cacheFile());
    damage(contents);
    fs::remove(cacheFile());
    writeFile(cacheFile(), contents);
    fs::permissions(cacheFile(), fs::perms::owner_read | fs::perms::owner_write);
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool replaced;  // by the next run that keeps something
    bool rootOnly = false;
  };
  const std::vector<Case> cases = {
      {"cut in half", [&] { rewrite([](std::string& text) { text.resize(text.size() / 2); }); }, true},
      {"empty", [&] { rewrite([](std::string& text) { text.clear(); }); }, true},
      {"last byte missing", [&] { rewrite([](std::string& text) { text.pop_back(); }); }, true},
      {"a byte more", [&] { rewrite([](std::string& text) { text += '\0'; }); }, true},
      {"another format", [&] { rewrite([](std::string& text) { ++text[8]; }); }, true},
      {"a bit of an entry", [&] { rewrite([](std::string& text) { text[text.size() - 20] ^= 1; }); }, true},
      {"readable by others", [&] { fs::permissions(cacheFile(), fs::perms::others_read, fs::perm_options::add); }, true},
      {"a link to a good one",
       [&] {
         fs::rename(cacheFile(), root_.path() / "gut");
         fs::create_symlink(root_.path() / "gut", cacheFile());
       },
       true},
      {"another user's", [&] { ASSERT_EQ(::chown(cacheFile().c_str(), 65534, 65534), 0); }, true, true},
      {"a directory in its place",
       [&] {
         fs::remove(cacheFile());
         fs::create_directory(cacheFile());
       },
       false},
      {"a directory others may write into",
       [&] { fs::permissions(directory(), fs::perms::others_write, fs::perm_options::add); }, false},
      {"in another user's directory",
       [&] {
         fs::remove_all(directory());
         ASSERT_EQ(::chown(root_.path().c_str(), 65534, 65534), 0);
       },
       false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    if (test.rootOnly && ::geteuid() != 0) continue;
    ASSERT_EQ(::chown(root_.path().c_str(), ::geteuid(), ::getegid()), 0);
    fs::remove_all(directory());
    fs::remove_all(root_.path() / "gut");
    ASSERT_TRUE(keep({identity_}, later()));
    ASSERT_TRUE(known(identity_, later()));
    test.damage();
    EXPECT_FALSE(known(identity_, later()));
    EXPECT_EQ(keep({identity_}, later()), test.replaced);
    EXPECT_EQ(known(identity_, later()), test.replaced);
  }
  EXPECT_EQ(::chown(root_.path().c_str(), ::geteuid(), ::getegid()), 0);
}

TEST_F(VerdictCacheTest, TheEntriesUsedLongestAgoGoFirst) {
  const std::time_t first = later();
  ASSERT_TRUE(keep({other(1), other(2), other(3)}, first));
  {
    // A later run meets one of them again and judges one more file.
    VerdictCache cache(directory(), "Schlüssel", first + 100, 2);
    EXPECT_TRUE(cache.knowsClean(other(2)));
    cache.recordClean(descriptor_, other(4), true, contentsOf(other(4)));
    ASSERT_TRUE(cache.save());
  }
  for (const auto& [inode, kept] : {std::pair{1, false}, {2, true}, {3, false}, {4, true}})
    EXPECT_EQ(known(other(static_cast<ino_t>(inode)), first + 100), kept) << inode;
  // Entries no run has met for long are dropped.
  const std::time_t much_later = first + 100 + VerdictCache::kMaxIdleSeconds + 1;
  ASSERT_TRUE(keep({other(5)}, much_later));
  for (const auto& [inode, kept] : {std::pair{2, false}, {4, false}, {5, true}})
    EXPECT_EQ(known(other(static_cast<ino_t>(inode)), much_later), kept) << inode;
}

TEST_F(VerdictCacheTest, RunsSavingAtOnceLoseNothing) {
  constexpr int kRuns = 8;
  std::vector<std::unique_ptr<VerdictCache>> runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.push_back(std::make_unique<VerdictCache>(directory(), "Schlüssel", later()));
    runs.back()->recordClean(descriptor_, other(static_cast<ino_t>(run + 1)), true,
                             contentsOf(other(static_cast<ino_t>(run + 1))));
  }
  std::vector<std::thread> threads;
  for (auto& run : runs) threads.emplace_back([&run] { EXPECT_TRUE(run->save()); });
  for (std::thread& thread : threads) thread.join();
  const VerdictCache after(directory(), "Schlüssel", later());
  for (int run = 0; run < kRuns; ++run) EXPECT_TRUE(after.knowsClean(other(static_cast<ino_t>(run + 1)))) << run;
  EXPECT_EQ(after.entries(), static_cast<std::size_t>(kRuns));
}

TEST_F(VerdictCacheTest, AFullDiskCostsTheNewEntriesAndLeavesTheOldFile) {
  ASSERT_TRUE(keep({other(1)}, later()));
  const std::string before = readFile(cacheFile());
  const pid_t child = ::fork();
  if (child == 0) {
    // No room for more than a few bytes: writing fails as on a full disk.
    const rlimit room{64, 64};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &room);
    VerdictCache cache(directory(), "Schlüssel", later());
    cache.recordClean(descriptor_, other(2), true, contentsOf(other(2)));
    ::_exit(cache.save() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(readFile(cacheFile()), before);
  EXPECT_TRUE(known(other(1), later()));
  EXPECT_FALSE(known(other(2), later()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lock", "verdicts"})) << "nothing half written is left";
}

}  // namespace
}  // namespace korax::scanner
