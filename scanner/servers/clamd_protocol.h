// The clamd protocol as scan speaks it, one request at a time over one
// connection: connecting within a timeout, a file as a stream of chunks
// (zINSTREAM) or handed over open (zFILDES), and the answers, which are
// hostile input: read within the timeout, bounded in length, counted only
// for the request whose number they name.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/descriptor.h"
#include "scanner/engine/engine.h"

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

// What a server answered for one stream ("stream: OK", "stream: NAME FOUND",
// "... ERROR"), with the session's "N: " in front or not.  A limit the
// server names is no find: the file was not judged in full.
Verdict verdictOfAnswer(const std::string& answer);

// clamd's refusal of a stream beyond its StreamMaxLength.
bool refusesSize(const std::string& answer);

// An answer that makes no sense: the server is not asked again.
inline constexpr const char* kUnreadableAnswer = "unverständliche Antwort des Servers: ";

// What the report says of a file that a server's limit kept from being
// judged in full (German, UTF-8), after this.
inline constexpr std::string_view kServerLimitPrefix = "Grenze des Servers: ";
// The text for the limit clamd names `limit` ("MaxFileSize"), with its
// size where it was scan that held a file to it.
std::string serverLimitText(std::string_view limit, std::optional<std::uint64_t> size = std::nullopt);

// A size as clamd.conf writes it: "25M", "512K", bytes.
std::string clamdSizeText(std::uint64_t size);

// What one request came to.  Anything but an answer in time ends the
// connection.
struct Reply {
  enum class Kind { Answer, Broken, TimedOut, Untrusted } kind = Kind::Answer;
  std::string text;  // the answer; for Untrusted, why (German, UTF-8)
  int error = 0;     // for Broken
};

Reply broken(int error);

// A connection to the server within `timeout`; an invalid one and the
// reason in `error` on failure.
Descriptor openConnection(const ServerAddress& server, std::chrono::milliseconds timeout, int& error);

// A command with its NUL; false when the connection fails.
bool sendText(int descriptor, const std::string& text);

// The answer up to its terminating NUL, all of it within `timeout`.
Reply readAnswer(int descriptor, std::chrono::milliseconds timeout);

// One file as zINSTREAM, request `request` of the session.
Reply streamFile(int descriptor, const void* data, std::size_t size, std::uint64_t request,
                 std::chrono::milliseconds timeout);

// One open file handed to the server (zFILDES), request `request` of the
// session.
Reply passFile(int descriptor, int file, std::uint64_t request, std::chrono::milliseconds timeout);

// An error about the request rather than a file: the server would not
// take the open file.
bool refusesFile(const std::string& answer);

// A server's text in the report and on the screen, its control characters
// made harmless.
std::string printable(std::string text);

}  // namespace korax::scanner
