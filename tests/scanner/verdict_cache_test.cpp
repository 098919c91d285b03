// SPDX-License-Identifier: GPL-2.0-or-later
// The verdict cache on its own: which file states it knows, what a damaged
// or foreign store counts for, its bound, runs writing at once, a run
// killed while writing and a full disk.
#include "scanner/cache/verdict_cache.h"

#include <fcntl.h>
#include <lmdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// Gives each test a real file with its identity and a cache directory that does not exist yet.
// keep() and known() each open a cache of their own, as separate runs would, so what known()
// reports must have gone through the store on disk. Most files in these tests are only identities
// made by other(), with no file behind them.
class VerdictCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(file(), "MZ sauber");
    // Stays open until TearDown() and is passed with made-up identities too; children made by
    // fork() inherit it.
    descriptor_ = ::open(file().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    ASSERT_EQ(::fstat(descriptor_, &status), 0);
    // Taken from the open descriptor and not from the path, so it describes the very file that the
    // descriptor holds.
    identity_ = identityOf(status);
  }
  void TearDown() override { ::close(descriptor_); }

  fs::path directory() const { return root_.path() / "korax"; }
  fs::path storeFile() const { return directory() / VerdictStore::kFileName; }
  // LMDB names its lock file this way when the store is opened as a single file without a
  // directory of its own.
  fs::path lockTable() const { return storeFile().string() + "-lock"; }
  fs::path file() const { return root_.path() / "PROGRAMM.EXE"; }
  // The start of a run some seconds after the file was written.
  std::time_t later(std::int64_t seconds = 10) const { return identity_.changed.seconds + seconds; }
  // The digest of what each file held: another for each inode.
  static ContentDigest contentsOf(const FileIdentity& identity) {
    // Hashes the inode number and not any file's bytes, so identities from other() get different
    // digests without files to read.
    return *digestOf(&identity.inode, sizeof identity.inode);
  }
  // Another file on the same file system.
  FileIdentity other(ino_t step) const {
    // Only the inode differs; device, size and times remain those of the real file. other(0) would
    // be identity_ itself, so the tests count from 1.
    FileIdentity identity = identity_;
    identity.inode += step;
    return identity;
  }

  // One whole run: opens the cache with `now` as its start, records the identities as clean for
  // their contents, and returns what save() says. The cache is gone when it returns.
  bool keep(const std::vector<FileIdentity>& identities, std::time_t now,
            std::size_t bound = VerdictCache::kMaxEntries) {
    VerdictCache cache(directory(), "Schlüssel", now, bound);
    for (const FileIdentity& identity : identities)
      cache.recordClean(descriptor_, identity, true, contentsOf(identity));
    return cache.save();
  }
  // Asks through a new cache that is never saved, so the answer comes from the store and not from
  // an earlier object's memory.
  bool known(const FileIdentity& identity, std::time_t now, const std::string& key = "Schlüssel") const {
    return VerdictCache(directory(), key, now).knowsClean(identity);
  }

  TemporaryDirectory root_;
  int descriptor_ = -1;
  FileIdentity identity_;
};

// Keeps one state and looks it up again with a single thing changed each time. The nanoseconds
// count as much as the seconds, and another key makes the unchanged file unknown.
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
    // A copy for each case, so that exactly one field differs from what was kept.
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
    // The block ends the writing run before the lookups below open caches of their own.
    VerdictCache cache(directory(), "Schlüssel", later());
    cache.recordClean(descriptor_, identity_, true, judged);
    // No digest is given for a file passed over, so what it holds must stay unknown; the fourth
    // case asks for just that.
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

// Has one or two runs record something about the same file and looks at what is left. A later run
// may raise what is known, from passed over to clean, but a passing over must not take a verdict
// away.
TEST_F(VerdictCacheTest, WhatARunLearntOfAFileIsKeptAndAVerdictOutweighsAPassingOver) {
  using Known = VerdictCache::Known;
  enum class Learnt { Nothing, CleanByItsContents, CleanByItsName, PassedOver };
  // One run that records a single thing and saves. The ASSERT inside leaves only this lambda, not
  // the test.
  const auto learn = [this](Learnt learnt, std::time_t now) {
    VerdictCache cache(directory(), "Schlüssel", now);
    // The third argument comes back as programContents: true here, where the contents made the
    // file one to judge, and false in the next line, where its name did.
    if (learnt == Learnt::CleanByItsContents) cache.recordClean(descriptor_, identity_, true, contentsOf(identity_));
    if (learnt == Learnt::CleanByItsName) cache.recordClean(descriptor_, identity_, false, contentsOf(identity_));
    if (learnt == Learnt::PassedOver) cache.recordPassedOver(descriptor_, identity_);
    ASSERT_TRUE(cache.save());
  };
  const struct {
    const char* what;
    Learnt first, second;  // of two runs, one after the other
    // What lookUp() must return. A file passed over has an entry as well, with clean false, which
    // is not the same as having none.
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
    // Each case starts without a store, or the verdict of the case before would outweigh its
    // passing over.
    fs::remove_all(directory());
    learn(test.first, later());
    if (test.second != Learnt::Nothing) learn(test.second, later(20));
    const std::optional<Known> known = VerdictCache(directory(), "Schlüssel", later(30)).lookUp(identity_);
    // Must hold before the two lines below dereference the result.
    ASSERT_EQ(known.has_value(), test.known.has_value());
    EXPECT_EQ(known->clean, test.known->clean);
    EXPECT_EQ(known->programContents, test.known->programContents);
    // For a file passed over lookUp() finds an entry, yet knowsClean() must say no.
    EXPECT_EQ(VerdictCache(directory(), "Schlüssel", later(30)).knowsClean(identity_), test.known->clean);
  }
}

// The border lies at two seconds: a state changed 0 or 1 second before the run starts is not kept,
// one changed 2 seconds before is. The digest of the contents is kept in all three cases. An empty
// file is kept in neither way, though its change lies 10 seconds back.
TEST_F(VerdictCacheTest, OnlyStatesOlderThanTheRunAreKept) {
  writeFile(root_.path() / "LEER.COM", "");
  struct stat empty {};
  // A real empty file, so its identity has size 0 along with times of its own.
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
    // The start of the run is reckoned from the file's own time of change and not from the clock,
    // so the test need not wait for seconds to pass.
    const std::time_t run = test.identity.changed.seconds + test.runAfter;
    // save() must succeed even where nothing is worth keeping, as with the empty file.
    ASSERT_TRUE(keep({test.identity}, run));
    EXPECT_EQ(known(test.identity, run), test.stateKept) << test.what;
    EXPECT_EQ(VerdictCache(directory(), "Schlüssel", run).knowsCleanContents(contentsOf(test.identity)),
              test.contentsKept)
        << test.what;
  }
}

// Puts `value` as the record of `key` into the table `table` of the store
// `file`, past the cache, as a program of another make might.
void putRaw(const fs::path& file, const char* table, const std::string& key, const std::string& value) {
  MDB_env* environment = nullptr;
  ASSERT_EQ(mdb_env_create(&environment), 0);
  // Has to come before mdb_env_open(); without it LMDB refuses to open named tables.
  mdb_env_set_maxdbs(environment, 3);
  // MDB_NOSUBDIR makes the path the store file itself and not a directory that holds one.
  ASSERT_EQ(mdb_env_open(environment, file.c_str(), MDB_NOSUBDIR, 0600), 0);
  MDB_txn* transaction = nullptr;
  ASSERT_EQ(mdb_txn_begin(environment, nullptr, 0, &transaction), 0);
  MDB_dbi dbi = 0;
  // Without MDB_CREATE, so a table name the store does not have fails here and is not quietly
  // made.
  ASSERT_EQ(mdb_dbi_open(transaction, table, 0, &dbi), 0);
  // MDB_val has no const form; mdb_put() only reads through these pointers.
  MDB_val key_value{key.size(), const_cast<char*>(key.data())};
  MDB_val data{value.size(), const_cast<char*>(value.data())};
  // Without flags a record already there under the key is overwritten, which the case with the
  // wrong size needs.
  ASSERT_EQ(mdb_put(transaction, dbi, &key_value, &data, 0), 0);
  ASSERT_EQ(mdb_txn_commit(transaction), 0);
  // Closed before the test opens a cache on the file again, as LMDB does not allow one process to
  // have the same store open twice.
  mdb_env_close(environment);
}

// Each case makes a good store, damages it and expects that nothing in it is known any more. The
// next run that keeps something must then either put a good store in its place or report failure
// from save(), as `replaced` says. The cases cover damaged bytes, a foreign format or key, and
// owners, modes and file types that the cache must not accept.
TEST_F(VerdictCacheTest, ADamagedOrForeignStoreCountsForNothingAndIsReplaced) {
  // The store's bytes, changed by `damage`, in a new file of this user's
  // alone.
  const auto rewrite = [this](const std::function<void(std::string&)>& damage) {
    std::string contents = readFile(storeFile());
    damage(contents);
    // Removed first, so that the changed bytes land in a new file and not in the old one under its
    // old identity.
    fs::remove(storeFile());
    writeFile(storeFile(), contents);
    // A new file gets its mode from the umask. Were it readable by others, the store would be
    // turned down for that and the damage would go untested.
    fs::permissions(storeFile(), fs::perms::owner_read | fs::perms::owner_write);
  };
  // LMDB lays a new store out in pages of the system's size, with its two meta pages first; the
  // offsets in the cases below count on that.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool replaced;  // by the next run that keeps something
    // For cases that give files to another user, which only root may do.
    bool rootOnly = false;
  };
  const std::vector<Case> cases = {
      {"garbage of the same size",
       [&] {
         // The fixed seed gives the same garbage in each run, so a failure can be repeated.
         rewrite([](std::string& text) {
           std::mt19937 random(7);
           for (char& byte : text) byte = static_cast<char>(random());
         });
       },
       true},
      {"cut in half", [&] { rewrite([](std::string& text) { text.resize(text.size() / 2); }); }, true},
      {"cut to its meta pages", [&] { rewrite([&](std::string& text) { text.resize(2 * page); }); }, true},
      {"empty", [&] { rewrite([](std::string& text) { text.clear(); }); }, true},
      {"last byte missing", [&] { rewrite([](std::string& text) { text.pop_back(); }); }, true},
      {"a byte more", [&] { rewrite([](std::string& text) { text += '\0'; }); }, true},
      {"no LMDB magic", [&] { rewrite([&](std::string& text) { 
           // The LMDB magic follows the 16 bytes of the page header on a 64-bit system. It is
           // changed in both meta pages, so neither of them is left intact.
           text[16] ^= 1;
           text[page + 16] ^= 1;
          }); }, true},
      {"a meta page naming pages beyond the end",
       [&] { rewrite([&](std::string& text) { text[page + 136 + 3] = 1; }); }, true},
      {"its tables' pages zeroed",
       [&] { rewrite([&](std::string& text) { std::fill(text.begin() + static_cast<std::ptrdiff_t>(2 * page), text.end(), '\0'); }); },
       true},
      {"the page of its states zeroed",
       [&] {
         rewrite([&](std::string& text) {
           // LMDB stores the bytes of a key as they are, so searching the file for them leads to
           // the page that holds the record.
           const std::size_t at = text.find(stateKeyOf(identity_));
           ASSERT_NE(at, std::string::npos);
           // at / page * page rounds down to the start of the page: with pages of 4096 and the key
           // at 9000 it is 8192. Only this page is zeroed, so the damage shows up no sooner than
           // when the states are read.
           std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at / page * page), page, '\0');
         });
       },
       true},
      {"the old cache file's format in its place",
       [&] { rewrite([](std::string& text) { text = "KORAXVC\n" + std::string(100, '\0'); }); }, true},
      {"a record of the wrong size",
       [&] { putRaw(storeFile(), "states", stateKeyOf(identity_), std::string("\x03", 1)); }, true},
      {"another key's",
       [&] {
         // Makes a sound store from scratch for another key; only the key speaks against it.
         fs::remove_all(directory());
         VerdictCache other_key(directory(), "Anderer Schlüssel", later());
         other_key.recordClean(descriptor_, identity_, true, contentsOf(identity_));
         ASSERT_TRUE(other_key.save());
       },
       true},
      {"readable by others", [&] { fs::permissions(storeFile(), fs::perms::others_read, fs::perm_options::add); }, true},
      {"its lock table readable by others",
       [&] { fs::permissions(lockTable(), fs::perms::others_read, fs::perm_options::add); }, true},
      {"a link to a good one",
       [&] {
         // The file behind the link is good and has the right owner and mode, so the link alone
         // must be the reason to refuse it.
         fs::rename(storeFile(), root_.path() / "gut");
         fs::create_symlink(root_.path() / "gut", storeFile());
       },
       true},
      {"another user's", [&] { ASSERT_EQ(::chown(storeFile().c_str(), 65534, 65534), 0); }, true, true},
      {"a directory in its place",
       [&] {
         // The cache must leave a directory alone even where its store belongs, so save() fails
         // and nothing is replaced.
         fs::remove(storeFile());
         fs::create_directory(storeFile());
       },
       false},
      {"a directory others may write into",
       [&] { fs::permissions(directory(), fs::perms::others_write, fs::perm_options::add); }, false},
      {"in another user's directory",
       [&] {
         // Now the cache would have to make its directory inside one that belongs to somebody
         // else. Root could write there, so the refusal has to come from the cache itself.
         fs::remove_all(directory());
         ASSERT_EQ(::chown(root_.path().c_str(), 65534, 65534), 0);
       },
       false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Skipped before anything is set up, so a case left out has no effect on the next.
    if (test.rootOnly && ::geteuid() != 0) continue;
    // Undoes the change of owner that a case may have made; without it the good store could not be
    // made below.
    ASSERT_EQ(::chown(root_.path().c_str(), ::geteuid(), ::getegid()), 0);
    fs::remove_all(directory());
    // The file that the case with the link moved aside lies outside directory() and has to be
    // removed separately.
    fs::remove_all(root_.path() / "gut");
    ASSERT_TRUE(keep({identity_}, later()));
    // Shows that the store was good before the damage; otherwise the "not known" below would prove
    // nothing.
    ASSERT_TRUE(known(identity_, later()));
    test.damage();
    EXPECT_FALSE(known(identity_, later()));
    // Where the store cannot be replaced, save() must say so and not claim success.
    EXPECT_EQ(keep({identity_}, later()), test.replaced);
    EXPECT_EQ(known(identity_, later()), test.replaced);
    if (test.replaced) {
      // The new store serves only the key it was made with; what the other key's store held is
      // gone.
      EXPECT_FALSE(known(identity_, later(), "Anderer Schlüssel"));
      // Exactly read and write for the owner, also where the damage was a wider mode.
      EXPECT_EQ(fs::status(storeFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
  }
  // For the last case, after which no further round of the loop restores the owner.
  EXPECT_EQ(::chown(root_.path().c_str(), ::geteuid(), ::getegid()), 0);
}

// The cache file of before, read and written whole, is of no use to the
// store: the run that makes the store removes it and what a run killed
// while writing it left.
TEST_F(VerdictCacheTest, TheOldCacheFileGoesWhenTheStoreIsMade) {
  fs::create_directories(directory());
  writeFile(directory() / "verdicts", "KORAXVC\n" + std::string(100, '\0'));
  // A leftover with a suffix behind the old name has to go too, not only the file itself.
  writeFile(directory() / "verdicts.a1B2c3", "KORAXVC\n");
  ASSERT_TRUE(keep({identity_}, later()));
  EXPECT_TRUE(known(identity_, later()));
  EXPECT_FALSE(fs::exists(directory() / "verdicts"));
  EXPECT_FALSE(fs::exists(directory() / "verdicts.a1B2c3"));
}

// Uses a bound of 2 to see which entries go when there are too many, first for states, then for
// contents, and last lets everything old pass the idle limit. `first`, `again` and the later
// starts are only numbers given to the cache, so the days between them cost no time.
TEST_F(VerdictCacheTest, TheEntriesUsedLongestAgoGoFirst) {
  const std::time_t first = later();
  ASSERT_TRUE(keep({other(1), other(2), other(3)}, first));
  // A run days later meets one of them again and judges one more file.
  const std::time_t again = first + 3 * 24 * 3600;
  {
    VerdictCache cache(directory(), "Schlüssel", again, 2);
    // A successful lookup counts as a use. It lifts 2 above 1 and 3, which are otherwise as old;
    // together with the new 4 it fills the bound, and 1 and 3 go.
    EXPECT_TRUE(cache.knowsClean(other(2)));
    cache.recordClean(descriptor_, other(4), true, contentsOf(other(4)));
    ASSERT_TRUE(cache.save());
  }
  for (const auto& [inode, kept] : {std::pair{1, false}, {2, true}, {3, false}, {4, true}})
    EXPECT_EQ(known(other(static_cast<ino_t>(inode)), again), kept) << inode;
  // Of contents the same: those met again stay.
  ASSERT_TRUE(keep({other(5), other(6)}, again));
  {
    VerdictCache cache(directory(), "Schlüssel", again + 3 * 24 * 3600, 2);
    // The same for digests: of 4, 5 and 6 only 5 is met again, so it stays beside the new 7.
    EXPECT_TRUE(cache.knowsCleanContents(contentsOf(other(5))));
    cache.recordClean(descriptor_, other(7), true, contentsOf(other(7)));
    ASSERT_TRUE(cache.save());
  }
  for (const auto& [inode, kept] : {std::pair{4, false}, {5, true}, {6, false}, {7, true}})
    EXPECT_EQ(VerdictCache(directory(), "Schlüssel", again + 3 * 24 * 3600)
                  .knowsCleanContents(contentsOf(other(static_cast<ino_t>(inode)))),
              kept)
        << inode;
  // Entries no run has met for long are dropped.
  const std::time_t much_later = again + 3 * 24 * 3600 + VerdictCache::kMaxIdleSeconds + 1;
  // Saved with the usual large bound, so what disappears here goes for its age and not for its
  // number.
  ASSERT_TRUE(keep({other(8)}, much_later));
  for (const auto& [inode, kept] : {std::pair{2, false}, {4, false}, {8, true}})
    EXPECT_EQ(known(other(static_cast<ino_t>(inode)), much_later), kept) << inode;
  // Last used at again plus three days, so at much_later it has been idle for exactly one second
  // more than allowed.
  EXPECT_FALSE(VerdictCache(directory(), "Schlüssel", much_later).knowsCleanContents(contentsOf(other(7))));
}

// Runs of their own (processes), each recording more than a batch while
// the others write: each keeps all it learnt, and the store serves them
// all.
TEST_F(VerdictCacheTest, RunsWritingAtOnceLoseNothing) {
  // Six runs of 3000 files make 18000 states and as many digests.
  constexpr int kRuns = 6;
  constexpr int kFilesEach = 3000;
  // Gives each run a range of its own: run 0 has the steps 1 to 3000, run 1 has 3001 to 6000. As
  // no two runs share a file, a missing one was lost and not overwritten.
  const auto file_of = [this](int run, int index) { return other(static_cast<ino_t>(1 + run * kFilesEach + index)); };
  // Serves as a starting gate: nothing is ever written to it, the children only wait for its end.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int run = 0; run < kRuns; ++run) {
    const pid_t child = ::fork();
    // The child leaves through _exit(), so it neither runs the rest of the tests nor destroys its
    // copy of root_, which would delete the directory the others are using.
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      // read() returns 0 only when the last copy of the writing end is closed. Each child closes
      // its own and the parent closes its copy after the last fork, so they all start together;
      // any other result is an error.
      if (::read(start[0], &go, 1) != 0) ::_exit(2);
      // Opened only after the fork, as an LMDB environment must not be carried from one process
      // into another.
      VerdictCache cache(directory(), "Schlüssel", later());
      for (int index = 0; index < kFilesEach; ++index)
        cache.recordClean(descriptor_, file_of(run, index), true, contentsOf(file_of(run, index)));
      ::_exit(cache.save() ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);  // all of them at once
  // All the children have to be done before the store is read; a child that failed to save exits
  // with 1 and shows here.
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const VerdictCache after(directory(), "Schlüssel", later());
  for (int run = 0; run < kRuns; ++run)
    for (int index = 0; index < kFilesEach; ++index) {
      // Stops at the first file missing, where an EXPECT could print thousands of lines.
      ASSERT_TRUE(after.knowsClean(file_of(run, index))) << run << " " << index;
      ASSERT_TRUE(after.knowsCleanContents(contentsOf(file_of(run, index)))) << run << " " << index;
    }
}

// A run killed while it writes leaves the store as its last commit left
// it: what was kept before is still known, and the next run writes on.
TEST_F(VerdictCacheTest, ARunKilledWhileWritingLeavesAStoreTheNextRunUses) {
  const struct {
    const char* what;
    // Must not return: the first case kills itself, the second loops until the parent kills it.
    std::function<void()> run;  // in a child, which dies in it
    int killAfterMilliseconds;  // or dies by itself (0)
    bool committedNothing;
  } cases[] = {
      {"holding the store's write lock, pages written and not committed",
       [this] {
         MDB_env* environment = nullptr;
         mdb_env_create(&environment);
         mdb_env_set_maxdbs(environment, 3);
         if (mdb_env_open(environment, storeFile().c_str(), MDB_NOSUBDIR, 0600) != 0) ::_exit(3);
         MDB_txn* transaction = nullptr;
         MDB_dbi states = 0;
         // A write transaction holds the store's only write lock until it is committed or aborted,
         // and here the process dies before either.
         if (mdb_txn_begin(environment, nullptr, 0, &transaction) != 0 ||
             mdb_dbi_open(transaction, "states", 0, &states) != 0)
           ::_exit(3);
         for (int index = 0; index < 200'000; ++index) {
           const std::string key = stateKeyOf(other(static_cast<ino_t>(100 + index)));
           // Key and value are made just as the cache makes them, so only the missing commit can
           // keep these records from being known later.
           const std::string value = stateValueOf({true, true}, later());
           MDB_val key_value{key.size(), const_cast<char*>(key.data())};
           MDB_val data{value.size(), const_cast<char*>(value.data())};
           if (mdb_put(transaction, states, &key_value, &data, 0) != 0) ::_exit(3);
         }
         ::raise(SIGKILL);
       },
       0, true},
      {"in the middle of its batches",
       [this] {
         // Runs without end, with 5000 new identities in each round: round 0 has the steps 100 to
         // 5099, round 1 starts at 5100.
         for (ino_t round = 0;; ++round) {
           VerdictCache cache(directory(), "Schlüssel", later());
           for (ino_t index = 0; index < 5000; ++index)
             cache.recordClean(descriptor_, other(100 + round * 5000 + index), true,
                               contentsOf(other(100 + round * 5000 + index)));
           // The result does not matter: the kill may fall before, during or after any save.
           cache.save();
         }
       },
       300, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(directory());
    // Committed before the child starts, so these two must outlast its death.
    ASSERT_TRUE(keep({identity_, other(1)}, later()));
    const pid_t child = ::fork();
    if (child == 0) {
      test.run();
      ::_exit(0);
    }
    if (test.killAfterMilliseconds > 0) {
      // Leaves the child time to get into its rounds. Where exactly the signal hits is open, so
      // the checks below hold for any moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(test.killAfterMilliseconds));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that ended by itself, through an error or by returning from run(), did not test a
    // kill and fails here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(known(identity_, later()));
    EXPECT_TRUE(known(other(1), later()));
    // Step 100 is the first that both children write. Only the first child is certain not to have
    // committed it.
    if (test.committedNothing) {
      EXPECT_FALSE(known(other(100), later()));
    }
    // The dead child may have held the write lock, so this also shows that the next run gets it
    // and does not wait for ever.
    ASSERT_TRUE(keep({other(2)}, later()));
    EXPECT_TRUE(known(other(2), later()));
    EXPECT_TRUE(known(identity_, later()));
  }
}

// Lets a run fail to write and compares the store with its bytes from before. The failing run is a
// child of its own, because the limit on file sizes would otherwise hold for the test program too.
TEST_F(VerdictCacheTest, AFullDiskCostsTheNewEntriesAndLeavesTheStoreAsItWas) {
  ASSERT_TRUE(keep({other(1)}, later()));
  const std::string before = readFile(storeFile());
  const pid_t child = ::fork();
  // Going past the limit raises SIGXFSZ, which ends a process by default. Ignored, the write fails
  // with an error instead, and the cache has to deal with that.
  if (child == 0) {
    // No room for more than a few bytes: writing fails as on a full disk.
    const rlimit room{64, 64};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &room);
    // Opened with the limit already in force, so opening has to cope with it as well as save().
    VerdictCache cache(directory(), "Schlüssel", later());
    cache.recordClean(descriptor_, other(2), true, contentsOf(other(2)));
    ::_exit(cache.save() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 1 means that save() returned false; a crash, a signal or a claimed success would
  // all fail here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // Stricter than a lookup: the failed run may not have changed a single byte.
  EXPECT_EQ(readFile(storeFile()), before);
  EXPECT_TRUE(known(other(1), later()));
  EXPECT_FALSE(known(other(2), later()));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory())) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"lock", "verdict-store", "verdict-store-lock"}))
      << "nothing half written is left";
}

}  // namespace
}  // namespace korax::scanner
