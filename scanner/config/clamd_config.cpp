// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/config/clamd_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "scanner/config/settings_text.h"

namespace korax::scanner {
namespace {

char lowerCase(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool sameName(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index)
    if (lowerCase(left[index]) != lowerCase(right[index])) return false;
  return true;
}

// clamd reads a value as a signed 64-bit number, and one beyond that as
// the largest (with a warning).
constexpr std::uint64_t kClamdLargest = std::numeric_limits<std::int64_t>::max();

// libclamav judges no file larger, whatever clamd.conf says: clamd sets
// its file limit to this for 0 (none) and for anything beyond.
constexpr std::uint64_t kLibclamavLargestFile = std::numeric_limits<int>::max() - 2;

// Digits as clamd reads them, of any length; none for a text that is no
// number.
std::optional<std::uint64_t> digitsOf(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    value = value > (kClamdLargest - digit) / 10 ? kClamdLargest : value * 10 + digit;
  }
  return value;
}

// A count or milliseconds: clamd keeps only the low 32 bits of it, so
// that 4294967297 is 1 for it.
std::optional<std::uint64_t> numberOf(std::string_view text) {
  const std::optional<std::uint64_t> value = digitsOf(text);
  if (!value) return std::nullopt;
  return *value & 0xFFFF'FFFF;
}

// A size as clamd's file gives it: bytes, or with K, M or G after them.
// None for a text that is no size.
std::optional<std::uint64_t> sizeOf(std::string_view text) {
  constexpr std::string_view kUnits = "kmg";  // 2^10, 2^20 and 2^30 bytes
  const std::size_t power = text.empty() ? std::string_view::npos : kUnits.find(lowerCase(text.back()));
  const std::uint64_t unit = power == std::string_view::npos ? 1 : std::uint64_t{1} << (10 * (power + 1));
  if (unit > 1) text.remove_suffix(1);
  const std::optional<std::uint64_t> number = digitsOf(text);
  if (!number) return std::nullopt;
  return *number > kClamdLargest / unit ? kClamdLargest : *number * unit;
}

std::optional<bool> yesOrNo(std::string_view text) {
  for (const std::string_view yes : {"yes", "true", "1"})
    if (sameName(text, yes)) return true;
  for (const std::string_view no : {"no", "false", "0"})
    if (sameName(text, no)) return false;
  return std::nullopt;
}

ClamdLookup unusable(Outcome why) {
  ClamdLookup lookup;
  lookup.kind = ClamdLookup::Kind::Unusable;
  lookup.why = std::move(why);
  return lookup;
}

ClamdLookup found(const ServerAddress& address, const ServerLimits& limits, const std::string& database) {
  ClamdLookup lookup;
  lookup.kind = ClamdLookup::Kind::Found;
  lookup.address = address;
  lookup.address.limits = limits;
  lookup.databaseDirectory = database;
  return lookup;
}

// clamd's file is a few kilobytes; a longer one is not read.
constexpr std::size_t kLongestConfiguration = 1 << 20;

}  // namespace

std::optional<bool> setServerLimit(ServerLimits& limits, std::string_view name, std::string_view value) {
  const struct {
    std::string_view name;
    std::uint64_t ServerLimits::*field;
    bool size;              // else a number
    bool zeroKeepsDefault;  // else 0 is no limit
    std::uint64_t largest = ServerLimits::kNone;
  } kLimits[] = {
      {"MaxFileSize", &ServerLimits::maxFileSize, true, false, kLibclamavLargestFile},
      {"MaxScanSize", &ServerLimits::maxScanSize, true, false},
      {"StreamMaxLength", &ServerLimits::streamMaxLength, true, false},
      // clamd nests as deep as by default for 0.
      {"MaxRecursion", &ServerLimits::maxRecursion, false, true},
      {"MaxFiles", &ServerLimits::maxFiles, false, false},
      {"MaxScanTime", &ServerLimits::maxScanTime, false, false},
  };
  for (const auto& limit : kLimits) {
    if (!sameName(name, limit.name)) continue;
    const std::optional<std::uint64_t> number = limit.size ? sizeOf(value) : numberOf(value);
    if (!number) return false;
    const std::uint64_t zero = limit.zeroKeepsDefault ? ServerLimits{}.*limit.field : ServerLimits::kNone;
    limits.*limit.field = std::min(*number != 0 ? *number : zero, limit.largest);
    return true;
  }
  if (sameName(name, "AlertExceedsMax")) {
    const std::optional<bool> alert = yesOrNo(value);
    if (alert) limits.alertExceedsMax = *alert;
    return alert.has_value();
  }
  return std::nullopt;
}

ClamdLookup clamdAddressOf(std::string_view configuration) {
  std::optional<std::string> socket_path;
  std::optional<std::string> port;
  std::optional<std::string> host;  // the first TCPAddr: clamd may listen on several
  ServerLimits limits;
  limits.known = true;
  std::string database;
  std::set<std::string> names_seen;  // in small letters
  while (!configuration.empty()) {
    const std::size_t newline = configuration.find('\n');
    const std::string_view line = trimmed(configuration.substr(0, newline));
    configuration = newline == std::string_view::npos ? std::string_view() : configuration.substr(newline + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t blank = line.find_first_of(" \t");
    if (blank == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, blank);
    std::string_view value = trimmed(line.substr(blank));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // As clamd 1.4 reads its file, the first line of a name counts and a
    // later one is passed over: a larger limit further down would have an
    // OK taken for what clamd did not read.  A value clamd would not start
    // with leaves its default: such a clamd does not answer anyway.
    std::string lower_name;
    for (const char ch : name) lower_name += lowerCase(ch);
    if (!names_seen.insert(lower_name).second) continue;
    if (sameName(name, "LocalSocket")) socket_path = std::string(value);
    else if (sameName(name, "TCPSocket")) port = std::string(value);
    else if (sameName(name, "TCPAddr")) host = std::string(value);
    else if (sameName(name, "DatabaseDirectory")) database = std::string(value);
    else setServerLimit(limits, name, value);
  }
  if (socket_path) {
    const std::optional<ServerAddress> address = parseServerAddress(*socket_path);
    if (!address || address->socketPath.empty()) return unusable({Reason::ClamdSocketNotRooted, *socket_path});
    return found(*address, limits, database);
  }
  if (port) {
    // Without TCPAddr clamd listens on every address, this machine's too.
    const std::string shown_host = !host ? "127.0.0.1" : host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
    const std::optional<ServerAddress> address = parseServerAddress(shown_host + ":" + *port);
    if (!address || address->socketPath.size() > 0) return unusable({Reason::ClamdTcpUnusable, shown_host + ":" + *port});
    return found(*address, limits, database);
  }
  return unusable({Reason::ClamdNoAddress});
}

ClamdLookup readClamdConfig(const std::filesystem::path& file) {
  const SettingsFileText read = readSettingsFile(file, kLongestConfiguration);
  // A line past what was read could be the first of its name, which is
  // the one clamd takes: a file cut short names no limits.
  ClamdLookup lookup = read.error == EINVAL ? unusable({Reason::NotAFile})
                       : read.error != 0    ? unusable(systemError(read.error))
                       : read.longer        ? unusable(systemError(EFBIG))
                                            : clamdAddressOf(read.text);
  if (read.error == ENOENT) lookup.kind = ClamdLookup::Kind::Missing;
  lookup.file = file;
  return lookup;
}

}  // namespace korax::scanner
