// SPDX-License-Identifier: GPL-2.0-or-later
// A clamd of the test's own: Debian's /usr/sbin/clamd with a configuration
// written into a directory of the test, on a Unix socket there and on
// 127.0.0.1 at a free port, with the project's test database; stopped at
// the end.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "tests/scanner/test_files.h"

extern char** environ;

namespace korax::scanner::testing {

inline constexpr const char* kClamd = "/usr/sbin/clamd";

// A port on 127.0.0.1 that nobody listens on at the moment.
inline int freePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  ::close(probe);
  return port;
}

class ClamdServer {
 public:
  // `stream_limit`: clamd's StreamMaxLength; `more`: further lines of its
  // configuration.
  ClamdServer(const fs::path& directory, const fs::path& database, const std::string& stream_limit = "1M",
              const std::string& more = "")
      : directory_(directory), port_(freePort()) {
    fs::create_directories(directory_ / "database");
    fs::create_directories(directory_ / "tmp");
    for (const auto& entry : fs::directory_iterator(database))
      fs::copy_file(entry.path(), directory_ / "database" / entry.path().filename());
    writeFile(directory_ / "clamd.conf",
              "LocalSocket " + socket().string() + "\nTCPSocket " + std::to_string(port_) +
                  "\nTCPAddr 127.0.0.1\nDatabaseDirectory " + (directory_ / "database").string() +
                  "\nTemporaryDirectory " + (directory_ / "tmp").string() + "\nLogFile " + logFile().string() +
                  "\nLogClean yes\nForeground yes\nStreamMaxLength " + stream_limit + "\n" + more);
    std::string config = (directory_ / "clamd.conf").string();
    std::string program = kClamd;
    std::string flag = "-c";
    char* argv[] = {program.data(), flag.data(), config.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (directory_ / "output").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (directory_ / "output").c_str(), O_WRONLY | O_CREAT, 0600);
    if (posix_spawn(&process_, kClamd, &actions, nullptr, argv, environ) != 0) process_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    waitUntilListening();
  }
  ~ClamdServer() { stop(SIGTERM); }
  ClamdServer(const ClamdServer&) = delete;
  ClamdServer& operator=(const ClamdServer&) = delete;

  // Both sockets take connections.
  bool ready() const { return ready_; }
  fs::path socket() const { return directory_ / "clamd.sock"; }
  std::string tcp() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  fs::path configuration() const { return directory_ / "clamd.conf"; }
  std::string log() const { return readFile(logFile()) + readFile(directory_ / "output"); }
  // Files the server has judged so far, by its log: streams (named
  // "instream(...)") and open files handed over (named by their path).
  std::size_t filesJudged() const { return resultLines(""); }
  std::size_t filesJudgedClean() const { return resultLines(": OK"); }
  std::size_t streamsJudged() const {
    std::size_t count = 0;
    const std::string text = readFile(logFile());
    for (std::size_t at = text.find("\ninstream("); at != std::string::npos; at = text.find("\ninstream(", at + 1))
      ++count;
    return count;
  }

  // Ends the server, SIGKILL for one that goes away without a word.
  void stop(int signal_number) {
    if (process_ == 0) return;
    ::kill(process_, signal_number);
    ::waitpid(process_, nullptr, 0);
    process_ = 0;
  }

 private:
  fs::path logFile() const { return directory_ / "clamd.log"; }

  // The log's lines of results that end in `ending` (any result for none).
  std::size_t resultLines(const std::string& ending) const {
    std::istringstream text(readFile(logFile()));
    std::size_t count = 0;
    for (std::string line; std::getline(text, line);) {
      const bool result = line.ends_with(": OK") || line.ends_with(" FOUND");
      if (result && line.ends_with(ending)) ++count;
    }
    return count;
  }

  static bool connects(int family, const sockaddr* address, socklen_t size) {
    const int probe = ::socket(family, SOCK_STREAM, 0);
    const bool connected = ::connect(probe, address, size) == 0;
    ::close(probe);
    return connected;
  }

  void waitUntilListening() {
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    std::strncpy(local.sun_path, socket().c_str(), sizeof local.sun_path - 1);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    loopback.sin_port = htons(static_cast<std::uint16_t>(port_));
    // A limit far above the fraction of a second it takes with the small
    // database, for a loaded machine.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (process_ != 0 && std::chrono::steady_clock::now() < limit) {
      if (::waitpid(process_, nullptr, WNOHANG) == process_) {
        process_ = 0;
        return;
      }
      if (connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&local), sizeof local) &&
          connects(AF_INET, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback)) {
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  fs::path directory_;
  int port_;
  pid_t process_ = 0;
  bool ready_ = false;
};

}  // namespace korax::scanner::testing
