// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/config/scanner_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/dos/cp437.h"
#include "scanner/config/settings_text.h"
#include "scanner/report/report.h"
#include "scanner/report/system_error_text.h"

namespace korax::scanner {
namespace {

// A whole number from 1 to `largest`, or none.
std::optional<std::uint64_t> wholeNumber(const std::string& text, std::uint64_t largest) {
  // Nine digits at most keep std::stoull within range, and the digit test keeps it from throwing.
  // Leading zeros count towards the nine, so "0000000001" is refused although its value is 1.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::uint64_t value = std::stoull(text);
  if (value == 0 || value > largest) return std::nullopt;
  return value;
}

// The engine's limits as SCAN.INI names them: its key, the largest value,
// and where the value goes (sizes in megabytes).
struct LimitKey {
  // Written in small letters because error messages show it so; the parser raises it to capitals
  // before comparing it with a line's key.
  std::string_view key;
  std::uint64_t largest;
  // A lambda without captures converts to this pointer, so each row can bring its own unit and
  // field width.
  void (*set)(EngineLimits&, std::uint64_t);
};

// The largest values also keep the casts below lossless: 100'000'000 still fits 32 bits. A row
// with a larger bound needs a wider field.
constexpr LimitKey kLimitKeys[] = {
    {"maxfilesize", 2048,
     [](EngineLimits& limits, std::uint64_t value) {
       limits.maxFileSize = std::min(value * EngineLimits::kMegabyte, EngineLimits::kLargestFile);
     }},
    {"maxscansize", 1'000'000,
     [](EngineLimits& limits, std::uint64_t value) { limits.maxScanSize = value * EngineLimits::kMegabyte; }},
    {"maxrecursion", 255,
     [](EngineLimits& limits, std::uint64_t value) { limits.maxRecursion = static_cast<std::uint32_t>(value); }},
    {"maxfiles", 100'000'000,
     [](EngineLimits& limits, std::uint64_t value) { limits.maxFiles = static_cast<std::uint32_t>(value); }},
    {"maxscantime", 86'400,
     [](EngineLimits& limits, std::uint64_t value) { limits.maxScanSeconds = static_cast<std::uint32_t>(value); }},
};

// A settings file of a few lines; a longer one is no settings file.
constexpr std::size_t kLongestSettings = 64 << 10;

// The keys of a server's limits: this, then clamd.conf's name.
constexpr std::string_view kServerKey = "SERVER";

// What a server's limit takes, said of a value it does not.
std::string_view serverLimitValues(std::string_view limit) {
  if (limit == "ALERTEXCEEDSMAX") return " braucht yes oder no: ";
  if (limit == "MAXRECURSION" || limit == "MAXFILES") return " braucht eine Zahl: ";
  if (limit == "MAXSCANTIME") return " braucht Millisekunden: ";
  // What remains are the three sizes: MAXFILESIZE, MAXSCANSIZE and STREAMMAXLENGTH. A name
  // setServerLimit does not know never gets here, as the parser reports it first.
  return " braucht eine Größe wie in clamd.conf (25M, 512K, Bytes; 0: keine): ";
}

// A host name as a mirror or a proxy has it, nothing that could end the
// line freshclam reads it in or start another.
bool isHostName(std::string_view text) {
  // The colon is not in the set, so "proxy:3128" is no host name; updateproxy splits off its port
  // before asking.
  return !text.empty() && text.size() <= 253 &&
         text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
             std::string_view::npos;
}

// A URL freshclam fetches a database from: one word of printable ASCII.
bool isDatabaseUrl(std::string_view text) {
  const std::string upper = cp437::toUpper(std::string(text));
  if (!upper.starts_with("HTTP://") && !upper.starts_with("HTTPS://") && !upper.starts_with("FILE://")) return false;
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative, and so below
  // the blank, or not below 0x7f.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f && c != '#'; });
}

}  // namespace

// The first unusable line ends the parse with its error, and nothing read before it is returned.
// Repeated server and updateurl lines add up; for the other keys the last line wins.
std::variant<ScannerSettings, SettingsError> parseScannerSettings(std::string_view text) {
  // 0x1A is the end-of-file mark of DOS text files: whatever follows it is not parsed.
  if (const std::size_t end = text.find('\x1a'); end != std::string_view::npos) text = text.substr(0, end);
  ScannerSettings settings;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    // Counted before blank lines and comments are skipped, so that the number in a message is the
    // one an editor shows.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trimmed(line);
    if (line.empty() || line.front() == ';') continue;
    // Only the German literals go through dosText. Text taken from the file is in code page 437
    // already and is joined on unchanged.
    const auto failure = [number](const std::string& what) {
      return SettingsError{std::string(kSettingsFileName) + ", Zeile " + std::to_string(number) + ": " + what};
    };
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return failure(dosText("kein Eintrag der Form Name=Wert: ") + std::string(line));
    const std::string key = cp437::toUpper(std::string(trimmed(line.substr(0, equals))));
    const std::string value(trimmed(line.substr(equals + 1)));
    if (key == "SERVER") {
      // A socket path is a host path: its bytes as the host spells them.
      const std::optional<ServerAddress> address = parseServerAddress(cp437::toUtf8(value));
      if (!address) return failure(dosText("keine Server-Adresse (Socket-Pfad oder Rechner:Port): ") + value);
      settings.servers.push_back(*address);
    } else if (key.starts_with(kServerKey) && key.size() > kServerKey.size()) {
      // A server's limits, as its clamd.conf sets them, after its line.
      const std::string_view limit = std::string_view(key).substr(kServerKey.size());
      // The key as the file spells it, for the messages; `key` itself is in capitals by now.
      const std::string written(trimmed(line.substr(0, equals)));
      // Takes the value while no server is listed, so that setServerLimit can still tell whether
      // the name is known. Thus serverfoo=1 at the top of the file is an unknown entry, while
      // servermaxfilesize=25M there is told that it needs a server line before it.
      ServerLimits before_any_server;
      // Limits go to the server listed last. The reference holds for this line only, since a later
      // push_back may move the elements.
      ServerLimits& limits = settings.servers.empty() ? before_any_server : settings.servers.back().limits;
      const std::optional<bool> taken = setServerLimit(limits, limit, value);
      if (!taken) return failure(dosText("unbekannter Eintrag ") + written);
      if (settings.servers.empty()) return failure(written + dosText(" gehört zu einer server=-Zeile davor"));
      if (!*taken) return failure(written + dosText(serverLimitValues(limit)) + value);
      limits.known = true;
    } else if (key == "TIMEOUT") {
      // The order matters: std::stoi throws on an empty text or one without digits, so it runs
      // only after those tests. Four digits cannot overflow an int.
      if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(value) == 0)
        return failure(dosText("timeout braucht Sekunden (1 bis 9999): ") + value);
      settings.timeout = std::chrono::seconds(std::stoi(value));
    } else if (const auto* limit = std::find_if(std::begin(kLimitKeys), std::end(kLimitKeys),
                                                 [&key](const LimitKey& known) { return cp437::toUpper(known.key) == key; });
               limit != std::end(kLimitKeys)) {
      // The row's bound serves both the test and the message: maxrecursion=255 is taken, 256 is
      // refused with "1 bis 255".
      const std::optional<std::uint64_t> given = wholeNumber(value, limit->largest);
      if (!given)
        return failure(std::string(limit->key) + dosText(" braucht eine Zahl von 1 bis ") +
                       std::to_string(limit->largest) + ": " + value);
      limit->set(settings.limits, *given);
    } else if (key == "CLAMDCONF") {
      const std::string path = cp437::toUtf8(value);
      // A relative path would depend on the directory the program is started in. Whether the file
      // exists is not asked here.
      if (!path.starts_with('/'))
        return failure(dosText("clamdconf braucht einen absoluten Linux-Pfad: ") + value);
      settings.clamdConfig = path;
    } else if (key == "ENGINE") {
      if (cp437::toUpper(value) != "LOCAL") return failure(dosText("engine kennt nur local: ") + value);
      settings.localEngineOnly = true;
    } else if (key == "UPDATEMIRROR") {
      if (!isHostName(value)) return failure(dosText("updatemirror braucht einen Rechnernamen: ") + value);
      settings.update.mirror = value;
    } else if (key == "UPDATEURL") {
      if (!isDatabaseUrl(value))
        return failure(dosText("updateurl braucht eine Adresse mit http://, https:// oder file://: ") + value);
      settings.update.customUrls.push_back(value);
    } else if (key == "UPDATEPROXY") {
      // The last colon divides host and port. For "a:b:80" the host part is "a:b", which
      // isHostName refuses because of its colon.
      const std::size_t colon = value.rfind(':');
      const std::string port = colon == std::string::npos ? std::string() : value.substr(colon + 1);
      // The missing colon is tested first, as value.substr(0, npos) would pass the whole value off
      // as a host. The port must lie between 1 and 65535 but is kept as text.
      if (colon == std::string::npos || !isHostName(value.substr(0, colon)) || !wholeNumber(port, 65535))
        return failure(dosText("updateproxy braucht Rechner:Port: ") + value);
      settings.update.proxyHost = value.substr(0, colon);
      settings.update.proxyPort = port;
    } else {
      // A misspelt key is an error instead of being passed over, so a setting cannot go missing
      // unnoticed.
      return failure(dosText("unbekannter Eintrag ") + std::string(line.substr(0, equals)));
    }
  }
  return settings;
}

// The limits are copied before the list is replaced, because `listed` refers into that list. Where
// several lines show the same server, the last one's limits stay.
void useOnlyServer(ScannerSettings& settings, ServerAddress server) {
  for (const ServerAddress& listed : settings.servers)
    if (listed.shown == server.shown) server.limits = listed.limits;
  settings.servers = {std::move(server)};
}

// Only the name is compared, so a directory called scan.ini is found too, and reading it then
// fails with EINVAL. With several spellings side by side, the first in directory order is taken. A
// directory that cannot be listed counts as one without the file.
std::optional<std::filesystem::path> findSettingsFile(const std::filesystem::path& directory) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    if (cp437::toUpper(entry->path().filename().string()) == kSettingsFileName) return entry->path();
  }
  return std::nullopt;
}

std::variant<ScannerSettings, SettingsError> readScannerSettings(const std::filesystem::path& directory) {
  const std::optional<std::filesystem::path> file = findSettingsFile(directory);
  if (!file) return ScannerSettings{};
  const SettingsFileText read = readSettingsFile(*file, kLongestSettings);
  if (read.error != 0)
    return SettingsError{std::string(kSettingsFileName) + dosText(" kann nicht gelesen werden: ") +
                         dosText(read.error == EINVAL ? "keine Datei" : germanErrorText(read.error))};
  // The shortened text is not parsed, since its last line may be cut in the middle of a value.
  if (read.longer)
    return SettingsError{std::string(kSettingsFileName) + dosText(" ist länger als ") +
                         std::to_string(kLongestSettings >> 10) + " KB"};
  return parseScannerSettings(read.text);
}

}  // namespace korax::scanner
