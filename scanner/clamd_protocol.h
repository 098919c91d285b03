// The clamd protocol as scan speaks it, one request at a time over one
// connection: connecting within a timeout, a file as a stream of chunks
// (zINSTREAM) or handed over open (zFILDES), and the answers, which are
// hostile input: read within the timeout, bounded in length, counted only
// for the request whose number they name.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/dos/descriptor.h"
#include "scanner/engine.h"

namespace korax::scanner {

// A server as the settings name it: a Unix socket path, or host:port
// ("[::1]:3310" for an IPv6 address).
struct ServerAddress {
  // clamd says OK for a file beyond its MaxFileSize or MaxScanSize without
  // judging all of it; a stream that large its StreamMaxLength refuses.
  // Up to the smallest file limit clamd has had by default (Debian's
  // still), an open file is handed over; a larger one goes as a stream.
  static constexpr std::uint64_t kUsualFileLimit = 25 << 20;

  std::string socketPath;  // set for a Unix socket
  std::string host;
  std::string port;
  std::string shown;  // as given, for the screen and the report
  // The largest file handed over open, from the server's own configuration
  // where it is known.
  std::uint64_t handOverLimit = kUsualFileLimit;
};

// None for a text that names no server.
std::optional<ServerAddress> parseServerAddress(const std::string& text);

// What a server answered for one stream ("stream: OK", "stream: NAME FOUND",
// "... ERROR"), with the session's "N: " in front or not.
Verdict verdictOfAnswer(const std::string& answer);

// The failures the pool of connections tells apart: a server's refusal of
// a stream beyond its size limit, and an answer that makes no sense.
inline constexpr const char* kSizeLimitText = "Größengrenze des Servers überschritten";
inline constexpr const char* kUnreadableAnswer = "unverständliche Antwort des Servers: ";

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
