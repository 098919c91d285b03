// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/servers/scan_servers.h"

#include <cerrno>
#include <chrono>
#include <limits>
#include <string>
#include <string_view>

#include "scanner/engine/content_type.h"
#include "scanner/servers/clamd_answers.h"
#include "scanner/servers/clamd_connection.h"
#include "scanner/servers/clamd_requests.h"

namespace korax::scanner {
namespace {

using namespace std::string_view_literals;

// The kinds of file that hold others, which clamd unpacks, by the mark at
// their start.
constexpr ContentMark kContainerMarks[] = {
    {0, "\x1f\x8b"sv},         {0, "BZh"sv},                  // gzip, bzip2
    {0, "\xfd" "7zXZ"sv},       {0, "\x28\xb5\x2f\xfd"sv},     // xz, zstd
    {0, "ISc("sv},              {0, "\x60\xea"sv},            // cabinets of InstallShield, ARJ
    {2, "-lh"sv},               {257, "ustar"sv},              // LHA, tar
    {0, "070707"sv},            {0, "070701"sv},               // cpio
    {0, "070702"sv},            {0, "\xc7\x71"sv},
    {0, "\x71\xc7"sv},          {32769, "CD001"sv},            // CD images
    {0, "SZDD"sv},              {0, "ITSF"sv},                 // DOS compress, help files
    {0, "xar!"sv},              {0, "ALZ\x01"sv},              // XAR, ALZip
    {0, "EGGA"sv},              {0, "{\\rtf"sv},                // EGG, RTF with its objects
    {0, "\x78\x9f\x3e\x22"sv},                                 // TNEF, mail attachments of Outlook
};

// The kinds that libclamav finds inside other files too, as in the
// archive of a self-extracting program: their mark anywhere.
constexpr std::string_view kEmbeddedContainerMarks[] = {
    "PK\x03\x04"sv,                        // zip, and office files and jars
    "Rar!\x1a\x07"sv,                      "7z\xbc\xaf\x27\x1c"sv,
    "MSCF\0\0\0\0"sv,                      // cabinets
    "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv,  // OLE2: Word, Excel, installers
    "%PDF-"sv,
};

// Mail carries its attachments encoded: it says so in its head.
constexpr std::string_view kMailMark = "mime-version:";
constexpr std::size_t kMailHead = 32 * 1024;

// A file that may hold others nested past the server's limits.
bool holdsOtherFiles(std::string_view contents) {
  for (const ContentMark& mark : kContainerMarks)
    if (hasMark(contents, mark)) return true;
  for (const std::string_view mark : kEmbeddedContainerMarks)
    if (contents.find(mark) != std::string_view::npos) return true;
  std::string head(contents.substr(0, kMailHead));
  for (char& ch : head) ch = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  return head.find(kMailMark) != std::string::npos;
}

// Why a server's OK for an archive is not taken for clean.
Outcome archiveOutcome(const ServerLimits& limits) {
  if (!limits.known) return {Reason::ServerArchiveUnknown};
  const auto asWritten = [](std::uint64_t limit) { return limit == ServerLimits::kNone ? 0 : limit; };
  return {Reason::ServerArchive, {}, {asWritten(limits.maxRecursion), asWritten(limits.maxFiles)}};
}

}  // namespace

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
                       ServerDown serverDown)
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
      greetings.push_back({server.address.shown, false, "", reply.why});
      continue;
    }
    greetings.push_back({server.address.shown, true, printable(reply.text), {}});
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

void ServerPool::dropOut(std::size_t server, const Outcome& why) {
  // What a stop of the run cut short is not the server's doing.
  if (serverWaitsStopped()) return;
  // Only the first connection to notice it says so.
  if (servers_[server]->down.exchange(true)) return;
  serverDown_(servers_[server]->address.shown, why);
}

Verdict ServerPool::scan(std::size_t index, const void* data, std::size_t size, int file) {
  Connection& connection = *connections_[index];
  while (true) {
    if (serverWaitsStopped()) {
      connection.close();
      return {Verdict::Kind::NotScanned, Outcome{Reason::Stopped}};
    }
    const std::optional<std::size_t> live = liveServerFrom(connection.server);
    if (!live) {
      connection.close();
      return {Verdict::Kind::NotScanned, Outcome{Reason::NoServer}};
    }
    if (*live != connection.server) {
      connection.close();
      connection.server = *live;
    }
    Server& server = *servers_[connection.server];
    const ServerLimits& limits = server.address.limits;
    // Beyond its limits the server would say OK for what it did not read.
    if (size > limits.wholeFile())
      return {Verdict::Kind::Incomplete, Outcome{Reason::ServerLimit,
                                                 limits.maxFileSize <= limits.maxScanSize ? "MaxFileSize" : "MaxScanSize",
                                                 {limits.wholeFile()}}};
    const bool handing_over = file >= 0 && server.takesFiles && size <= server.address.handOverLimit();
    if (!handing_over && size > limits.streamMaxLength)
      return {Verdict::Kind::Incomplete, Outcome{Reason::ServerLimit, "StreamMaxLength", {limits.streamMaxLength}}};
    if (!handing_over && size >= server.refusedSize)
      return {Verdict::Kind::Incomplete, Outcome{Reason::ServerLimit, "StreamMaxLength"}};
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
        dropOut(connection.server, systemError(error));
        continue;
      }
    }
    ++connection.requests;
    const auto asked = std::chrono::steady_clock::now();
    const Reply reply = handing_over ? passFile(connection.descriptor.get(), file, connection.requests, timeout_)
                                     : streamFile(connection.descriptor.get(), data, size, connection.requests, timeout_);
    if (reply.kind != Reply::Kind::Answer) {
      // A session that lay idle may have been ended by the server: one
      // more try on a new one before the server counts as gone.  A server
      // that timed out or answered out of turn is not asked again; its
      // answer is taken for no file.  The reason is given before the
      // connection closes, so that what the close makes the server do to
      // the other connections is not taken for it.
      if (reply.kind != Reply::Kind::Broken || !reused) dropOut(connection.server, reply.why);
      connection.close();
      continue;
    }
    const Verdict verdict = verdictOfAnswer(reply.text);
    // The server ends the session after an error, a refusal of the stream
    // among them.
    if (refusesSize(reply.text)) {
      connection.close();
      std::uint64_t known = server.refusedSize;
      while (size < known && !server.refusedSize.compare_exchange_weak(known, size)) {
      }
    }
    if (verdict.kind == Verdict::Kind::Failed) {
      const bool unreadable = verdict.why.reason == Reason::ServerUnreadable;
      if (unreadable) dropOut(connection.server, {Reason::AnswerUnreadable});
      connection.close();
      if (unreadable) continue;
      // A refusal of the open file (a server on another machine behind
      // the socket, or one built without it) is not about the file: it
      // goes again as a stream, and so do all after it.
      if (handing_over && refusesFile(reply.text)) {
        server.takesFiles = false;
        continue;
      }
    }
    // Only a server that names the limits it stops at says when a file took
    // it too long, or an archive was too deep, too large or too full for
    // it; from another, an OK is no more than an OK for what it read.
    if (verdict.kind != Verdict::Kind::Clean || limits.alertExceedsMax) return verdict;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    if (static_cast<std::uint64_t>(took.count()) >= limits.maxScanTime)
      return {Verdict::Kind::Incomplete, Outcome{Reason::ServerLimit, "MaxScanTime"}};
    if (holdsOtherFiles(std::string_view(static_cast<const char*>(data), size)))
      return {Verdict::Kind::Incomplete, archiveOutcome(limits)};
    return verdict;
  }
}

}  // namespace korax::scanner
