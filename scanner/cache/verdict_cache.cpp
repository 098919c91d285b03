#include "scanner/cache/verdict_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/dos/descriptor.h"
#include "scanner/report/report.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "KORAXVC\n";
// Format 2 kept no digests: such a file counts as empty and is replaced.
constexpr std::uint32_t kFormat = 3;
constexpr std::size_t kLargestKey = 1 << 20;
constexpr std::size_t kEntrySize = 6 * 8 + 3 * 4 + std::tuple_size_v<ContentDigest>;
constexpr std::int64_t kRefreshSeconds = 24 * 3600;
constexpr const char* kLockName = "lock";
// The bits of an entry's kind: judged clean; its contents make it one to
// judge without /ALL (a file passed over has neither); its state stands
// for its contents (a file passed over is kept only so).
constexpr std::uint64_t kClean = 2;
constexpr std::uint64_t kProgramContents = 1;
constexpr std::uint64_t kByIdentity = 4;

// File systems whose change time the kernel sets on every write and change
// of times, to the nanosecond.  Elsewhere (FAT keeps the creation time in
// its place, a network file system the server's clock) a file may change
// behind an unchanged state, and only its digest is kept.
constexpr std::uint32_t kTrustedFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0x794C7630,  // overlayfs (containers)
};

void putNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int index = 0; index < bytes; ++index) out += static_cast<char>((value >> (8 * index)) & 0xFF);
}

// Reads little-endian numbers from a buffer whose size was checked before.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint64_t number(int bytes) {
    std::uint64_t value = 0;
    for (int index = 0; index < bytes; ++index)
      value |= std::uint64_t{static_cast<unsigned char>(data_[at_ + static_cast<std::size_t>(index)])} << (8 * index);
    at_ += static_cast<std::size_t>(bytes);
    return value;
  }
  std::int64_t signedNumber() { return static_cast<std::int64_t>(number(8)); }
  std::string_view text(std::size_t size) {
    const std::string_view part = data_.substr(at_, size);
    at_ += size;
    return part;
  }
  std::size_t left() const { return data_.size() - at_; }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

// A check sum over the whole file, eight bytes at a step: damage of any
// kind shows, at the speed the file is read.
std::uint64_t checksum(std::string_view data) {
  std::uint64_t sum = 0x9E3779B97F4A7C15ull ^ data.size();
  for (std::size_t at = 0; at < data.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data.data() + at, std::min<std::size_t>(8, data.size() - at));
    sum = (sum ^ word) * 0xFF51AFD7ED558CCDull;
    sum ^= sum >> 32;
  }
  return sum;
}

// A directory of this user's that no one else may write into.
bool ownDirectory(const fs::path& directory) {
  struct stat status {};
  return ::lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 022) == 0;
}

// A directory of this user's, made where it is missing inside another of
// this user's: a run as root with another user's home directory in its
// environment leaves nothing of root's there.
bool makeOwnDirectory(const fs::path& directory) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) {
    struct stat above {};
    if (::lstat(directory.parent_path().c_str(), &above) != 0 || !S_ISDIR(above.st_mode) ||
        above.st_uid != ::geteuid())
      return false;
    // Another run may make it at the same moment.
    if ((::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) || ::lstat(directory.c_str(), &status) != 0)
      return false;
  }
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

}  // namespace

fs::path VerdictCache::defaultDirectory() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
    return fs::path(cache) / "korax";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return fs::path(home) / ".cache" / "korax";
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return fs::path(found->pw_dir) / ".cache" / "korax";
  return {};
}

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
  if (directory_.empty() || !ownDirectory(directory_)) return std::nullopt;
  const Descriptor descriptor(::open((directory_ / kFileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!descriptor.valid()) return std::nullopt;
  struct stat status {};
  const std::size_t largest = kMagic.size() + 8 + kLargestKey + 16 + kMaxEntries * kEntrySize + 8;
  std::string data;
  const bool own = ::fstat(descriptor.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                   (status.st_mode & 077) == 0 && static_cast<std::uint64_t>(status.st_size) <= largest;
  if (own) {
    data.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t got = ::read(descriptor.get(), data.data() + done, data.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    data.resize(done);
  }
  if (!own || data.size() < kMagic.size() + 8 + 16 + 8) return std::nullopt;

  const std::string_view body(data.data(), data.size() - 8);
  Reader trailer(std::string_view(data).substr(body.size()));
  if (trailer.number(8) != checksum(body)) return std::nullopt;
  Reader reader(body);
  if (reader.text(kMagic.size()) != kMagic || reader.number(4) != kFormat) return std::nullopt;
  const std::uint64_t key_size = reader.number(4);
  if (key_size > reader.left() || reader.text(key_size) != key_) return std::nullopt;
  if (reader.left() < 16) return std::nullopt;
  Contents contents;
  if (const std::uint64_t signatures = reader.number(8); signatures > 0 && signatures <= 0xFFFFFFFFu)
    contents.signatures = static_cast<unsigned>(signatures);
  const std::uint64_t count = reader.number(8);
  if (count > kMaxEntries || reader.left() != count * kEntrySize) return std::nullopt;
  contents.entries.resize(count);
  for (Entry& entry : contents.entries) {
    FileIdentity& identity = entry.identity;
    identity.device = static_cast<dev_t>(reader.number(8));
    identity.inode = static_cast<ino_t>(reader.number(8));
    identity.size = reader.signedNumber();
    identity.modified.seconds = reader.signedNumber();
    identity.changed.seconds = reader.signedNumber();
    identity.modified.nanoseconds = static_cast<std::int64_t>(reader.number(4));
    identity.changed.nanoseconds = static_cast<std::int64_t>(reader.number(4));
    const std::uint64_t kind = reader.number(4);
    entry.known = {(kind & kClean) != 0, (kind & kProgramContents) != 0};
    entry.byIdentity = (kind & kByIdentity) != 0;
    if (kind > (kClean | kProgramContents | kByIdentity) || (!entry.known.clean && kind != kByIdentity))
      return std::nullopt;
    entry.lastUsed = reader.signedNumber();
    const std::string_view digest = reader.text(entry.digest.size());
    std::copy(digest.begin(), digest.end(), entry.digest.begin());
  }
  // Lookups search the entries in their order.
  for (std::size_t index = 1; index < contents.entries.size(); ++index)
    if (!(contents.entries[index - 1].identity < contents.entries[index].identity)) return std::nullopt;
  return contents;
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

bool VerdictCache::keepsChangeTimes(int descriptor, dev_t device) {
  if (const auto known = fileSystems_.find(device); known != fileSystems_.end()) return known->second;
  struct statfs status {};
  const bool trusted = ::fstatfs(descriptor, &status) == 0 &&
                       std::find(std::begin(kTrustedFileSystems), std::end(kTrustedFileSystems),
                                 static_cast<std::uint32_t>(status.f_type)) != std::end(kTrustedFileSystems);
  fileSystems_[device] = trusted;
  return trusted;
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
  const bool by_identity = identity.changed.seconds + 1 < now_ && keepsChangeTimes(descriptor, identity.device);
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
  // Each file once: judged clean where any run judged it so (which says
  // what a run that passed it over knew too), with what was judged last.
  std::sort(all.begin(), all.end(), [](const Entry& left, const Entry& right) {
    if (left.identity != right.identity) return left.identity < right.identity;
    if (left.known.clean != right.known.clean) return left.known.clean;
    return left.lastUsed > right.lastUsed;
  });
  all.erase(std::unique(all.begin(), all.end(),
                        [](const Entry& left, const Entry& right) { return left.identity == right.identity; }),
            all.end());
  std::erase_if(all, [this](const Entry& entry) { return entry.lastUsed < now_ - kMaxIdleSeconds; });
  if (all.size() > maxEntries_) {
    const auto kept = static_cast<std::ptrdiff_t>(maxEntries_);
    std::nth_element(all.begin(), all.begin() + kept, all.end(),
                     [](const Entry& left, const Entry& right) { return left.lastUsed > right.lastUsed; });
    all.resize(maxEntries_);
    std::sort(all.begin(), all.end(), [](const Entry& left, const Entry& right) { return left.identity < right.identity; });
  }
  return contents;
}

bool VerdictCache::write(const Contents& contents) const {
  std::string data(kMagic);
  putNumber(data, kFormat, 4);
  putNumber(data, key_.size(), 4);
  data += key_;
  putNumber(data, contents.signatures.value_or(0), 8);
  putNumber(data, contents.entries.size(), 8);
  data.reserve(data.size() + contents.entries.size() * kEntrySize + 8);
  for (const Entry& entry : contents.entries) {
    const FileIdentity& identity = entry.identity;
    putNumber(data, identity.device, 8);
    putNumber(data, identity.inode, 8);
    putNumber(data, static_cast<std::uint64_t>(identity.size), 8);
    putNumber(data, static_cast<std::uint64_t>(identity.modified.seconds), 8);
    putNumber(data, static_cast<std::uint64_t>(identity.changed.seconds), 8);
    putNumber(data, static_cast<std::uint64_t>(identity.modified.nanoseconds), 4);
    putNumber(data, static_cast<std::uint64_t>(identity.changed.nanoseconds), 4);
    putNumber(data,
              (entry.known.clean ? kClean : 0) | (entry.known.programContents ? kProgramContents : 0) |
                  (entry.byIdentity ? kByIdentity : 0),
              4);
    putNumber(data, static_cast<std::uint64_t>(entry.lastUsed), 8);
    data.append(reinterpret_cast<const char*>(entry.digest.data()), entry.digest.size());
  }
  putNumber(data, checksum(data), 8);

  std::string temporary = (directory_ / (std::string(kFileName) + ".XXXXXX")).string();
  Descriptor descriptor(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!descriptor.valid()) return false;
  const bool written = writeAll(descriptor.get(), data);
  if (!descriptor.close() || !written || ::rename(temporary.c_str(), (directory_ / kFileName).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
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
  if (!makeOwnDirectory(directory_.parent_path()) || !makeOwnDirectory(directory_) || !ownDirectory(directory_))
    return false;

  // Another run may save at the same time: under the lock the file is read
  // again and what it holds now is merged in.  Without the lock the file is
  // still replaced only whole.
  const Descriptor lock(::open((directory_ / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  const bool locked = lock.valid() && ::flock(lock.get(), LOCK_EX) == 0;
  if (locked) {
    // What a run that was killed while writing left behind.
    if (DIR* listing = ::opendir(directory_.c_str())) {
      const std::string leftover = std::string(kFileName) + ".";
      while (const dirent* entry = ::readdir(listing))
        if (std::string_view(entry->d_name).starts_with(leftover)) ::unlinkat(::dirfd(listing), entry->d_name, 0);
      ::closedir(listing);
    }
  }
  return write(merged(read()));
}

}  // namespace korax::scanner
