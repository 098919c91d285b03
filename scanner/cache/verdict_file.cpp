/*
 * Turns a set of verdict entries into one checksummed block of bytes and back. The writer builds
 * the block in memory and renames a finished temporary file into place; the reader loads the whole
 * file, checks its owner, size and sum, then takes the fields in the order the writer put them.
 * The two share only the constants and helpers here, so a change to a field's width or place must
 * be made in both and in kEntrySize. A refused file yields no contents at all, never a part.
 */
#include "scanner/cache/verdict_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/descriptor.h"
#include "scanner/report/report.h"

namespace korax::scanner {
namespace {

constexpr std::string_view kMagic = "KORAXVC\n";
// Format 2 kept no digests: such a file counts as empty and is replaced.
constexpr std::uint32_t kFormat = 3;
constexpr std::size_t kLargestKey = 1 << 20;
// Six 8-byte fields (device, inode, size, both seconds, last use), three 4-byte ones (both
// nanoseconds, kind) and the digest: 48 + 12 + 32 = 92 bytes with SHA-256.
constexpr std::size_t kEntrySize = 6 * 8 + 3 * 4 + std::tuple_size_v<ContentDigest>;
// The bits of an entry's kind: judged clean; its contents make it one to
// judge without /ALL (a file passed over has neither); its state stands
// for its contents (a file passed over is kept only so).
constexpr std::uint64_t kClean = 2;
constexpr std::uint64_t kProgramContents = 1;
constexpr std::uint64_t kByIdentity = 4;

// Puts the lowest byte first: 258 in four bytes becomes 2, 1, 0, 0. Bits above the given width are
// dropped.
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
  // Past the end the part would come out short while at_ still moved by the full size, and left()
  // would wrap to a huge number; so the size must be known to fit before the call.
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
  // The length goes into the start value because the last word is filled up with zeros: otherwise
  // a few zero bytes more at the end could leave the sum unchanged.
  std::uint64_t sum = 0x9E3779B97F4A7C15ull ^ data.size();
  for (std::size_t at = 0; at < data.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data.data() + at, std::min<std::size_t>(8, data.size() - at));
    sum = (sum ^ word) * 0xFF51AFD7ED558CCDull;
    // Multiplication carries changes only upwards; the shift folds the high half back into the low
    // bits.
    sum ^= sum >> 32;
  }
  return sum;
}

}  // namespace

std::optional<VerdictFileContents> readVerdictFile(const std::filesystem::path& file, std::string_view key,
                                                   std::size_t max_entries) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path; O_NONBLOCK keeps the open
  // from waiting for a FIFO's writer, and S_ISREG then turns the FIFO away.
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!descriptor.valid()) return std::nullopt;
  struct stat status {};
  const std::size_t largest = kMagic.size() + 8 + kLargestKey + 16 + max_entries * kEntrySize + 8;
  std::string data;
  // Asked of the open descriptor, not of the path, so the answers hold for the very file read
  // below. The size is bounded before memory is taken for it.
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
  // The least is 8 + 8 + 16 + 8 = 40 bytes, with an empty key and no entries. This keeps the
  // body's length from wrapping and covers the reads up to the key's length.
  if (!own || data.size() < kMagic.size() + 8 + 16 + 8) return std::nullopt;

  const std::string_view body(data.data(), data.size() - 8);
  Reader trailer(std::string_view(data).substr(body.size()));
  if (trailer.number(8) != checksum(body)) return std::nullopt;
  Reader reader(body);
  if (reader.text(kMagic.size()) != kMagic || reader.number(4) != kFormat) return std::nullopt;
  const std::uint64_t key_size = reader.number(4);
  if (key_size > reader.left() || reader.text(key_size) != key) return std::nullopt;
  // A key can use up the bytes the least size left for the two counts: in a 40-byte file, a key of
  // 10 leaves only 6.
  if (reader.left() < 16) return std::nullopt;
  VerdictFileContents contents;
  if (const std::uint64_t signatures = reader.number(8); signatures > 0 && signatures <= 0xFFFFFFFFu)
    contents.signatures = static_cast<unsigned>(signatures);
  const std::uint64_t count = reader.number(8);
  // With the count bounded first, the product cannot wrap and the resize stays within max_entries.
  // The exact match also refuses surplus bytes and lets the loop read unchecked.
  if (count > max_entries || reader.left() != count * kEntrySize) return std::nullopt;
  contents.entries.resize(count);
  for (CachedVerdict& entry : contents.entries) {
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
    // Kinds 2, 3, 4, 6 and 7 pass; 5, for one, would be a file passed over that still has a
    // program's contents.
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

// The entries must come sorted by identity, each once, and those not clean must have byIdentity
// set and programContents unset. Nothing here checks this, but the reader refuses the whole file
// otherwise.
bool writeVerdictFile(const std::filesystem::path& file, std::string_view key, const VerdictFileContents& contents) {
  std::string data(kMagic);
  putNumber(data, kFormat, 4);
  putNumber(data, key.size(), 4);
  data += key;
  putNumber(data, contents.signatures.value_or(0), 8);
  putNumber(data, contents.entries.size(), 8);
  data.reserve(data.size() + contents.entries.size() * kEntrySize + 8);
  for (const CachedVerdict& entry : contents.entries) {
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

  std::string temporary = file.string() + ".XXXXXX";
  // mkostemp fills the real name into `temporary` and creates the file for its owner alone, as the
  // reader demands. Lying beside the target, it can be renamed over it in one step.
  Descriptor descriptor(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!descriptor.valid()) return false;
  const bool written = writeAll(descriptor.get(), data);
  // Closing comes first since a write error may show only there; only a file written and closed
  // without error replaces the old one.
  if (!descriptor.close() || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace korax::scanner
