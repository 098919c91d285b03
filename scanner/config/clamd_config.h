// SPDX-License-Identifier: GPL-2.0-or-later
// Where the system's clamd listens, as its own configuration file says:
// its LocalSocket, else its TCPSocket on its TCPAddr; and what it judges in
// full there.  clamd's file has "Name value" lines and comments after "#".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/report/outcome.h"
#include "scanner/servers/server_address.h"

namespace korax::scanner {

// Debian's clamav-daemon keeps its configuration here.
inline const std::filesystem::path kSystemClamdConfig = "/etc/clamav/clamd.conf";

struct ClamdLookup {
  // Missing: there is no such file (no clamd installed); Unusable: the file
  // is there but names no address that can be used, or cannot be read.
  enum class Kind { Found, Missing, Unusable } kind = Kind::Missing;
  ServerAddress address;  // for Found
  Outcome why;            // for Missing and Unusable
  std::filesystem::path file;  // the file read, which the words of why name first; empty for none
  std::filesystem::path databaseDirectory;  // its DatabaseDirectory; empty where it names none
};

// The limit clamd.conf names `name` (in any letter case: "MaxFileSize",
// "AlertExceedsMax") set from `value` as clamd 1.4 reads it: a size in
// bytes or with K, M or G after it, 0 for none (a file no larger than
// libclamav takes); a number, of which clamd keeps 32 bits; yes or no.
// None for a name that is no limit, false for a value clamd would not take.
std::optional<bool> setServerLimit(ServerLimits& limits, std::string_view name, std::string_view value);

// The address in a clamd.conf, with the limits it sets.
ClamdLookup clamdAddressOf(std::string_view configuration);
ClamdLookup readClamdConfig(const std::filesystem::path& file);

}  // namespace korax::scanner
