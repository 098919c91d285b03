// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/servers/server_address.h"

namespace korax::scanner {

// A leading slash makes the whole text a socket path; otherwise the last colon parts host from
// port, so "[::1]:3310" gives host "::1" and port "3310".
std::optional<ServerAddress> parseServerAddress(const std::string& text) {
  if (text.starts_with('/')) return ServerAddress{text, "", "", text, {}};
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return std::nullopt;  // IPv6 only in brackets
  if (host.find_first_of(" \t[]/") != std::string::npos) return std::nullopt;
  // At most five characters, all digits, are let through to std::stoi, so it can neither throw nor
  // overflow; 0 and 65536 are refused.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) == 0 || std::stoi(port) > 65535)
    return std::nullopt;
  return ServerAddress{"", host, port, text, {}};
}

}  // namespace korax::scanner
