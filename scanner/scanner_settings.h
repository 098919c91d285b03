// The scanner's settings file SCAN.INI, beside the program: plain
// key=value lines in code page 437, comments after ";" at a line's start.
//   server=/run/clamav/clamd.ctl   a clamd server (Unix socket or host:port);
//                                  one line per server, none: the local engine
//   timeout=60                     seconds a server may take to answer
//   clamdconf=/etc/clamav/clamd.conf  where the system's clamd is found
//                                  when no server is named (a host path)
//   engine=local                   always the own engine, no system clamd
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scanner/clamd_config.h"
#include "scanner/scan_servers.h"

namespace korax::scanner {

inline constexpr std::string_view kSettingsFileName = "SCAN.INI";

struct ScannerSettings {
  std::vector<ServerAddress> servers;
  std::chrono::milliseconds timeout{60'000};
  std::filesystem::path clamdConfig = kSystemClamdConfig;
  bool localEngineOnly = false;
};

// A line that cannot be used: German (code page 437), with its number.
struct SettingsError {
  std::string message;
};

std::variant<ScannerSettings, SettingsError> parseScannerSettings(std::string_view text);

// SCAN.INI in `directory`, its name in any letter case, as DOS finds it.
std::optional<std::filesystem::path> findSettingsFile(const std::filesystem::path& directory);

// The settings of the file in `directory`; none there: the defaults.  A
// file that cannot be read is an error too.
std::variant<ScannerSettings, SettingsError> readScannerSettings(const std::filesystem::path& directory);

}  // namespace korax::scanner
