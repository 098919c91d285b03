#include "scanner/cache/verdict_cache.h"

#include "scanner/cache/cache_directory.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// A record met again is kept as used by this run when it was last used
// this long ago; a day is fine enough for the idle limit and the bound,
// and a second scan the same day writes nothing.
constexpr std::int64_t kRefreshSeconds = 24 * 3600;
// So many records a write transaction: its changed pages stay in memory
// until it commits.
constexpr std::size_t kBatch = 512;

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

VerdictCache::~VerdictCache() = default;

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
  std::vector<Change> batch;
  {
    const std::lock_guard lock(mutex_);
    // A store that cannot be written is not written again: what the run
    // learns from then on is dropped, not held.
    if (writeFailed_) return;
    pending_.insert(pending_.end(), changes);
    if (pending_.size() < kBatch) return;
    batch.swap(pending_);
    pending_.reserve(kBatch);
  }
  write(batch);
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

bool VerdictCache::write(const std::vector<Change>& changes) const {
  const std::lock_guard lock(writeMutex_);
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
  std::vector<Change> rest;
  {
    const std::lock_guard lock(mutex_);
    rest.swap(pending_);
  }
  bool news = !rest.empty() || (found_ && found_->damaged());
  {
    const std::lock_guard lock(writeMutex_);
    news = news || signaturesNew_;
  }
  if (news && !write(rest)) return false;
  const std::lock_guard lock(writeMutex_);
  if (writeFailed_) return false;
  if (!wrote_) return true;
  VerdictStore* const store = writableStore();
  if (store == nullptr) return false;
  if (store->sweep(now_, now_ - kMaxIdleSeconds, maxEntries_)) return true;
  // A sweep that met a damaged record leaves a new store behind.
  return store->damaged() && writableStore() != nullptr;
}

}  // namespace korax::scanner
