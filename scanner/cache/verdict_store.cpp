// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/cache/verdict_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <lmdb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/dos/descriptor.h"
#include "scanner/cache/cache_directory.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// This layout of tables and records; a store of another counts as empty.
constexpr std::uint64_t kFormat = 1;
constexpr std::size_t kFormatBytes = 4;
constexpr std::size_t kSignaturesBytes = 4;
constexpr std::size_t kSweptBytes = 8;
constexpr const char* kFormatName = "format";
constexpr const char* kKeyName = "key";
constexpr const char* kSignaturesName = "signatures";
constexpr const char* kSweptName = "swept";
// The map reserves address space only; the file grows as it fills.  Some
// 3 million states and as many digests take well under a gigabyte.
constexpr std::size_t kMapBytes = std::size_t{8} << 30;
// Runs at once, each with a reading per thread that looks something up.
constexpr unsigned kReaders = 1022;
// A write transaction holds its pages in memory until it commits: so many
// records at a time keep that to a few megabytes.
constexpr std::size_t kDeletionsPerTransaction = 1024;
constexpr std::int64_t kSweepSeconds = 24 * 3600;
// The pages of the map a run has read stay in its memory until they are
// let go: after each commit, and after so many records looked up (the
// kernel maps a file's pages some dozen kilobytes at a time) or passed by
// a sweep, which reads page after page.
constexpr std::uint64_t kReadsBetweenLettingGo = 64;
constexpr std::uint64_t kSweptBetweenLettingGo = 1 << 14;
// The old cache file, read and written whole, and what a run killed while
// writing it left; removed when a store is made.
constexpr std::string_view kOldFormatPrefix = "verdicts";

// Flags: one file, not a directory; read transactions not tied to threads,
// as the run's threads look things up; no read-ahead, as lookups go
// anywhere in the map; the data flushed at each commit, the meta page with
// the next (a crash of the system may undo the last commit, nothing more).
constexpr unsigned kEnvironmentFlags = MDB_NOSUBDIR | MDB_NOTLS | MDB_NORDAHEAD | MDB_NOMETASYNC;

// LMDB's file begins with two meta pages; what of them is checked, at its
// offsets in this build's layout (64-bit, little-endian: the machine's own).
constexpr std::uint32_t kMetaMagic = 0xBEEFC0DE;
constexpr std::uint32_t kDataVersion = 1;
constexpr std::uint16_t kMetaPageFlag = 0x08;
constexpr std::uint64_t kNoPage = ~std::uint64_t{0};
constexpr std::size_t kPageNumberAt = 0;
constexpr std::size_t kPageFlagsAt = 10;
constexpr std::size_t kMagicAt = 16;
constexpr std::size_t kVersionAt = 20;
constexpr std::size_t kPageSizeAt = 40;
constexpr std::size_t kFreeRootAt = 80;
constexpr std::size_t kMainRootAt = 128;
constexpr std::size_t kLastPageAt = 136;
constexpr std::size_t kMetaBytes = 152;

fs::path lockFileOf(const fs::path& file) { return file.string() + "-lock"; }

// Whether LMDB found a page it reached not to be what it should be.
bool damageIn(int result) { return result == MDB_CORRUPTED || result == MDB_PAGE_NOTFOUND; }

template <typename Number>
Number at(const unsigned char* page, std::size_t offset) {
  Number number;
  std::memcpy(&number, page + offset, sizeof number);
  return number;
}

// Whether `size` bytes of `descriptor` look like an LMDB file whose every
// page LMDB may touch lies inside it.
bool soundLmdbFile(int descriptor, std::uint64_t size) {
  const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  if (size < 2 * page_size || size % page_size != 0 || size > kMapBytes) return false;
  const std::uint64_t pages = size / page_size;
  for (std::uint64_t meta = 0; meta < 2; ++meta) {
    std::array<unsigned char, kMetaBytes> page{};
    if (::pread(descriptor, page.data(), page.size(), static_cast<off_t>(meta * page_size)) !=
        static_cast<ssize_t>(page.size()))
      return false;
    const auto last_page = at<std::uint64_t>(page.data(), kLastPageAt);
    const auto inside = [&](std::uint64_t root) { return root == kNoPage || (root >= 2 && root <= last_page); };
    if (at<std::uint64_t>(page.data(), kPageNumberAt) != meta ||
        (at<std::uint16_t>(page.data(), kPageFlagsAt) & kMetaPageFlag) == 0 ||
        at<std::uint32_t>(page.data(), kMagicAt) != kMetaMagic ||
        at<std::uint32_t>(page.data(), kVersionAt) != kDataVersion ||
        at<std::uint32_t>(page.data(), kPageSizeAt) != page_size || last_page >= pages ||
        !inside(at<std::uint64_t>(page.data(), kFreeRootAt)) || !inside(at<std::uint64_t>(page.data(), kMainRootAt)))
      return false;
  }
  return true;
}

// A file of this user's that no one else may read or write.
bool ownPrivateFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

std::string_view viewOf(const MDB_val& value) { return {static_cast<const char*>(value.mv_data), value.mv_size}; }
MDB_val valueOf(std::string_view bytes) { return {bytes.size(), const_cast<char*>(bytes.data())}; }

std::optional<std::string_view> numberRecord(MDB_txn* transaction, MDB_dbi numbers, std::string_view name) {
  MDB_val key = valueOf(name);
  MDB_val value;
  if (mdb_get(transaction, numbers, &key, &value) != 0) return std::nullopt;
  return viewOf(value);
}

bool putRecord(MDB_txn* transaction, MDB_dbi table, std::string_view key, std::string_view value) {
  MDB_val key_value = valueOf(key);
  MDB_val data = valueOf(value);
  return mdb_put(transaction, table, &key_value, &data, 0) == 0;
}

// A write transaction that is aborted unless committed.
class Writing {
 public:
  explicit Writing(MDB_env* environment) {
    if (mdb_txn_begin(environment, nullptr, 0, &transaction_) != 0) transaction_ = nullptr;
  }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;
  ~Writing() {
    if (transaction_ != nullptr) mdb_txn_abort(transaction_);
  }
  MDB_txn* get() const { return transaction_; }
  bool commit() { return mdb_txn_commit(std::exchange(transaction_, nullptr)) == 0; }

 private:
  MDB_txn* transaction_ = nullptr;
};

void removeOldFormat(const fs::path& directory) {
  if (DIR* listing = ::opendir(directory.c_str())) {
    while (const dirent* entry = ::readdir(listing))
      if (std::string_view(entry->d_name).starts_with(kOldFormatPrefix)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
    ::closedir(listing);
  }
}

}  // namespace

// A read transaction of the store, from those kept for reuse where one is
// idle.
class VerdictStore::Reading {
 public:
  explicit Reading(const VerdictStore& store) : store_(store) {
    {
      const std::lock_guard lock(store.readingsMutex_);
      if (!store.idleReadings_.empty()) {
        transaction_ = store.idleReadings_.back();
        store.idleReadings_.pop_back();
      }
    }
    if (transaction_ != nullptr && mdb_txn_renew(transaction_) != 0) {
      mdb_txn_abort(transaction_);
      transaction_ = nullptr;
    }
    if (transaction_ == nullptr && mdb_txn_begin(store.environment_, nullptr, MDB_RDONLY, &transaction_) != 0)
      transaction_ = nullptr;
  }
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading() {
    if (transaction_ == nullptr) return;
    mdb_txn_reset(transaction_);
    const std::lock_guard lock(store_.readingsMutex_);
    store_.idleReadings_.push_back(transaction_);
  }
  MDB_txn* get() const { return transaction_; }

 private:
  const VerdictStore& store_;
  MDB_txn* transaction_ = nullptr;
};

VerdictStore::~VerdictStore() {
  for (MDB_txn* transaction : idleReadings_) mdb_txn_abort(transaction);
  if (environment_ != nullptr) mdb_env_close(environment_);
}

std::unique_ptr<VerdictStore> VerdictStore::open(const fs::path& directory, std::string_view key) {
  const CacheDirectoryLock lock(directory, CacheDirectoryLock::Kind::Shared);
  if (!lock.held()) return nullptr;
  return openLocked(directory, key);
}

std::unique_ptr<VerdictStore> VerdictStore::replace(const fs::path& directory, std::string_view key,
                                                    const VerdictStore* held, std::int64_t now) {
  const CacheDirectoryLock lock(directory, CacheDirectoryLock::Kind::Exclusive);
  if (!lock.held()) return nullptr;
  struct stat status {};
  const fs::path file = directory / kFileName;
  const bool exists = ::lstat(file.c_str(), &status) == 0;
  const bool still_held = exists && held != nullptr && status.st_dev == held->device_ && status.st_ino == held->inode_;
  if (exists && !still_held)
    if (std::unique_ptr<VerdictStore> theirs = openLocked(directory, key)) return theirs;
  return createLocked(directory, key, now);
}

bool VerdictStore::openEnvironment(const fs::path& file) {
  if (mdb_env_create(&environment_) != 0) {
    environment_ = nullptr;
    return false;
  }
  int dead_readers = 0;
  int descriptor = -1;
  struct stat status {};
  if (mdb_env_set_maxdbs(environment_, 3) != 0 || mdb_env_set_maxreaders(environment_, kReaders) != 0 ||
      mdb_env_set_mapsize(environment_, kMapBytes) != 0 ||
      mdb_env_open(environment_, file.c_str(), kEnvironmentFlags, 0600) != 0 ||
      mdb_env_get_fd(environment_, &descriptor) != 0 || ::fstat(descriptor, &status) != 0 ||
      mdb_reader_check(environment_, &dead_readers) != 0)
    return false;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  return true;
}

void VerdictStore::findMap() {
  // LMDB does not say where it mapped the file; a record read from it lies
  // in the map, and the process's list of maps has the map around it.
  const Reading reading(*this);
  MDB_val key = valueOf(kFormatName);
  MDB_val value;
  if (reading.get() == nullptr || mdb_get(reading.get(), numbers_, &key, &value) != 0) return;
  const auto inside = reinterpret_cast<std::uintptr_t>(value.mv_data);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::string permissions;
    fields >> std::hex >> start >> dash >> end >> permissions;
    if (fields && start <= inside && inside < end && permissions.size() == 4 && permissions[3] == 's') {
      map_ = reinterpret_cast<void*>(start);
      mapBytes_ = end - start;
      return;
    }
  }
}

std::unique_ptr<VerdictStore> VerdictStore::openLocked(const fs::path& directory, std::string_view key) {
  const fs::path file = directory / kFileName;
  struct stat status {};
  {
    const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || !ownPrivateFile(status) ||
        !soundLmdbFile(descriptor.get(), static_cast<std::uint64_t>(status.st_size)))
      return nullptr;
  }
  // The lock table is shared memory of every run that opens the store.
  struct stat lock_status {};
  if (::lstat(lockFileOf(file).c_str(), &lock_status) == 0 && !ownPrivateFile(lock_status)) return nullptr;

  std::unique_ptr<VerdictStore> store(new VerdictStore);
  // LMDB opens the file by its name again: it must be the one checked.
  if (!store->openEnvironment(file) || store->device_ != status.st_dev || store->inode_ != status.st_ino)
    return nullptr;
  MDB_txn* transaction = nullptr;
  if (mdb_txn_begin(store->environment_, nullptr, MDB_RDONLY, &transaction) != 0) return nullptr;
  unsigned numbers_flags = ~0u;
  unsigned states_flags = ~0u;
  unsigned contents_flags = ~0u;
  const bool tables = mdb_dbi_open(transaction, "numbers", 0, &store->numbers_) == 0 &&
                      mdb_dbi_open(transaction, "states", 0, &store->states_) == 0 &&
                      mdb_dbi_open(transaction, "contents", 0, &store->contents_) == 0 &&
                      mdb_dbi_flags(transaction, store->numbers_, &numbers_flags) == 0 &&
                      mdb_dbi_flags(transaction, store->states_, &states_flags) == 0 &&
                      mdb_dbi_flags(transaction, store->contents_, &contents_flags) == 0 &&
                      (numbers_flags | states_flags | contents_flags) == 0;
  const auto number = [&](const char* name, std::size_t bytes) -> std::optional<std::uint64_t> {
    const std::optional<std::string_view> record = numberRecord(transaction, store->numbers_, name);
    return record ? decodeNumberRecord(*record, bytes) : std::nullopt;
  };
  const bool ours = tables && number(kFormatName, kFormatBytes) == kFormat &&
                    numberRecord(transaction, store->numbers_, kKeyName) == key;
  if (ours) {
    if (const std::optional<std::uint64_t> signatures = number(kSignaturesName, kSignaturesBytes))
      store->signatures_ = static_cast<unsigned>(*signatures);
    store->swept_ = static_cast<std::int64_t>(number(kSweptName, kSweptBytes).value_or(0));
  }
  // The tables' handles stay with the environment once this commits.
  if (mdb_txn_commit(transaction) != 0 || !ours) return nullptr;
  store->findMap();
  return store;
}

std::unique_ptr<VerdictStore> VerdictStore::createLocked(const fs::path& directory, std::string_view key,
                                                         std::int64_t now) {
  const fs::path file = directory / kFileName;
  struct stat status {};
  if (::lstat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return nullptr;
  // The old file and its lock table go together: a run that opens the new
  // file must not meet the readers of the old one.
  for (const fs::path& old : {lockFileOf(file), file})
    if (::unlink(old.c_str()) != 0 && errno != ENOENT) return nullptr;
  removeOldFormat(directory);

  std::unique_ptr<VerdictStore> store(new VerdictStore);
  if (!store->openEnvironment(file)) return nullptr;
  Writing writing(store->environment_);
  MDB_txn* const transaction = writing.get();
  if (transaction == nullptr || mdb_dbi_open(transaction, "numbers", MDB_CREATE, &store->numbers_) != 0 ||
      mdb_dbi_open(transaction, "states", MDB_CREATE, &store->states_) != 0 ||
      mdb_dbi_open(transaction, "contents", MDB_CREATE, &store->contents_) != 0 ||
      !putRecord(transaction, store->numbers_, kFormatName, numberRecordOf(kFormat, kFormatBytes)) ||
      !putRecord(transaction, store->numbers_, kKeyName, key) ||
      !putRecord(transaction, store->numbers_, kSweptName, numberRecordOf(static_cast<std::uint64_t>(now), kSweptBytes)))
    return nullptr;
  // A new store has nothing to sweep for a day.
  store->swept_ = now;
  if (!writing.commit()) return nullptr;
  store->findMap();
  return store;
}

std::optional<StateRecord> VerdictStore::state(const FileIdentity& identity) const {
  if (damaged_) return std::nullopt;
  const Reading reading(*this);
  if (reading.get() == nullptr) return std::nullopt;
  letGoNowAndThen();
  const std::string key = stateKeyOf(identity);
  MDB_val key_value = valueOf(key);
  MDB_val value;
  const int result = mdb_get(reading.get(), states_, &key_value, &value);
  if (damageIn(result)) damaged_ = true;
  if (result != 0) return std::nullopt;
  std::optional<StateRecord> record = decodeStateRecord(key, viewOf(value));
  if (!record) damaged_ = true;
  return record;
}

std::optional<ContentsRecord> VerdictStore::contents(const ContentDigest& digest) const {
  if (damaged_) return std::nullopt;
  const Reading reading(*this);
  if (reading.get() == nullptr) return std::nullopt;
  letGoNowAndThen();
  const std::string key = contentsKeyOf(digest);
  MDB_val key_value = valueOf(key);
  MDB_val value;
  const int result = mdb_get(reading.get(), contents_, &key_value, &value);
  if (damageIn(result)) damaged_ = true;
  if (result != 0) return std::nullopt;
  std::optional<ContentsRecord> record = decodeContentsRecord(key, viewOf(value));
  if (!record) damaged_ = true;
  return record;
}

bool VerdictStore::write(const std::vector<Change>& changes, std::int64_t now, std::optional<unsigned> signatures) {
  if (damaged_) return false;
  Writing writing(environment_);
  MDB_txn* const transaction = writing.get();
  if (transaction == nullptr) return false;
  // What the table holds for `key` now; false where that does not decode.
  const auto current = [&](MDB_dbi table, const std::string& key, auto decode, auto& record) {
    MDB_val key_value = valueOf(key);
    MDB_val value;
    const int result = mdb_get(transaction, table, &key_value, &value);
    if (result == MDB_NOTFOUND) return true;
    if (damageIn(result)) damaged_ = true;
    if (result == 0) record = decode(key, viewOf(value));
    if (result == 0 && !record) damaged_ = true;
    return result == 0 && record.has_value();
  };
  for (const Change& change : changes) {
    letGoNowAndThen();
    bool written = true;
    switch (change.kind) {
      case Change::Kind::State:
      case Change::Kind::StateUsed: {
        const std::string key = stateKeyOf(change.identity);
        std::optional<StateRecord> known;
        if (!current(states_, key, decodeStateRecord, known)) return false;
        if (change.kind == Change::Kind::StateUsed) {
          if (known && known->lastUsed < now) written = putRecord(transaction, states_, key, stateValueOf(known->known, now));
        } else {
          const bool verdict_stays = known && known->known.clean && !change.known.clean;
          written = putRecord(transaction, states_, key, stateValueOf(verdict_stays ? known->known : change.known, now));
        }
        break;
      }
      case Change::Kind::Contents:
      case Change::Kind::ContentsUsed: {
        const std::string key = contentsKeyOf(change.digest);
        std::optional<ContentsRecord> known;
        if (!current(contents_, key, decodeContentsRecord, known)) return false;
        if (change.kind == Change::Kind::Contents || (known && known->lastUsed < now))
          written = putRecord(transaction, contents_, key, contentsValueOf(now));
        break;
      }
    }
    if (!written) return false;
  }
  if (signatures && !putRecord(transaction, numbers_, kSignaturesName, numberRecordOf(*signatures, kSignaturesBytes)))
    return false;
  if (!writing.commit()) return false;
  letGoOfReadPages();
  return true;
}

void VerdictStore::letGoOfReadPages() const {
  // The map is LMDB's read-only view of the file: a page let go is read
  // again from the page cache when it is next needed, the same bytes.
  if (map_ != nullptr) ::madvise(map_, mapBytes_, MADV_DONTNEED);
}

void VerdictStore::letGoNowAndThen() const {
  if (++reads_ % kReadsBetweenLettingGo == 0) letGoOfReadPages();
}

std::optional<std::int64_t> VerdictStore::lastUsedOf(Table table, std::string_view key, std::string_view value) {
  std::optional<std::int64_t> last_used;
  if (table == Table::States) {
    if (const std::optional<StateRecord> record = decodeStateRecord(key, value)) last_used = record->lastUsed;
  } else if (const std::optional<ContentsRecord> record = decodeContentsRecord(key, value)) {
    last_used = record->lastUsed;
  }
  if (!last_used) damaged_ = true;
  return last_used;
}

bool VerdictStore::recordsOver(std::size_t max_entries) const {
  const Reading reading(*this);
  if (reading.get() == nullptr) return false;
  for (const MDB_dbi table : {states_, contents_}) {
    MDB_stat status{};
    if (mdb_stat(reading.get(), table, &status) == 0 && status.ms_entries > max_entries) return true;
  }
  return false;
}

bool VerdictStore::sweep(std::int64_t now, std::int64_t idle_before, std::size_t max_entries) {
  if (damaged_) return false;
  if (now - swept_ < kSweepSeconds && !recordsOver(max_entries)) return true;
  if (!sweepTable(Table::States, idle_before, max_entries) || !sweepTable(Table::Contents, idle_before, max_entries))
    return false;
  Writing writing(environment_);
  if (writing.get() == nullptr ||
      !putRecord(writing.get(), numbers_, kSweptName, numberRecordOf(static_cast<std::uint64_t>(now), kSweptBytes)) ||
      !writing.commit())
    return false;
  swept_ = now;
  return true;
}

bool VerdictStore::sweepTable(Table table, std::int64_t idle_before, std::size_t max_entries) {
  // How many records were last used when: as many times as runs wrote in
  // the last two months, a short list however many records there are.
  std::map<std::int64_t, std::size_t> uses;
  {
    const Reading reading(*this);
    MDB_cursor* cursor = nullptr;
    if (reading.get() == nullptr || mdb_cursor_open(reading.get(), dbiOf(table), &cursor) != 0) return false;
    MDB_val key;
    MDB_val value;
    int result = mdb_cursor_get(cursor, &key, &value, MDB_FIRST);
    for (std::uint64_t passed = 1; result == 0; result = mdb_cursor_get(cursor, &key, &value, MDB_NEXT), ++passed) {
      const std::optional<std::int64_t> last_used = lastUsedOf(table, viewOf(key), viewOf(value));
      if (!last_used) break;
      ++uses[*last_used];
      if (passed % kSweptBetweenLettingGo == 0) letGoOfReadPages();
    }
    mdb_cursor_close(cursor);
    if (damageIn(result)) damaged_ = true;
    if (result != MDB_NOTFOUND) return false;
  }
  // The records used before `kept_from` go, and the first `also_at_bound`
  // (in key order) of those used at it.
  std::size_t kept = 0;
  for (auto it = uses.lower_bound(idle_before); it != uses.end(); ++it) kept += it->second;
  std::size_t to_drop = kept > max_entries ? kept - (max_entries - max_entries / 16) : 0;
  std::int64_t kept_from = idle_before;
  std::size_t also_at_bound = 0;
  for (auto it = uses.lower_bound(idle_before); to_drop > 0 && it != uses.end(); ++it) {
    kept_from = it->first;
    also_at_bound = std::min(to_drop, it->second);
    to_drop -= also_at_bound;
    if (also_at_bound == it->second) {
      kept_from = it->first + 1;
      also_at_bound = 0;
    }
  }
  if (uses.empty() || (uses.begin()->first >= kept_from && also_at_bound == 0)) return true;

  // Deleted a few hundred at a time: each write transaction holds the
  // pages it changes in memory.
  std::string resume;
  for (bool done = false; !done;) {
    Writing writing(environment_);
    MDB_cursor* cursor = nullptr;
    if (writing.get() == nullptr || mdb_cursor_open(writing.get(), dbiOf(table), &cursor) != 0) return false;
    MDB_val key = valueOf(resume);
    MDB_val value;
    int result = mdb_cursor_get(cursor, &key, &value, resume.empty() ? MDB_FIRST : MDB_SET_RANGE);
    std::size_t deleted = 0;
    for (std::uint64_t passed = 1; result == 0 && deleted < kDeletionsPerTransaction; ++passed) {
      if (passed % kSweptBetweenLettingGo == 0) letGoOfReadPages();
      const std::optional<std::int64_t> last_used = lastUsedOf(table, viewOf(key), viewOf(value));
      if (!last_used) break;
      const bool drop = *last_used < kept_from || (*last_used == kept_from && also_at_bound > 0);
      if (drop && *last_used == kept_from) --also_at_bound;
      if (drop && mdb_cursor_del(cursor, 0) != 0) break;
      deleted += drop ? 1 : 0;
      // After a deletion the cursor stands on the next record already.
      result = mdb_cursor_get(cursor, &key, &value, MDB_NEXT);
    }
    if (damageIn(result)) damaged_ = true;
    if (result == 0 && deleted == kDeletionsPerTransaction) resume.assign(viewOf(key));
    else if (result != MDB_NOTFOUND) return false;
    done = result == MDB_NOTFOUND;
    mdb_cursor_close(cursor);
    if (!writing.commit()) return false;
    letGoOfReadPages();
  }
  return true;
}

}  // namespace korax::scanner
