#include "scanner/cache/verdict_cache.h"

#include <algorithm>

#include "scanner/cache/cache_directory.h"
#include "scanner/cache/verdict_merge.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// A run that only used what the cache knew writes the file anew when an
// entry it used was last used this long ago, to keep its time.
constexpr std::int64_t kRefreshSeconds = 24 * 3600;

}  // namespace

VerdictCache::VerdictCache(fs::path directory, std::string key, std::time_t now, std::size_t max_entries)
    : directory_(std::move(directory)), key_(std::move(key)), now_(now), maxEntries_(max_entries) {
  if (std::optional<Contents> contents = read()) {
    signatures_ = contents->signatures;
    loaded_ = std::move(contents->entries);
  }
  used_ = std::make_unique<std::atomic<bool>[]>(loaded_.size());
  for (std::size_t index = 0; index < loaded_.size(); ++index)
    if (loaded_[index].known.clean) cleanByDigest_.push_back(static_cast<std::uint32_t>(index));
  std::sort(cleanByDigest_.begin(), cleanByDigest_.end(),
            [this](std::uint32_t left, std::uint32_t right) { return loaded_[left].digest < loaded_[right].digest; });
}

std::optional<VerdictCache::Contents> VerdictCache::read() const {
  if (directory_.empty() || !isOwnDirectory(directory_)) return std::nullopt;
  return readVerdictFile(directory_ / kFileName, key_, kMaxEntries);
}

std::optional<VerdictCache::Known> VerdictCache::lookUp(const FileIdentity& identity) const {
  const auto found = std::lower_bound(loaded_.begin(), loaded_.end(), identity,
                                      [](const Entry& entry, const FileIdentity& wanted) { return entry.identity < wanted; });
  if (found == loaded_.end() || found->identity != identity || !found->byIdentity) return std::nullopt;
  used_[static_cast<std::size_t>(found - loaded_.begin())].store(true, std::memory_order_relaxed);
  return found->known;
}

bool VerdictCache::knowsCleanContents(const ContentDigest& digest) const {
  const auto found = std::lower_bound(
      cleanByDigest_.begin(), cleanByDigest_.end(), digest,
      [this](std::uint32_t index, const ContentDigest& wanted) { return loaded_[index].digest < wanted; });
  if (found == cleanByDigest_.end() || loaded_[*found].digest != digest) return false;
  used_[*found].store(true, std::memory_order_relaxed);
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
  const std::lock_guard lock(mutex_);
  // A file changed in the last second or two before the run began may be
  // written again within the same tick of the file system's clock, and so
  // without a new change time (a file system that keeps whole seconds
  // makes that tick a second): only older states stand for their contents.
  const bool by_identity =
      identity.changed.seconds + 1 < now_ && fileSystems_.keepsChangeTimes(descriptor, identity.device);
  if (!known.clean && !by_identity) return;
  added_.push_back({identity, known, by_identity, digest, now_});
}

void VerdictCache::setSignatures(unsigned count) {
  signaturesNew_ = signatures_ != count;
  signatures_ = count;
}

VerdictCache::Contents VerdictCache::merged(std::optional<Contents> theirs) const {
  Contents contents;
  contents.signatures = signatures_ ? signatures_ : theirs ? theirs->signatures : std::nullopt;
  std::vector<Entry>& all = contents.entries;
  all.reserve(loaded_.size() + added_.size() + (theirs ? theirs->entries.size() : 0));
  for (std::size_t index = 0; index < loaded_.size(); ++index)
    all.push_back({loaded_[index].identity, loaded_[index].known, loaded_[index].byIdentity, loaded_[index].digest,
                   used_[index].load() ? now_ : loaded_[index].lastUsed});
  {
    const std::lock_guard lock(mutex_);
    all.insert(all.end(), added_.begin(), added_.end());
  }
  if (theirs) all.insert(all.end(), theirs->entries.begin(), theirs->entries.end());
  mergeVerdicts(all, now_ - kMaxIdleSeconds, maxEntries_);
  return contents;
}

bool VerdictCache::save() {
  bool news = signaturesNew_;
  {
    const std::lock_guard lock(mutex_);
    news = news || !added_.empty();
  }
  for (std::size_t index = 0; !news && index < loaded_.size(); ++index)
    news = used_[index].load() && loaded_[index].lastUsed < now_ - kRefreshSeconds;
  if (!news) return true;
  if (directory_.empty()) return false;
  // The cache's directory and the one above it (~/.cache), both private,
  // where they are missing.
  if (!makeOwnDirectory(directory_.parent_path()) || !makeOwnDirectory(directory_) || !isOwnDirectory(directory_))
    return false;

  // Another run may save at the same time: under the lock the file is read
  // again and what it holds now is merged in.  Without the lock the file is
  // still replaced only whole.
  const CacheDirectoryLock lock(directory_, std::string(kFileName) + ".");
  return writeVerdictFile(directory_ / kFileName, key_, merged(read()));
}

}  // namespace korax::scanner
