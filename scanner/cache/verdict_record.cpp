// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/cache/verdict_record.h"

#include <algorithm>

namespace korax::scanner {
namespace {

// Device, inode, size and both seconds take 8 bytes each, both nanoseconds 4: 48 bytes in all. The
// value adds a kind byte to the 8-byte time, 9 bytes.
constexpr std::size_t kStateKeySize = 5 * 8 + 2 * 4;
constexpr std::size_t kStateValueSize = 1 + 8;
constexpr std::size_t kContentsValueSize = 8;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// The kinds of a state: passed over, clean for its name, clean for its
// contents; no other.
constexpr unsigned char kPassedOver = 0;
constexpr unsigned char kCleanByName = 2;
constexpr unsigned char kCleanByContents = 3;

// The highest byte goes first, so comparing two records of the same width byte by byte orders them
// as the unsigned numbers would be: 258 in four bytes is 0, 0, 1, 2. `bytes` must not exceed 8,
// the width of the value.
void putNumber(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t index = bytes; index-- > 0;) out += static_cast<char>((value >> (8 * index)) & 0xFF);
}

// Reads big-endian numbers from bytes whose size was checked before.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint64_t number(std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < bytes; ++index)
      value = (value << 8) | static_cast<unsigned char>(data_[at_ + index]);
    at_ += bytes;
    return value;
  }
  std::int64_t signedNumber() { return static_cast<std::int64_t>(number(8)); }

 private:
  std::string_view data_;
  std::size_t at_ = 0;
};

}  // namespace

// The order of the fields is part of the stored form: decodeStateRecord reads them back in the
// same order, with the nanoseconds right after their seconds.
std::string stateKeyOf(const FileIdentity& identity) {
  std::string key;
  key.reserve(kStateKeySize);
  putNumber(key, identity.device, 8);
  putNumber(key, identity.inode, 8);
  putNumber(key, static_cast<std::uint64_t>(identity.size), 8);
  putNumber(key, static_cast<std::uint64_t>(identity.modified.seconds), 8);
  putNumber(key, static_cast<std::uint64_t>(identity.modified.nanoseconds), 4);
  putNumber(key, static_cast<std::uint64_t>(identity.changed.seconds), 8);
  putNumber(key, static_cast<std::uint64_t>(identity.changed.nanoseconds), 4);
  return key;
}

// For a file not clean, programContents is ignored, so it comes back as false after decoding.
std::string stateValueOf(KnownVerdict known, std::int64_t last_used) {
  std::string value(1, static_cast<char>(!known.clean             ? kPassedOver
                                         : known.programContents ? kCleanByContents
                                                                 : kCleanByName));
  putNumber(value, static_cast<std::uint64_t>(last_used), 8);
  return value;
}

std::optional<StateRecord> decodeStateRecord(std::string_view key, std::string_view value) {
  // The reader checks no bounds, so both sizes must match exactly before anything is read.
  if (key.size() != kStateKeySize || value.size() != kStateValueSize) return std::nullopt;
  StateRecord record;
  Reader reader(key);
  FileIdentity& identity = record.identity;
  identity.device = static_cast<dev_t>(reader.number(8));
  identity.inode = static_cast<ino_t>(reader.number(8));
  identity.size = reader.signedNumber();
  identity.modified.seconds = reader.signedNumber();
  identity.modified.nanoseconds = static_cast<std::int64_t>(reader.number(4));
  identity.changed.seconds = reader.signedNumber();
  identity.changed.nanoseconds = static_cast<std::int64_t>(reader.number(4));
  // An empty file is never kept: it costs nothing to judge.
  if (identity.size <= 0 || identity.modified.nanoseconds >= kNanosecondsPerSecond ||
      identity.changed.nanoseconds >= kNanosecondsPerSecond)
    return std::nullopt;
  const auto kind = static_cast<unsigned char>(value[0]);
  // A kind of 1, or above 3, refuses the record instead of being taken for one of the known kinds.
  if (kind != kPassedOver && kind != kCleanByName && kind != kCleanByContents) return std::nullopt;
  record.known = {kind != kPassedOver, kind == kCleanByContents};
  record.lastUsed = Reader(value.substr(1)).signedNumber();
  return record;
}

// The digest's raw bytes may include zeros, so the length is given and the key must not be handled
// as a C string.
std::string contentsKeyOf(const ContentDigest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

std::string contentsValueOf(std::int64_t last_used) {
  std::string value;
  putNumber(value, static_cast<std::uint64_t>(last_used), 8);
  return value;
}

std::optional<ContentsRecord> decodeContentsRecord(std::string_view key, std::string_view value) {
  ContentsRecord record;
  if (key.size() != record.digest.size() || value.size() != kContentsValueSize) return std::nullopt;
  std::copy(key.begin(), key.end(), record.digest.begin());
  record.lastUsed = Reader(value).signedNumber();
  return record;
}

// The caller picks the width and must decode with the same one. Too narrow a width loses the high
// bytes: 300 in one byte comes back as 44.
std::string numberRecordOf(std::uint64_t value, std::size_t bytes) {
  std::string record;
  putNumber(record, value, bytes);
  return record;
}

std::optional<std::uint64_t> decodeNumberRecord(std::string_view value, std::size_t bytes) {
  // The size must match exactly, and more than 8 bytes would push the high ones out of the result.
  if (value.size() != bytes || bytes > 8) return std::nullopt;
  return Reader(value).number(bytes);
}

}  // namespace korax::scanner
