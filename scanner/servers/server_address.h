// SPDX-License-Identifier: GPL-2.0-or-later
// A clamd server as the settings name it, with what it judges in full.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace korax::scanner {

// What a clamd judges in full, as its clamd.conf sets it; clamd's own
// defaults (clamav 1.x, clamd.conf(5)) where it says nothing.  clamd says
// OK for a file beyond its MaxFileSize or MaxScanSize without judging all
// of it, and so for an archive nested deeper than MaxRecursion or holding
// more than MaxFiles files, and for any file it spent MaxScanTime on; only
// with AlertExceedsMax does it name the limit instead
// ("Heuristics.Limits.Exceeded.MaxFileSize FOUND").  A stream beyond
// StreamMaxLength it refuses.
struct ServerLimits {
  static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();  // clamd's 0

  std::uint64_t maxFileSize = std::uint64_t{100} << 20;
  std::uint64_t maxScanSize = std::uint64_t{400} << 20;
  std::uint64_t streamMaxLength = std::uint64_t{100} << 20;
  std::uint64_t maxRecursion = 17;
  std::uint64_t maxFiles = 10'000;
  std::uint64_t maxScanTime = 120'000;  // milliseconds
  bool alertExceedsMax = false;
  // Whether these are the server's own (read from its clamd.conf, or
  // stated in SCAN.INI), else only clamd's defaults taken for a server
  // scan knows nothing of.
  bool known = false;

  // The largest file the server judges in full.
  std::uint64_t wholeFile() const { return std::min(maxFileSize, maxScanSize); }
  bool operator==(const ServerLimits&) const = default;
};

// A server as the settings name it: a Unix socket path, or host:port
// ("[::1]:3310" for an IPv6 address).
struct ServerAddress {
  // Up to the smallest file limit clamd has had by default (Debian's
  // still), an open file is handed over to a server whose limits are not
  // known; a larger one goes as a stream, which a server with a smaller
  // file limit refuses at the same size, as both defaults have it.
  static constexpr std::uint64_t kUsualFileLimit = 25 << 20;

  std::string socketPath;  // set for a Unix socket
  std::string host;
  std::string port;
  std::string shown;  // as given, for the screen and the report
  ServerLimits limits;

  // The largest file handed over open.
  std::uint64_t handOverLimit() const { return limits.known ? limits.wholeFile() : kUsualFileLimit; }
};

// None for a text that names no server.
std::optional<ServerAddress> parseServerAddress(const std::string& text);

}  // namespace korax::scanner
