#include "scanner/servers/clamd_protocol.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace korax::scanner {
namespace {

// Chunks of the stream; clamd takes any size up to its StreamMaxLength.
constexpr std::size_t kChunkSize = 256 * 1024;
constexpr std::size_t kLongestAnswer = 4096;


// The length of the session's request number and its ": " at the start of
// an answer, 0 for none.
std::size_t numberLength(const std::string& answer) {
  const std::size_t digits = answer.find_first_not_of("0123456789");
  if (digits == std::string::npos || digits == 0 || answer.compare(digits, 2, ": ") != 0) return 0;
  return digits + 2;
}

// The length of what an answer is about and its ": " ("stream: " for a
// stream, "fd[7]: " for a file handed over), 0 for none.
std::size_t subjectLength(const std::string& text) {
  if (text.starts_with("stream: ")) return 8;
  if (!text.starts_with("fd[")) return 0;
  const std::size_t digits = text.find_first_not_of("0123456789", 3);
  if (digits == std::string::npos || digits == 3 || text.compare(digits, 3, "]: ") != 0) return 0;
  return digits + 3;
}

// Sending waits at most `timeout` for each step forward; the wait for an
// answer is bounded as a whole (see readAnswer).
void setSendTimeout(int descriptor, std::chrono::milliseconds timeout) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Connects within `timeout`; -1 and the reason in `error` on failure.
int connectWithin(int descriptor, const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout,
                  int& error) {
  const int flags = ::fcntl(descriptor, F_GETFL);
  ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  if (::connect(descriptor, address, length) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      error = errno;
      return -1;
    }
    pollfd waiting{descriptor, POLLOUT, 0};
    int ready = 0;
    do ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      error = ETIMEDOUT;
      return -1;
    }
    socklen_t size = sizeof error;
    if (ready < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      if (error == 0) error = errno;
      return -1;
    }
  }
  ::fcntl(descriptor, F_SETFL, flags);
  setSendTimeout(descriptor, timeout);
  return descriptor;
}

// Sends all the parts, in order; false when the connection fails.  No
// SIGPIPE: a server gone away is an answer, not the end of the run.
bool sendParts(int descriptor, std::vector<iovec> parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    msghdr message{};
    message.msg_iov = parts.data() + first;
    message.msg_iovlen = parts.size() - first;
    const ssize_t sent = ::sendmsg(descriptor, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    auto left = static_cast<std::size_t>(sent);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

Reply timedOut() { return {Reply::Kind::TimedOut, "", ETIMEDOUT}; }
Reply untrusted(const char* why) { return {Reply::Kind::Untrusted, why, 0}; }

enum class Waiting { Nothing, Data, Closed };

// What the server has sent that was not asked for yet.
Waiting waitingInput(int descriptor) {
  char byte = 0;
  const ssize_t got = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got > 0) return Waiting::Data;
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return Waiting::Nothing;
  return Waiting::Closed;
}

// An answer counts only for the request whose number it begins with.
Reply answerTo(Reply reply, const std::string& number) {
  if (reply.kind != Reply::Kind::Answer || reply.text.starts_with(number)) return reply;
  return untrusted(numberLength(reply.text) > 0 ? "Antwort mit falscher Nummer" : "unverständliche Antwort");
}

// An answer that came before the whole stream was sent: only clamd's
// refusal of a stream beyond its size limit, for this request, is one.
Reply earlyAnswer(int descriptor, std::chrono::milliseconds timeout, const std::string& number) {
  Reply reply = readAnswer(descriptor, timeout);
  if (reply.kind != Reply::Kind::Answer) return reply;
  if (reply.text.starts_with(number) && refusesSize(reply.text)) return reply;
  return untrusted("Antwort vor dem Ende der Datei");
}

}  // namespace

Reply broken(int error) { return {Reply::Kind::Broken, "", error == 0 ? ECONNRESET : error}; }

Descriptor openConnection(const ServerAddress& server, std::chrono::milliseconds timeout, int& error) {
  if (!server.socketPath.empty()) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (server.socketPath.size() >= sizeof address.sun_path) {
      error = ENAMETOOLONG;
      return Descriptor(-1);
    }
    std::memcpy(address.sun_path, server.socketPath.c_str(), server.socketPath.size() + 1);
    Descriptor descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!descriptor.valid()) {
      error = errno;
      return descriptor;
    }
    if (connectWithin(descriptor.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout, error) < 0)
      return Descriptor(-1);
    return descriptor;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(server.host.c_str(), server.port.c_str(), &hints, &found) != 0) {
    error = EHOSTUNREACH;
    return Descriptor(-1);
  }
  Descriptor descriptor(-1);
  for (const addrinfo* candidate = found; candidate != nullptr && !descriptor.valid();
       candidate = candidate->ai_next) {
    Descriptor attempt(::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol));
    if (!attempt.valid()) {
      error = errno;
      continue;
    }
    if (connectWithin(attempt.get(), candidate->ai_addr, candidate->ai_addrlen, timeout, error) < 0) continue;
    // Small files are whole requests: no waiting for more to send.
    const int on = 1;
    ::setsockopt(attempt.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    descriptor = std::move(attempt);
  }
  ::freeaddrinfo(found);
  return descriptor;
}

bool sendText(int descriptor, const std::string& text) {
  return sendParts(descriptor, {{const_cast<char*>(text.data()), text.size()}});
}

// The answer up to its terminating NUL, all of it within `timeout`: a
// server that sends a byte now and then does not hold a connection (and
// its file) for longer.  Bytes after the NUL are a second answer.
Reply readAnswer(int descriptor, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string answer;
  char buffer[512];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{descriptor, POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&waiting, 1, static_cast<int>(left.count()) + 1) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return timedOut();
    const ssize_t got = ready < 0 ? -1 : ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return broken(got < 0 ? errno : 0);
    answer.append(buffer, static_cast<std::size_t>(got));
    if (const std::size_t end = answer.find('\0'); end != std::string::npos) {
      if (end + 1 != answer.size()) return untrusted("mehr als eine Antwort");
      answer.resize(end);
      return {Reply::Kind::Answer, answer, 0};
    }
    if (answer.size() > kLongestAnswer) return untrusted("überlange Antwort");
  }
}

// One file as zINSTREAM, request `request` of the session: the command,
// chunks with their length in four bytes, most significant first, and a
// chunk of length 0.  Before each part, the server must have said nothing.
Reply streamFile(int descriptor, const void* data, std::size_t size, std::uint64_t request,
                 std::chrono::milliseconds timeout) {
  static const char command[] = "zINSTREAM";  // sent with its NUL
  static unsigned char end[4] = {0, 0, 0, 0};
  const std::string number = std::to_string(request) + ": ";
  const char* bytes = static_cast<const char*>(data);
  std::size_t offset = 0;
  do {
    const std::size_t chunk = std::min(kChunkSize, size - offset);
    unsigned char length[4] = {static_cast<unsigned char>(chunk >> 24), static_cast<unsigned char>(chunk >> 16),
                               static_cast<unsigned char>(chunk >> 8), static_cast<unsigned char>(chunk)};
    std::vector<iovec> parts;
    if (offset == 0) parts.push_back({const_cast<char*>(command), sizeof command});
    if (chunk > 0) {
      parts.push_back({length, sizeof length});
      parts.push_back({const_cast<char*>(bytes + offset), chunk});
    }
    const bool first = offset == 0;
    offset += chunk;
    if (offset == size) parts.push_back({end, sizeof end});
    switch (waitingInput(descriptor)) {
      case Waiting::Nothing: break;
      // A session that lay idle may have been ended by the server.
      case Waiting::Closed: return broken(ECONNRESET);
      case Waiting::Data:
        if (first) return untrusted("Antwort ohne Anfrage");
        return earlyAnswer(descriptor, timeout, number);
    }
    if (!sendParts(descriptor, std::move(parts))) {
      const int error = errno;
      // A server that refuses more (its size limit) has answered already.
      if (waitingInput(descriptor) == Waiting::Data) return earlyAnswer(descriptor, timeout, number);
      return error == EAGAIN || error == ETIMEDOUT ? timedOut() : broken(error);
    }
  } while (offset < size);
  return answerTo(readAnswer(descriptor, timeout), number);
}

// One open file handed to the server (zFILDES), request `request` of the
// session: the command, then a byte that carries the descriptor.  The
// server reads the file itself; nothing of it is copied here.
Reply passFile(int descriptor, int file, std::uint64_t request, std::chrono::milliseconds timeout) {
  switch (waitingInput(descriptor)) {
    case Waiting::Nothing: break;
    case Waiting::Closed: return broken(ECONNRESET);
    case Waiting::Data: return untrusted("Antwort ohne Anfrage");
  }
  if (!sendText(descriptor, std::string("zFILDES", 8))) return errno == EAGAIN ? timedOut() : broken(errno);
  char carrier = 0;
  iovec part{&carrier, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof file)] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof file);
  std::memcpy(CMSG_DATA(header), &file, sizeof file);
  ssize_t sent = 0;
  do sent = ::sendmsg(descriptor, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  const std::string number = std::to_string(request) + ": ";
  if (sent != 1) {
    const int error = sent < 0 ? errno : 0;
    // A server that will not take the open file may have said so and
    // closed before the descriptor went out.
    if (waitingInput(descriptor) == Waiting::Data) return answerTo(readAnswer(descriptor, timeout), number);
    return error == EAGAIN ? timedOut() : broken(error);
  }
  return answerTo(readAnswer(descriptor, timeout), number);
}

// An error about the request rather than a file ("No file descriptor
// received."): the server would not take the open file.
bool refusesFile(const std::string& answer) {
  const std::string text = answer.substr(numberLength(answer));
  return text.ends_with(" ERROR") && subjectLength(text) == 0 && !refusesSize(text);
}

bool refusesSize(const std::string& answer) {
  const std::string text = answer.substr(numberLength(answer));
  return text.starts_with("INSTREAM size limit exceeded") && text.ends_with(" ERROR");
}

// A server's text in the report and on the screen: its control characters
// would be commands to a terminal or break the report's lines.
std::string printable(std::string text) {
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return text;
}

std::optional<ServerAddress> parseServerAddress(const std::string& text) {
  if (text.starts_with('/')) return ServerAddress{text, "", "", text, {}};
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos) return std::nullopt;  // IPv6 only in brackets
  if (host.find_first_of(" \t[]/") != std::string::npos) return std::nullopt;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) == 0 || std::stoi(port) > 65535)
    return std::nullopt;
  return ServerAddress{"", host, port, text, {}};
}

Verdict verdictOfAnswer(const std::string& answer) {
  std::string text = printable(answer.substr(numberLength(answer)));
  if (refusesSize(text)) return {Verdict::Kind::Incomplete, serverLimitText("StreamMaxLength")};
  if (text.ends_with(" ERROR")) {
    text.resize(text.size() - 6);
    return {Verdict::Kind::Failed, "Server: " + text.substr(subjectLength(text))};
  }
  if (const std::size_t subject = subjectLength(text); subject > 0) {
    const std::string result = text.substr(subject);
    if (result == "OK") return {};
    if (result.ends_with(" FOUND") && result.size() > 6) {
      const std::string name = result.substr(0, result.size() - 6);
      if (name.starts_with(kLimitFindPrefix))
        return {Verdict::Kind::Incomplete, serverLimitText(std::string_view(name).substr(kLimitFindPrefix.size()))};
      return {Verdict::Kind::Infected, name};
    }
  }
  return {Verdict::Kind::Failed, std::string(kUnreadableAnswer) + text};
}

std::string serverLimitText(std::string_view limit, std::optional<std::uint64_t> size) {
  static constexpr struct {
    std::string_view name;
    std::string_view what;
  } kLimits[] = {
      {"MaxFileSize", "Datei zu groß"},          {"StreamMaxLength", "Datei zu groß"},
      {"MaxScanSize", "zu viel zu prüfen"},      {"MaxRecursion", "zu tief verschachtelt"},
      {"MaxFiles", "zu viele Dateien darin"},    {"MaxScanTime", "Prüfung dauerte zu lange"},
  };
  std::string text(kServerLimitPrefix);
  for (const auto& known : kLimits)
    if (limit == known.name)
      return text.append(known.what).append(", ").append(known.name) + (size ? " " + clamdSizeText(*size) : "");
  return text.append(limit);
}

std::string clamdSizeText(std::uint64_t size) {
  if (size % (1 << 20) == 0) return std::to_string(size >> 20) + "M";
  if (size % (1 << 10) == 0) return std::to_string(size >> 10) + "K";
  return std::to_string(size);
}

}  // namespace korax::scanner
