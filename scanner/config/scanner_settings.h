// SPDX-License-Identifier: GPL-2.0-or-later
// The scanner's settings file SCAN.INI, beside the program: plain
// key=value lines in code page 437, comments after ";" at a line's start.
//   server=/run/clamav/clamd.ctl   a clamd server (Unix socket or host:port);
//                                  one line per server, none: the local engine
//   servermaxfilesize=25M          that server's limits, as its clamd.conf
//   serveralertexceedsmax=yes      sets them (MaxFileSize, MaxScanSize,
//                                  StreamMaxLength, MaxRecursion, MaxFiles,
//                                  AlertExceedsMax): on lines after its own;
//                                  any of them, and the rest are clamd's
//                                  defaults
//   timeout=60                     seconds a server may take to answer
//   maxfilesize=2048               the engine's limits (see EngineLimits):
//   maxscansize=8192               megabytes, levels, files and seconds;
//   maxrecursion=40                a file the engine stops short on is
//   maxfiles=100000                reported as not checked in full
//   maxscantime=600
//   clamdconf=/etc/clamav/clamd.conf  where the system's clamd is found
//                                  when no server is named (a host path)
//   engine=local                   always the own engine, no system clamd
//   updatemirror=db.de.clamav.net  where /UPDATE fetches ClamAV's database
//   updateurl=http://host/x.ndb    a database of its own for /UPDATE to fetch
//                                  (one line each); with any, only those
//   updateproxy=proxy:3128         the HTTP proxy /UPDATE goes through
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scanner/config/clamd_config.h"
#include "scanner/engine/engine.h"
#include "scanner/servers/server_address.h"

namespace korax::scanner {

inline constexpr std::string_view kSettingsFileName = "SCAN.INI";

// Where /UPDATE fetches signatures from; empty: freshclam's defaults.
struct UpdateSettings {
  std::string mirror;                   // a host name
  std::vector<std::string> customUrls;  // http, https or file URLs
  std::string proxyHost;
  std::string proxyPort;
};

struct ScannerSettings {
  std::vector<ServerAddress> servers;
  std::chrono::milliseconds timeout{60'000};
  EngineLimits limits;
  std::filesystem::path clamdConfig = kSystemClamdConfig;
  bool localEngineOnly = false;
  UpdateSettings update;
};

// /SERVER's one server in place of those of the file, with the limits the
// file states for it where it lists it too (spelt the same).
void useOnlyServer(ScannerSettings& settings, ServerAddress server);

// A line that cannot be used: German (code page 437), with its number.
struct SettingsError {
  std::string message;
};

std::variant<ScannerSettings, SettingsError> parseScannerSettings(std::string_view text);

// SCAN.INI in `directory`, its name in any letter case, as DOS finds it.
std::optional<std::filesystem::path> findSettingsFile(const std::filesystem::path& directory);

// The settings of the file in `directory`; none there: the defaults.  A
// file that cannot be read, no regular file or one longer than any
// settings file is an error too.
std::variant<ScannerSettings, SettingsError> readScannerSettings(const std::filesystem::path& directory);

}  // namespace korax::scanner
