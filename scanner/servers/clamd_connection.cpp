// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/servers/clamd_connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace korax::scanner {
namespace {

constexpr std::size_t kLongestAnswer = 4096;

std::atomic<int> stopDescriptor = -1;

// Polls `waiting` for up to `timeout` milliseconds, and the stop: as poll,
// or -1 with ECANCELED once the run is to stop.
int pollUnlessStopped(pollfd& waiting, int timeout) {
  pollfd both[2] = {waiting, {stopDescriptor, POLLIN, 0}};
  const int ready = ::poll(both, 2, timeout);
  waiting.revents = both[0].revents;
  if (ready > 0 && both[0].revents == 0) {
    errno = ECANCELED;
    return -1;
  }
  return ready;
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
    do ready = pollUnlessStopped(waiting, static_cast<int>(timeout.count()));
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

}  // namespace

void stopServerWaitsOn(int descriptor) { stopDescriptor = descriptor; }

bool serverWaitsStopped() {
  pollfd stop{stopDescriptor, POLLIN, 0};
  return stopDescriptor >= 0 && ::poll(&stop, 1, 0) > 0;
}

Reply broken(int error) { return {Reply::Kind::Broken, "", systemError(error == 0 ? ECONNRESET : error)}; }
Reply timedOut() { return {Reply::Kind::TimedOut, "", systemError(ETIMEDOUT)}; }
Reply untrusted(Reason why) { return {Reply::Kind::Untrusted, "", {why}}; }

// No SIGPIPE: a server gone away is an answer, not the end of the run.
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

Waiting waitingInput(int descriptor) {
  char byte = 0;
  const ssize_t got = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got > 0) return Waiting::Data;
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return Waiting::Nothing;
  return Waiting::Closed;
}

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
    const int ready = left.count() > 0 ? pollUnlessStopped(waiting, static_cast<int>(left.count()) + 1) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return timedOut();
    const ssize_t got = ready < 0 ? -1 : ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return broken(got < 0 ? errno : 0);
    answer.append(buffer, static_cast<std::size_t>(got));
    if (std::optional<Reply> reply = answerIn(answer)) return *reply;
  }
}

// The length is the answer's, not that of the pieces it came in: the same
// bytes give the same reply however the network cut them.
std::optional<Reply> answerIn(const std::string& received) {
  const std::size_t end = received.find('\0');
  if (std::min(end, received.size()) > kLongestAnswer) return untrusted(Reason::AnswerTooLong);
  if (end == std::string::npos) return std::nullopt;
  if (end + 1 != received.size()) return untrusted(Reason::AnswerSeveral);
  return Reply{Reply::Kind::Answer, received.substr(0, end), {}};
}

}  // namespace korax::scanner
