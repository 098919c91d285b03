// SPDX-License-Identifier: GPL-2.0-or-later
// Scanning on clamd servers: each file's contents are streamed to a server
// (zINSTREAM in a session of zIDSESSION), or a server on a Unix socket is
// handed the open file (zFILDES), over a pool of connections spread
// over all servers, a few each.  A server that refuses, times out or goes
// away hands its files to the others; with none left a file is not scanned,
// and never taken for clean.  Answers are hostile input: one counts only
// for the request whose number it names, after the whole stream was sent,
// and within the timeout; a server that answers otherwise, twice or
// unreadably is dropped for the run.  An OK counts only within the
// server's limits: a file beyond them is not sent, and an OK for an
// archive from a server that does not name the limits it stopped at
// (AlertExceedsMax) is not taken for clean.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scanner/engine/engine.h"
#include "scanner/servers/server_address.h"

namespace korax::scanner {

class ServerPool {
 public:
  // clamd judges each stream on a thread of its own pool (ten by default)
  // and spends much of it writing the stream to a temporary file: eight
  // connections keep a server busy, twice as fast as four.
  static constexpr std::size_t kConnectionsPerServer = 8;

  // `serverDown` hears of each server that drops out (as shown), and why.
  using ServerDown = std::function<void(const std::string& server, const Outcome& why)>;
  ServerPool(std::vector<ServerAddress> servers, std::chrono::milliseconds timeout, ServerDown serverDown);
  ~ServerPool();
  ServerPool(const ServerPool&) = delete;
  ServerPool& operator=(const ServerPool&) = delete;

  struct Greeting {
    std::string server;  // as shown
    bool answered = false;
    // Its answer to zVERSION ("ClamAV 1.4.6/27500/Tue Dec 24 08:23:01
    // 2026": engine, database version and date), or why it did not answer.
    std::string text;
    Outcome why;
  };
  // Asks every server for its version, each within `limit` (else the
  // timeout); a server that does not answer drops out.
  std::vector<Greeting> greet(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // Connections, each for one scanning thread at a time; they stay open
  // from one use to the next.  None when no server answered the greeting.
  std::size_t connections() const { return connections_.size(); }
  // Judges `size` bytes at `data`: the contents of the open file `file`
  // (-1 for none), which a server on a Unix socket is handed to read
  // itself (zFILDES); one that refuses that gets the bytes as a stream.
  Verdict scan(std::size_t connection, const void* data, std::size_t size, int file = -1);

 private:
  struct Server;
  struct Connection;

  std::optional<std::size_t> liveServerFrom(std::size_t first) const;
  void dropOut(std::size_t server, const Outcome& why);

  std::vector<std::unique_ptr<Server>> servers_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::chrono::milliseconds timeout_;
  ServerDown serverDown_;
};

}  // namespace korax::scanner
