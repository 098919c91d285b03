#include "scanner/scan_servers.h"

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
#include <limits>

#include "scanner/system_error_text.h"

namespace korax::scanner {
namespace {

// Chunks of the stream; clamd takes any size up to its StreamMaxLength.
constexpr std::size_t kChunkSize = 256 * 1024;
constexpr std::size_t kLongestAnswer = 4096;
constexpr const char* kSizeLimitText = "Größengrenze des Servers überschritten";

void setTimeouts(int descriptor, std::chrono::milliseconds timeout) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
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
  setTimeouts(descriptor, timeout);
  return descriptor;
}

int openConnection(const ServerAddress& server, std::chrono::milliseconds timeout, int& error) {
  if (!server.socketPath.empty()) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (server.socketPath.size() >= sizeof address.sun_path) {
      error = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(address.sun_path, server.socketPath.c_str(), server.socketPath.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
      error = errno;
      return -1;
    }
    if (connectWithin(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout, error) < 0) {
      ::close(descriptor);
      return -1;
    }
    return descriptor;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(server.host.c_str(), server.port.c_str(), &hints, &found) != 0) {
    error = EHOSTUNREACH;
    return -1;
  }
  int descriptor = -1;
  for (const addrinfo* candidate = found; candidate != nullptr && descriptor < 0; candidate = candidate->ai_next) {
    descriptor = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
    if (descriptor < 0) {
      error = errno;
      continue;
    }
    if (connectWithin(descriptor, candidate->ai_addr, candidate->ai_addrlen, timeout, error) < 0) {
      ::close(descriptor);
      descriptor = -1;
      continue;
    }
    // Small files are whole requests: no waiting for more to send.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ::freeaddrinfo(found);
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

bool sendText(int descriptor, const std::string& text) {
  return sendParts(descriptor, {{const_cast<char*>(text.data()), text.size()}});
}

// The answer up to its terminating NUL; none when the server closes the
// connection, says nothing within the timeout, or talks on and on.
std::optional<std::string> readAnswer(int descriptor) {
  std::string answer;
  char buffer[512];
  while (answer.size() < kLongestAnswer) {
    const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (const std::size_t end = answer.find('\0'); end != std::string::npos) {
      answer.resize(end);
      return answer;
    }
  }
  return std::nullopt;
}

// One file as zINSTREAM: the command, chunks with their length in four
// bytes, most significant first, and a chunk of length 0.
std::optional<std::string> streamFile(int descriptor, const void* data, std::size_t size) {
  static const char command[] = "zINSTREAM";  // sent with its NUL
  static unsigned char end[4] = {0, 0, 0, 0};
  const char* bytes = static_cast<const char*>(data);
  std::size_t offset = 0;
  bool sent = true;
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
    offset += chunk;
    if (offset == size) parts.push_back({end, sizeof end});
    // A server that refuses more (its size limit) has answered already.
    sent = sendParts(descriptor, std::move(parts));
  } while (sent && offset < size);
  return readAnswer(descriptor);
}

}  // namespace

struct ServerPool::Server {
  ServerAddress address;
  std::atomic<bool> down = false;
  // The smallest stream the server refused as too large: larger ones are
  // not sent again.
  std::atomic<std::uint64_t> refusedSize = std::numeric_limits<std::uint64_t>::max();
};

struct ServerPool::Connection {
  std::size_t server = 0;
  int descriptor = -1;

  void close() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
  }
};

std::optional<ServerAddress> parseServerAddress(const std::string& text) {
  if (text.starts_with('/')) return ServerAddress{text, "", "", text};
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
  return ServerAddress{"", host, port, text};
}

Verdict verdictOfAnswer(const std::string& answer) {
  std::string text = answer;
  // The session's request number.
  if (const std::size_t digits = text.find_first_not_of("0123456789");
      digits != std::string::npos && digits > 0 && text.compare(digits, 2, ": ") == 0)
    text.erase(0, digits + 2);
  if (text.ends_with(" ERROR")) {
    text.resize(text.size() - 6);
    if (text.find("size limit exceeded") != std::string::npos) return {Verdict::Kind::Failed, kSizeLimitText};
    return {Verdict::Kind::Failed, "Server: " + text};
  }
  if (text.starts_with("stream: ")) {
    const std::string result = text.substr(8);
    if (result == "OK") return {};
    if (result.ends_with(" FOUND") && result.size() > 6)
      return {Verdict::Kind::Infected, result.substr(0, result.size() - 6)};
  }
  return {Verdict::Kind::Failed, "unverständliche Antwort des Servers: " + text};
}

ServerPool::ServerPool(std::vector<ServerAddress> servers, std::chrono::milliseconds timeout,
                       std::function<void(const std::string&)> serverDown)
    : timeout_(timeout), serverDown_(std::move(serverDown)) {
  for (ServerAddress& address : servers) {
    servers_.push_back(std::make_unique<Server>());
    servers_.back()->address = std::move(address);
  }
}

ServerPool::~ServerPool() {
  for (const auto& connection : connections_) {
    if (connection->descriptor >= 0) sendText(connection->descriptor, std::string("zEND", 5));
    connection->close();
  }
}

bool ServerPool::greet(std::vector<std::string>& lines) {
  for (std::size_t index = 0; index < servers_.size(); ++index) {
    Server& server = *servers_[index];
    int error = 0;
    const int descriptor = openConnection(server.address, timeout_, error);
    std::optional<std::string> version;
    if (descriptor >= 0) {
      if (sendText(descriptor, std::string("zVERSION", 9))) version = readAnswer(descriptor);
      if (!version) error = ETIMEDOUT;
      ::close(descriptor);
    }
    if (!version) {
      server.down = true;
      lines.push_back("Server " + server.address.shown + ": nicht erreichbar (" + germanErrorText(error) + ")");
      continue;
    }
    lines.push_back("Server " + server.address.shown + ": " + *version);
    for (std::size_t count = 0; count < kConnectionsPerServer; ++count) {
      connections_.push_back(std::make_unique<Connection>());
      connections_.back()->server = index;
    }
  }
  return !connections_.empty();
}

std::optional<std::size_t> ServerPool::liveServerFrom(std::size_t first) const {
  for (std::size_t step = 0; step < servers_.size(); ++step) {
    const std::size_t index = (first + step) % servers_.size();
    if (!servers_[index]->down) return index;
  }
  return std::nullopt;
}

void ServerPool::dropOut(std::size_t server, const std::string& reason) {
  // Only the first connection to notice it says so.
  if (servers_[server]->down.exchange(true)) return;
  serverDown_("Server " + servers_[server]->address.shown + " fällt aus (" + reason +
              "); die anderen Server prüfen weiter");
}

Verdict ServerPool::scan(std::size_t index, const void* data, std::size_t size) {
  Connection& connection = *connections_[index];
  while (true) {
    const std::optional<std::size_t> live = liveServerFrom(connection.server);
    if (!live) {
      connection.close();
      return {Verdict::Kind::NotScanned, "kein Server erreichbar"};
    }
    if (*live != connection.server) {
      connection.close();
      connection.server = *live;
    }
    Server& server = *servers_[connection.server];
    if (size >= server.refusedSize) return {Verdict::Kind::Failed, kSizeLimitText};
    const bool reused = connection.descriptor >= 0;
    if (!reused) {
      int error = 0;
      connection.descriptor = openConnection(server.address, timeout_, error);
      if (connection.descriptor >= 0 && !sendText(connection.descriptor, std::string("zIDSESSION", 11))) {
        error = errno;
        connection.close();
      }
      if (connection.descriptor < 0) {
        dropOut(connection.server, germanErrorText(error));
        continue;
      }
    }
    const std::optional<std::string> answer = streamFile(connection.descriptor, data, size);
    if (!answer) {
      const int error = errno;
      connection.close();
      // A session that lay idle may have been ended by the server: one
      // more try on a new one before the server counts as gone.  One that
      // timed out is not tried again.
      const bool timed_out = error == EAGAIN || error == ETIMEDOUT;
      if (!reused || timed_out)
        dropOut(connection.server, germanErrorText(timed_out ? ETIMEDOUT : error == 0 ? ECONNRESET : error));
      continue;
    }
    const Verdict verdict = verdictOfAnswer(*answer);
    if (verdict.kind == Verdict::Kind::Failed) {
      // The server ends the session after an error.
      connection.close();
      if (verdict.detail == kSizeLimitText) {
        std::uint64_t known = server.refusedSize;
        while (size < known && !server.refusedSize.compare_exchange_weak(known, size)) {
        }
      }
    }
    return verdict;
  }
}

}  // namespace korax::scanner
