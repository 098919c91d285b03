// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for SCAN.INI, the scanner's settings beside it, as scan
// reads it at its start.  Beyond the sanitizers: a line that cannot be used
// is named by its number, one the file has; what follows the end mark
// counts for nothing, nor do CR LF line ends against LF ones, nor the
// letter case of the keys; settings taken stay within what the engine and
// the servers can be held to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/check.h"
#include "scanner/config/scanner_settings.h"

namespace {

using korax::fuzz::check;
using korax::scanner::ScannerSettings;
using korax::scanner::SettingsError;
using Parsed = std::variant<ScannerSettings, SettingsError>;

bool same(const Parsed& left, const Parsed& right) {
  if (left.index() != right.index()) return false;
  if (const auto* error = std::get_if<SettingsError>(&left))
    return error->message == std::get<SettingsError>(right).message;
  const ScannerSettings& one = std::get<ScannerSettings>(left);
  const ScannerSettings& other = std::get<ScannerSettings>(right);
  if (one.servers.size() != other.servers.size()) return false;
  for (std::size_t index = 0; index < one.servers.size(); ++index)
    if (one.servers[index].shown != other.servers[index].shown ||
        one.servers[index].limits != other.servers[index].limits)
      return false;
  return one.timeout == other.timeout && one.limits == other.limits && one.clamdConfig == other.clamdConfig &&
         one.localEngineOnly == other.localEngineOnly;
}

std::string withCarriageReturns(std::string_view text) {
  std::string lines;
  for (const char ch : text) lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return lines;
}

// Each line's key in ASCII capitals: DOS users write them in any case.
std::string withKeysInCapitals(std::string_view text) {
  std::string capitals(text);
  bool in_key = true;
  for (char& ch : capitals) {
    if (ch == '\n') in_key = true;
    else if (ch == '=') in_key = false;
    else if (in_key && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return capitals;
}

// The number of the line the message names.
std::size_t lineNamed(const std::string& message) {
  constexpr std::string_view kStart = "SCAN.INI, Zeile ";
  check(message.starts_with(kStart));
  std::size_t number = 0;
  std::size_t at = kStart.size();
  for (; at < message.size() && message[at] >= '0' && message[at] <= '9'; ++at)
    number = number * 10 + static_cast<std::size_t>(message[at] - '0');
  check(at > kStart.size() && message.compare(at, 2, ": ") == 0 && message.size() > at + 2);
  return number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Parsed parsed = korax::scanner::parseScannerSettings(text);
  check(same(korax::scanner::parseScannerSettings(withCarriageReturns(text)), parsed));
  const Parsed in_capitals = korax::scanner::parseScannerSettings(withKeysInCapitals(text));
  check(in_capitals.index() == parsed.index());
  if (std::holds_alternative<ScannerSettings>(parsed)) check(same(in_capitals, parsed));
  const std::string_view before_end = text.substr(0, text.find('\x1a'));
  check(same(korax::scanner::parseScannerSettings(std::string(before_end) + "\x1a" + "server=\n\x1a"), parsed));

  if (const auto* error = std::get_if<SettingsError>(&parsed)) {
    const std::size_t line = lineNamed(error->message);
    std::size_t lines = 1;
    for (const char ch : before_end) lines += ch == '\n' ? 1 : 0;
    check(line >= 1 && line <= lines);
    return 0;
  }
  const ScannerSettings& settings = std::get<ScannerSettings>(parsed);
  check(settings.timeout.count() >= 1000 && settings.timeout.count() <= 9'999'000);
  const korax::scanner::EngineLimits& limits = settings.limits;
  check(limits.maxFileSize > 0 && limits.maxFileSize <= korax::scanner::EngineLimits::kLargestFile);
  check(limits.maxScanSize > 0 && limits.maxRecursion > 0 && limits.maxFiles > 0 && limits.maxScanSeconds > 0);
  check(settings.clamdConfig.is_absolute());
  for (const korax::scanner::ServerAddress& server : settings.servers) {
    check(!server.shown.empty() && (server.socketPath.empty() != server.host.empty()));
    check(server.limits.wholeFile() > 0 && server.limits.streamMaxLength > 0);
  }
  return 0;
}
