// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/cache/verdict_cache.h"

#include <algorithm>

#include "scanner/cache/cache_directory.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// A record met again is kept as used by this run when it was last used
// this long ago; a day is fine enough for the idle limit and the bound,
// and a second scan the same day writes nothing.
constexpr std::int64_t kRefreshSeconds = 24 * 3600;
// Records are written by a thread of the cache's own, so that no commit
// (and its wait for the disk) holds up the files being judged, and the
// pages of every transaction come from one thread's memory.  It writes
// once so many have gathered, at most kMostPerTransaction a transaction
// (its changed pages stay in memory until it commits: a few megabytes);
// past kMostWaiting the threads that add records wait for it.
constexpr std::size_t kBatch = 512;
constexpr std::size_t kMostPerTransaction = 2 * kBatch;
constexpr std::size_t kMostWaiting = 16 * kBatch;

std::unique_ptr<VerdictStore> openStore(const fs::path& directory, std::string_view key) {
  if (directory.empty() || !isOwnDirectory(directory)) return nullptr;
  return VerdictStore::open(directory, key);
}

}  // namespace

VerdictCache::VerdictCache(fs::path directory, std::string key, std::time_t now, std::size_t max_entries)
    : directory_(std::move(directory)),
      key_(std::move(key)),
      now_(now),
      maxEntries_(max_entries),
      found_(openStore(directory_, key_)) {
  if (found_) signatures_ = found_->signatures();
  pending_.reserve(kBatch);
}

VerdictCache::~VerdictCache() {
  {
    // What a run did not save is not written.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.clear();
  }
  batchReady_.notify_one();
  if (writer_.joinable()) writer_.join();
}

std::optional<VerdictCache::Known> VerdictCache::lookUp(const FileIdentity& identity) const {
  const std::optional<StateRecord> record = found_ ? found_->state(identity) : std::nullopt;
  if (!record) return std::nullopt;
  if (record->lastUsed + kRefreshSeconds < now_) queue({{Change::Kind::StateUsed, identity, {}, {}}});
  return record->known;
}

bool VerdictCache::knowsCleanContents(const ContentDigest& digest) const {
  const std::optional<ContentsRecord> record = found_ ? found_->contents(digest) : std::nullopt;
  if (!record) return false;
  if (record->lastUsed + kRefreshSeconds < now_) queue({{Change::Kind::ContentsUsed, {}, {}, digest}});
  return true;
}

void VerdictCache::recordClean(int descriptor, const FileIdentity& identity, bool program_contents,
                               const ContentDigest& digest) {
  record(descriptor, identity, {true, program_contents}, digest);
}

void VerdictCache::recordPassedOver(int descriptor, const FileIdentity& identity) {
  record(descriptor, identity, {false, false}, {});
}

void VerdictCache::record(int descriptor, const FileIdentity& identity, Known known, const ContentDigest& digest) {
  // An empty file costs nothing to judge.
  if (identity.size <= 0) return;
  bool by_identity = false;
  {
    const std::lock_guard lock(mutex_);
    // A file changed in the last second or two before the run began may be
    // written again within the same tick of the file system's clock, and so
    // without a new change time (a file system that keeps whole seconds
    // makes that tick a second): only older states stand for their contents.
    by_identity = identity.changed.seconds + 1 < now_ && fileSystems_.keepsChangeTimes(descriptor, identity.device);
  }
  const Change state{Change::Kind::State, identity, known, {}};
  const Change contents{Change::Kind::Contents, {}, {}, digest};
  if (known.clean && by_identity) queue({contents, state});
  else if (known.clean) queue({contents});
  else if (by_identity) queue({state});
}

void VerdictCache::queue(std::initializer_list<Change> changes) const {
  std::unique_lock lock(mutex_);
  if (!writer_.joinable() && !stopping_) writer_ = std::thread([this] { writeAsTheRunGoes(); });
  roomMade_.wait(lock, [this] { return pending_.size() < kMostWaiting || writeFailed_; });
  // A store that cannot be written is not written again: what the run
  // learns from then on is dropped, not held.
  if (writeFailed_ || stopping_) return;
  pending_.insert(pending_.end(), changes);
  if (pending_.size() >= kBatch) batchReady_.notify_one();
}

void VerdictCache::writeAsTheRunGoes() const {
  std::unique_lock lock(mutex_);
  while (true) {
    batchReady_.wait(lock, [this] { return stopping_ || pending_.size() >= kBatch; });
    if (pending_.empty()) return;
    // The order of a run's records does not matter: each keeps the verdict
    // and the later use, whichever comes first.
    const std::size_t taken = std::min(pending_.size(), kMostPerTransaction);
    const std::vector<Change> batch(pending_.end() - static_cast<std::ptrdiff_t>(taken), pending_.end());
    pending_.resize(pending_.size() - taken);
    lock.unlock();
    {
      const std::lock_guard write_lock(writeMutex_);
      writeLocked(batch);
    }
    lock.lock();
    if (writeFailed_) pending_.clear();
    roomMade_.notify_all();
  }
}

VerdictStore* VerdictCache::writableStore() const {
  if (found_ && !found_->damaged()) return found_.get();
  if (made_ && !made_->damaged()) return made_.get();
  made_.reset();
  // The cache's directory and the one above it (~/.cache), both private,
  // where they are missing.
  if (directory_.empty() || !makeOwnDirectory(directory_.parent_path()) || !makeOwnDirectory(directory_) ||
      !isOwnDirectory(directory_))
    return nullptr;
  made_ = VerdictStore::replace(directory_, key_, found_.get(), now_);
  return made_.get();
}

bool VerdictCache::writeLocked(const std::vector<Change>& changes) const {
  if (writeFailed_) return false;
  // A store that shows damage while it is written is replaced, and the
  // batch goes into the new one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    VerdictStore* const store = writableStore();
    if (store == nullptr) break;
    if (store->write(changes, now_, signaturesNew_ ? signatures_ : std::nullopt)) {
      signaturesNew_ = false;
      wrote_ = true;
      return true;
    }
    if (!store->damaged()) break;
  }
  writeFailed_ = true;
  return false;
}

void VerdictCache::setSignatures(unsigned count) {
  const std::lock_guard lock(writeMutex_);
  signaturesNew_ = signatures_ != count;
  signatures_ = count;
}

bool VerdictCache::save() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The writer puts all that is left into the store before it ends.
  batchReady_.notify_one();
  if (writer_.joinable()) writer_.join();
  const std::lock_guard write_lock(writeMutex_);
  if ((signaturesNew_ || (found_ && found_->damaged())) && !writeLocked({})) return false;
  if (writeFailed_) return false;
  if (!wrote_) return true;
  VerdictStore* const store = writableStore();
  if (store == nullptr) return false;
  if (store->sweep(now_, now_ - kMaxIdleSeconds, maxEntries_)) return true;
  // A sweep that met a damaged record leaves a new store behind.
  return store->damaged() && writableStore() != nullptr;
}

}  // namespace korax::scanner
