#include "scanner/scan_servers.h"

#include <cerrno>
#include <limits>

#include "scanner/system_error_text.h"

namespace korax::scanner {

struct ServerPool::Server {
  ServerAddress address;
  std::atomic<bool> down = false;
  // The smallest stream the server refused as too large: larger ones are
  // not sent again.
  std::atomic<std::uint64_t> refusedSize = std::numeric_limits<std::uint64_t>::max();
  // A server on a Unix socket of this machine is handed the open files,
  // until it refuses one.
  std::atomic<bool> takesFiles = false;
};

struct ServerPool::Connection {
  std::size_t server = 0;
  Descriptor descriptor{-1};
  std::uint64_t requests = 0;  // sent in the session so far; clamd numbers them from 1

  void close() { descriptor = Descriptor(-1); }
};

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
    if (connection->descriptor.valid()) sendText(connection->descriptor.get(), std::string("zEND", 5));
    connection->close();
  }
}

std::vector<ServerPool::Greeting> ServerPool::greet(std::optional<std::chrono::milliseconds> limit) {
  std::vector<Greeting> greetings;
  const std::chrono::milliseconds timeout = limit.value_or(timeout_);
  for (std::size_t index = 0; index < servers_.size(); ++index) {
    Server& server = *servers_[index];
    int error = 0;
    const Descriptor descriptor = openConnection(server.address, timeout, error);
    Reply reply = broken(error);
    if (descriptor.valid())
      reply = sendText(descriptor.get(), std::string("zVERSION", 9)) ? readAnswer(descriptor.get(), timeout)
                                                                     : broken(errno);
    if (reply.kind != Reply::Kind::Answer) {
      server.down = true;
      const std::string reason = reply.kind == Reply::Kind::Untrusted ? reply.text : germanErrorText(reply.error);
      greetings.push_back({server.address.shown, false, reason});
      continue;
    }
    greetings.push_back({server.address.shown, true, printable(reply.text)});
    server.takesFiles = !server.address.socketPath.empty();
    for (std::size_t count = 0; count < kConnectionsPerServer; ++count) {
      connections_.push_back(std::make_unique<Connection>());
      connections_.back()->server = index;
    }
  }
  return greetings;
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

Verdict ServerPool::scan(std::size_t index, const void* data, std::size_t size, int file) {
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
    const bool handing_over = file >= 0 && server.takesFiles && size <= server.address.handOverLimit;
    if (!handing_over && size >= server.refusedSize) return {Verdict::Kind::Failed, kSizeLimitText};
    const bool reused = connection.descriptor.valid();
    if (!reused) {
      int error = 0;
      connection.descriptor = openConnection(server.address, timeout_, error);
      connection.requests = 0;
      if (connection.descriptor.valid() && !sendText(connection.descriptor.get(), std::string("zIDSESSION", 11))) {
        error = errno;
        connection.close();
      }
      if (!connection.descriptor.valid()) {
        dropOut(connection.server, germanErrorText(error));
        continue;
      }
    }
    ++connection.requests;
    const Reply reply = handing_over ? passFile(connection.descriptor.get(), file, connection.requests, timeout_)
                                     : streamFile(connection.descriptor.get(), data, size, connection.requests, timeout_);
    if (reply.kind != Reply::Kind::Answer) {
      // A session that lay idle may have been ended by the server: one
      // more try on a new one before the server counts as gone.  A server
      // that timed out or answered out of turn is not asked again; its
      // answer is taken for no file.  The reason is given before the
      // connection closes, so that what the close makes the server do to
      // the other connections is not taken for it.
      if (reply.kind == Reply::Kind::Untrusted) dropOut(connection.server, reply.text);
      else if (reply.kind == Reply::Kind::TimedOut) dropOut(connection.server, germanErrorText(ETIMEDOUT));
      else if (!reused) dropOut(connection.server, germanErrorText(reply.error));
      connection.close();
      continue;
    }
    const Verdict verdict = verdictOfAnswer(reply.text);
    if (verdict.kind == Verdict::Kind::Failed) {
      const bool unreadable = verdict.detail.starts_with(kUnreadableAnswer);
      if (unreadable) dropOut(connection.server, "unverständliche Antwort");
      // The server ends the session after an error.
      connection.close();
      if (unreadable) continue;
      // A refusal of the open file (a server on another machine behind
      // the socket, or one built without it) is not about the file: it
      // goes again as a stream, and so do all after it.
      if (handing_over && refusesFile(reply.text)) {
        server.takesFiles = false;
        continue;
      }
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
