// SPDX-License-Identifier: GPL-2.0-or-later
// A clamd stand-in of the test's own on a Unix socket: it speaks clamd's
// session protocol (zVERSION, zIDSESSION, zINSTREAM, zFILDES, zEND), judges
// a stream or a file handed over by whether it holds EICAR's text, and
// misbehaves as the test asks: the hostile or broken server a scan must not
// trust.  Unless told to take them, it refuses open files as clamd does
// over TCP.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korax::scanner::testing {

// One stream as the stand-in judged it.
struct StandInRequest {
  std::uint64_t number = 0;  // in its session, from 1
  std::size_t size = 0;
  std::string verdict;          // the honest one: "stream: OK", "fd[5]: NAME FOUND"
  std::string previousVerdict;  // of the request before on the connection, or the honest one for the first
};

inline std::string honestAnswer(const StandInRequest& request) {
  return std::to_string(request.number) + ": " + request.verdict + std::string(1, '\0');
}

struct StandInPlan {
  std::string version = "ClamAV 1.0.0/27000/stand-in";  // the answer to zVERSION
  // The bytes sent for a request, NULs included.
  std::function<std::string(const StandInRequest&)> answer = honestAnswer;
  // Answers as soon as a stream of more than one chunk begins, before it
  // has all of it.
  bool answerEarly = false;
  std::chrono::milliseconds lag{0};      // before each answer
  std::chrono::milliseconds trickle{0};  // between the bytes of an answer
  // Answers in all; after them the stand-in reads on and says nothing.
  std::size_t hangAfter = std::numeric_limits<std::size_t>::max();
  // Then it ends the session, as clamd does with one that lay idle.
  std::size_t answersPerSession = std::numeric_limits<std::size_t>::max();
  bool breakOnStream = false;  // closes the connection when a stream begins
  bool takesFiles = false;     // judges the open files it is handed
};

class ClamdStandIn {
 public:
  static constexpr const char* kVirusName = "KORAX.Test.EICAR.UNOFFICIAL";

  ClamdStandIn(const std::filesystem::path& socket_path, StandInPlan plan)
      : path_(socket_path), plan_(std::move(plan)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    acceptor_ = std::thread([this] { acceptConnections(); });
  }
  ~ClamdStandIn() {
    stopping_ = true;
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
      const std::lock_guard lock(mutex_);
      for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& thread : threads_) thread.join();
    for (const int connection : connections_) ::close(connection);
    if (listener_ >= 0) {
      ::close(listener_);
      ::unlink(path_.c_str());
    }
  }
  ClamdStandIn(const ClamdStandIn&) = delete;
  ClamdStandIn& operator=(const ClamdStandIn&) = delete;

  bool ready() const { return listener_ >= 0; }
  std::string address() const { return path_.string(); }
  // What it was given to judge so far.
  std::size_t filesHandedOver() const { return filesHandedOver_; }
  std::size_t streams() const { return streams_; }

 private:
  void acceptConnections() {
    while (!stopping_) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      const std::lock_guard lock(mutex_);
      connections_.push_back(connection);
      threads_.emplace_back([this, connection] { serve(connection); });
    }
  }

  static bool readExactly(int connection, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
      const ssize_t got = ::recv(connection, bytes, size, 0);
      if (got <= 0) return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  static std::optional<std::string> readCommand(int connection) {
    std::string command;
    for (char ch = 0; readExactly(connection, &ch, 1);) {
      if (ch == '\0') return command;
      command += ch;
    }
    return std::nullopt;
  }

  void send(int connection, const std::string& bytes, std::chrono::milliseconds trickle) const {
    if (trickle.count() == 0) {
      ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      return;
    }
    for (const char byte : bytes) {
      if (stopping_ || ::send(connection, &byte, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(trickle);
    }
  }

  // The stream's chunks up to the one of length 0; none when the
  // connection ends first.  `begun` hears of the first chunk's length.
  static std::optional<std::string> readStream(int connection, const std::function<void(std::uint32_t)>& begun) {
    std::string contents;
    while (true) {
      unsigned char length[4];
      if (!readExactly(connection, length, sizeof length)) return std::nullopt;
      const std::uint32_t size = std::uint32_t{length[0]} << 24 | std::uint32_t{length[1]} << 16 |
                                 std::uint32_t{length[2]} << 8 | std::uint32_t{length[3]};
      if (contents.empty()) begun(size);
      if (size == 0) return contents;
      const std::size_t at = contents.size();
      contents.resize(at + size);
      if (!readExactly(connection, contents.data() + at, size)) return std::nullopt;
    }
  }

  void serve(int connection) {
    const std::optional<std::string> first = readCommand(connection);
    if (first == "zVERSION") send(connection, plan_.version + std::string(1, '\0'), {});
    if (first == "zIDSESSION") serveSession(connection);
    // The connection stays open until the end, so its number is not
    // reused while the end shuts the stand-in's connections down.
    ::shutdown(connection, SHUT_RDWR);
  }

  // The file whose descriptor comes with the next byte, read whole.
  static std::optional<std::string> receiveFile(int connection, int& received) {
    char carrier = 0;
    iovec part{&carrier, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(connection, &message, MSG_CMSG_CLOEXEC) != 1) return std::nullopt;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return std::nullopt;
    std::memcpy(&received, CMSG_DATA(header), sizeof received);
    std::string contents;
    char buffer[65536];
    for (ssize_t got; (got = ::pread(received, buffer, sizeof buffer, static_cast<off_t>(contents.size()))) > 0;)
      contents.append(buffer, static_cast<std::size_t>(got));
    ::close(received);
    return contents;
  }

  void serveSession(int connection) {
    std::string previous;
    for (std::uint64_t number = 1;; ++number) {
      const std::optional<std::string> command = readCommand(connection);
      if (command == "zFILDES" && !plan_.takesFiles) {
        const std::string refusal = std::to_string(number) + ": No file descriptor received. ERROR";
        send(connection, refusal + std::string(1, '\0'), {});
        return;
      }
      const bool handed_over = command == "zFILDES";
      if ((command != "zINSTREAM" && !handed_over) || plan_.breakOnStream) return;
      StandInRequest request;
      request.number = number;
      bool answered = false;
      const auto answer = [&] {
        answered = true;
        if (answers_++ >= plan_.hangAfter) return;
        std::this_thread::sleep_for(plan_.lag);
        send(connection, plan_.answer(request), plan_.trickle);
      };
      int received = -1;
      const std::optional<std::string> contents =
          handed_over ? receiveFile(connection, received) : readStream(connection, [&](std::uint32_t chunk) {
            if (plan_.answerEarly && chunk >= 256 * 1024) answer();
          });
      if (!contents) return;
      ++(handed_over ? filesHandedOver_ : streams_);
      request.size = contents->size();
      const std::string subject = handed_over ? "fd[" + std::to_string(received) + "]: " : "stream: ";
      request.verdict = subject + (contents->find("EICAR-STANDARD-ANTIVIRUS-TEST-FILE") != std::string::npos
                                       ? std::string(kVirusName) + " FOUND"
                                       : "OK");
      request.previousVerdict = previous.empty() ? request.verdict : previous;
      previous = request.verdict;
      if (!answered) answer();
      if (number >= plan_.answersPerSession) return;
    }
  }

  std::filesystem::path path_;
  StandInPlan plan_;
  int listener_ = -1;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::size_t> answers_ = 0;
  std::atomic<std::size_t> filesHandedOver_ = 0;
  std::atomic<std::size_t> streams_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
};

}  // namespace korax::scanner::testing
