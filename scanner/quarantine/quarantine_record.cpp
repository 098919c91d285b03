// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/quarantine/quarantine_record.h"

#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/dos/cp437.h"

namespace korax::scanner {
namespace {

using Json = std::unique_ptr<json_object, decltype(&json_object_put)>;

// A record nests no deeper than a time's pair of numbers.
constexpr int kDepth = 4;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// The array takes over both numbers, and the caller owns the array until it adds it to an object.
json_object* timeArray(const FileIdentity::Time& time) {
  json_object* pair = json_object_new_array();
  json_object_array_add(pair, json_object_new_int64(time.seconds));
  json_object_array_add(pair, json_object_new_int64(time.nanoseconds));
  return pair;
}

// The view points into the JSON string and lasts only as long as that object. Its length is taken
// from json-c rather than from a terminator, so a NUL inside the text is kept and can be refused
// by plainAbsolutePath().
std::string_view textOf(json_object* string) {
  return {json_object_get_string(string), static_cast<std::size_t>(json_object_get_string_len(string))};
}

// An absolute path in the form the walk gives: no part empty, "." or "..",
// and a last part that names a file.
bool plainAbsolutePath(std::string_view path) {
  // A NUL is refused because system calls would end the path there, and so use another path than
  // the one checked. restore() splits this path into a directory and a name, and relies on both
  // being plain.
  if (path.size() < 2 || path.front() != '/' || path.back() == '/' || path.find('\0') != std::string_view::npos)
    return false;
  // For "/a/b.txt" the parts are "a" (1 to 2) and "b.txt" (3 to 8), and start = 9 ends the loop.
  // In "/a//b" the second part begins and ends at 3, is empty, and the path is refused.
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.size(), path.find('/', start));
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// Takes exactly two lower-case digits for each byte; "3f" gives 3 << 4 | 15, which is 63.
// Capitals, other characters and any other length give none.
std::optional<ContentDigest> digestOfHex(std::string_view hex) {
  ContentDigest digest{};
  if (hex.size() != 2 * digest.size()) return std::nullopt;
  const auto nibble = [](char digit) -> int {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
  };
  for (std::size_t index = 0; index < digest.size(); ++index) {
    const int high = nibble(hex[2 * index]), low = nibble(hex[2 * index + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[index] = static_cast<unsigned char>(high << 4 | low);
  }
  return digest;
}

// Reads members one after another and remembers whether one was missing or unfit. After the first
// failure the getters return zeros or empty values, so recordOf() can read straight through and
// ask complete() once at the end.
class RecordReader {
 public:
  explicit RecordReader(json_object* object) : object_(object) {}

  json_object* member(const char* key, json_type type) {
    json_object* value = nullptr;
    // The type must match exactly, since json-c's getters would otherwise convert, reading a
    // string of digits as a number, for one.
    if (!json_object_object_get_ex(object_, key, &value) || !json_object_is_type(value, type)) complete_ = false;
    return complete_ ? value : nullptr;
  }
  std::string text(const char* key) {
    json_object* value = member(key, json_type_string);
    return value ? std::string(textOf(value)) : std::string();
  }
  std::int64_t number(const char* key) {
    json_object* value = member(key, json_type_int);
    return value ? json_object_get_int64(value) : 0;
  }
  // A number that must fit `limit`, else the record is none.
  std::uint64_t unsignedNumber(const char* key, std::uint64_t limit) {
    json_object* value = member(key, json_type_int);
    if (!value) return 0;
    const std::uint64_t number = json_object_get_uint64(value);
    // json_object_get_uint64() gives 0 for a negative number, which would pass the limit, so the
    // sign is taken from the signed reading.
    if (json_object_get_int64(value) < 0 || number > limit) complete_ = false;
    return number;
  }
  FileIdentity::Time time(const char* key) {
    json_object* pair = member(key, json_type_array);
    if (!pair || json_object_array_length(pair) != 2) {
      complete_ = false;
      return {};
    }
    json_object* seconds = json_object_array_get_idx(pair, 0);
    json_object* nanoseconds = json_object_array_get_idx(pair, 1);
    if (!json_object_is_type(seconds, json_type_int) || !json_object_is_type(nanoseconds, json_type_int)) {
      complete_ = false;
      return {};
    }
    const FileIdentity::Time time{json_object_get_int64(seconds), json_object_get_int64(nanoseconds)};
    // futimens() takes only 0 to 999,999,999 as plain nanoseconds; other values are errors or have
    // special meanings.
    if (time.nanoseconds < 0 || time.nanoseconds >= kNanosecondsPerSecond) complete_ = false;
    return time;
  }
  bool complete() const { return complete_; }

 private:
  json_object* object_;
  bool complete_ = true;
};

}  // namespace

// The object takes over each value added to it, so releasing it at the end frees them all. The
// member names and types must match what recordOf() asks for, or the entry can no longer be
// restored.
std::string recordText(const QuarantineRecord& record) {
  const Json object(json_object_new_object(), json_object_put);
  char date[32] = "";
  const std::time_t time = record.time;
  std::tm local{};
  if (::localtime_r(&time, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", &local);
  // The date is for a reader of the file; the time is what counts.
  json_object_object_add(object.get(), "date", json_object_new_string(date));
  json_object_object_add(object.get(), "time", json_object_new_int64(record.time));
  json_object_object_add(object.get(), "hostPath",
                         json_object_new_string_len(record.hostPath.data(), static_cast<int>(record.hostPath.size())));
  // JSON text is UTF-8, so the path is converted from code page 437 here and back again in
  // recordOf().
  json_object_object_add(object.get(), "dosPath", json_object_new_string(cp437::toUtf8(record.dosPath).c_str()));
  json_object_object_add(object.get(), "signature", json_object_new_string(record.signature.c_str()));
  json_object_object_add(object.get(), "owner", json_object_new_uint64(record.owner));
  json_object_object_add(object.get(), "group", json_object_new_uint64(record.group));
  json_object_object_add(object.get(), "mode", json_object_new_uint64(record.mode));
  json_object_object_add(object.get(), "accessed", timeArray(record.accessed));
  json_object_object_add(object.get(), "modified", timeArray(record.modified));
  json_object_object_add(object.get(), "directoryDevice", json_object_new_uint64(record.directoryDevice));
  json_object_object_add(object.get(), "directoryInode", json_object_new_uint64(record.directoryInode));
  json_object_object_add(object.get(), "sha256", json_object_new_string(hexOf(record.digest).c_str()));
  return std::string(json_object_to_json_string_ext(
             object.get(), JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED | JSON_C_TO_STRING_NOSLASHESCAPE)) +
         "\n";
}

// Gives a whole record or none: a member that is missing, of the wrong type or out of range makes
// the entire text unusable, and recordOfEntry() then reports RecordUnusable.
std::optional<QuarantineRecord> recordOf(std::string_view text) {
  // The tokener takes the length as an int, so a longer text must be turned away before the cast.
  if (text.size() >= INT_MAX) return std::nullopt;
  json_tokener* tokener = json_tokener_new_ex(kDepth);
  if (tokener == nullptr) return std::nullopt;
  const Json object(json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size())), json_object_put);
  // Nothing but blanks may follow the object.
  const bool whole = json_tokener_get_error(tokener) == json_tokener_success &&
                     text.find_first_not_of(" \t\r\n", json_tokener_get_parse_end(tokener)) == std::string_view::npos;
  // The error and the end of the parse are read from the tokener above, before it is freed; the
  // parsed object is owned separately and outlives it.
  json_tokener_free(tokener);
  if (!whole || !object || !json_object_is_type(object.get(), json_type_object)) return std::nullopt;

  RecordReader reader(object.get());
  QuarantineRecord record;
  record.time = reader.number("time");
  record.hostPath = reader.text("hostPath");
  const std::optional<std::string> dos_path = cp437::fromUtf8(reader.text("dosPath"));
  record.signature = reader.text("signature");
  // The limits for owner and group are the largest values of their types, so the casts lose no
  // bits.
  record.owner = static_cast<uid_t>(reader.unsignedNumber("owner", static_cast<uid_t>(-1)));
  record.group = static_cast<gid_t>(reader.unsignedNumber("group", static_cast<gid_t>(-1)));
  record.mode = static_cast<mode_t>(reader.unsignedNumber("mode", 07777));
  record.accessed = reader.time("accessed");
  record.modified = reader.time("modified");
  record.directoryDevice = static_cast<dev_t>(reader.unsignedNumber("directoryDevice", UINT64_MAX));
  record.directoryInode = static_cast<ino_t>(reader.unsignedNumber("directoryInode", UINT64_MAX));
  const std::optional<ContentDigest> digest = digestOfHex(reader.text("sha256"));
  // complete() is asked only after the last member has been read, since each read may still clear
  // it.
  if (!reader.complete() || !dos_path || !digest || !plainAbsolutePath(record.hostPath))
    return std::nullopt;
  record.dosPath = *dos_path;
  record.digest = *digest;
  return record;
}

}  // namespace korax::scanner
