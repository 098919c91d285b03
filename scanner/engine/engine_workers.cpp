// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/engine_workers.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "scanner/engine/file_in_memory.h"

namespace korax::scanner {
namespace {

// A request or an answer is one packet: a header, then a name or a detail.
constexpr std::size_t kPacketRoom = 16384;

struct Request {
  std::uint64_t size;
  std::uint8_t unpack;
  std::uint8_t digest;
};

// The verdict's outcome goes as its reason, numbers and error here, its
// name in the text after it, then the members that hold a find.
struct Answer {
  std::uint8_t kind;
  std::uint8_t judged;  // whether the digest is of what was judged
  std::uint8_t reason;
  std::uint8_t numbers;  // how many of `values` the outcome has
  std::int32_t error;
  std::uint64_t values[2];
  ContentDigest digest;
};

bool sendPacket(int socket, const void* header, std::size_t header_size, const std::string& text, int descriptor) {
  iovec parts[2] = {{const_cast<void*>(header), header_size},
                    {const_cast<char*>(text.data()), std::min(text.size(), kPacketRoom - header_size)}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  if (descriptor >= 0) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* passed = CMSG_FIRSTHDR(&message);
    passed->cmsg_level = SOL_SOCKET;
    passed->cmsg_type = SCM_RIGHTS;
    passed->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(passed), &descriptor, sizeof(int));
  }
  while (true) {
    if (::sendmsg(socket, &message, MSG_NOSIGNAL) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

// One packet: its bytes (none at the end) and the descriptor it carried.
struct Packet {
  std::string bytes;
  int descriptor = -1;
};

Packet receivePacket(int socket) {
  Packet packet;
  packet.bytes.resize(kPacketRoom);
  iovec part{packet.bytes.data(), packet.bytes.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got = -1;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  for (cmsghdr* passed = CMSG_FIRSTHDR(&message); passed != nullptr; passed = CMSG_NXTHDR(&message, passed))
    if (passed->cmsg_level == SOL_SOCKET && passed->cmsg_type == SCM_RIGHTS)
      std::memcpy(&packet.descriptor, CMSG_DATA(passed), sizeof(int));
  packet.bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return packet;
}

// A worker: judges each file it is handed until its socket closes.
[[noreturn]] void serve(const Engine& engine, int socket) {
  while (true) {
    Packet packet = receivePacket(socket);
    if (packet.bytes.empty()) ::_exit(0);
    FileJudgement judgement{{Verdict::Kind::Failed, {Reason::RequestIncomplete}}, std::nullopt};
    Request request{};
    if (packet.descriptor >= 0 && packet.bytes.size() >= sizeof request) {
      std::memcpy(&request, packet.bytes.data(), sizeof request);
      judgement = judgeOpenFile(engine, packet.descriptor, static_cast<std::size_t>(request.size),
                                packet.bytes.substr(sizeof request), request.unpack != 0, request.digest != 0);
    }
    if (packet.descriptor >= 0) ::close(packet.descriptor);
    const Verdict& verdict = judgement.verdict;
    Answer answer{static_cast<std::uint8_t>(verdict.kind),
                  judgement.judged.has_value(),
                  static_cast<std::uint8_t>(verdict.why.reason),
                  static_cast<std::uint8_t>(std::min<std::size_t>(verdict.why.numbers.size(), 2)),
                  verdict.why.error,
                  {},
                  judgement.judged.value_or(ContentDigest{})};
    std::copy_n(verdict.why.numbers.begin(), answer.numbers, answer.values);
    if (!sendPacket(socket, &answer, sizeof answer, verdict.why.name + '\0' + verdict.members, -1)) ::_exit(0);
  }
}

}  // namespace

// A small file is read whole and scanned from memory, which spares the
// engine a map of its own for it; a file cut short meanwhile is scanned as
// far as it goes (the thread that handed it in sees it changed), and its
// bytes are not the file's.
FileJudgement judgeOpenFile(const Engine& engine, int descriptor, std::size_t size, const std::string& name,
                            bool unpack, bool digest) {
  if (size >= FileInMemory::kReadWholeSize) {
    // The engine reads the file as it goes; the bytes it read are known
    // only as the file's before and after, where both are the same.
    const std::optional<ContentDigest> before = digest ? digestOfFile(descriptor, size) : std::nullopt;
    Verdict verdict = engine.scanDescriptor(descriptor, size, name, unpack);
    const std::optional<ContentDigest> after = before ? digestOfFile(descriptor, size) : std::nullopt;
    return {std::move(verdict), after && after == before ? after : std::nullopt};
  }
  thread_local std::vector<char> buffer(FileInMemory::kReadWholeSize);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(descriptor, buffer.data() + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {{Verdict::Kind::Failed, {Reason::ReadFailure, std::strerror(errno)}}, std::nullopt};
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  Verdict verdict = engine.scan(buffer.data(), done, name, unpack);
  return {std::move(verdict), digest && done == size ? digestOf(buffer.data(), done) : std::nullopt};
}

std::size_t workersNeeded(const std::vector<Target>& targets, bool running_programs, std::size_t cores) {
  if (running_programs) return cores;
  std::size_t files = 0;
  for (const Target& target : targets) {
    struct stat status {};
    if (::stat(target.host.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return cores;
    ++files;
  }
  return files < 2 ? 0 : std::min(files, cores);
}

EngineWorkers::EngineWorkers(Engine& engine, std::size_t count, const std::filesystem::path& temporary, int stop)
    : engine_(engine), stop_(stop) {
  const pid_t parent = ::getpid();
  for (std::size_t index = 0; index < count; ++index) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) break;
    const std::filesystem::path own = temporary / ("worker-" + std::to_string(index));
    const pid_t process = ::mkdir(own.c_str(), 0700) == 0 ? ::fork() : -1;
    if (process == 0) {
      // The run stops through this process alone, which kills a worker
      // that holds a file then; the others end when their sockets close.
      // A worker must not outlive it, even killed outright: the kernel
      // kills the worker when the thread that forked it ends (the main
      // thread, which lasts as long as the process).  Where the process
      // ended before that was asked for, the worker ends at once.
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGTERM, SIG_IGN);
      ::signal(SIGHUP, SIG_IGN);
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
      for (const Worker& other : workers_) ::close(other.socket);
      ::close(ends[0]);
      // A directory of its own: no name the others make can clash with
      // its names, nor their making wait for each other.
      if (!engine.useTemporaryDirectory(own)) ::_exit(1);
      ::srand(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
      serve(engine, ends[1]);
    }
    ::close(ends[1]);
    if (process < 0) {
      ::close(ends[0]);
      break;
    }
    workers_.push_back({ends[0], process});
  }
}

EngineWorkers::~EngineWorkers() {
  for (Worker& worker : workers_) ended(worker);
}

bool EngineWorkers::answeredBeforeStop(const Worker& worker) const {
  pollfd waiting[2] = {{worker.socket, POLLIN, 0}, {stop_, POLLIN, 0}};
  while (::poll(waiting, 2, -1) < 0 && errno == EINTR) {
  }
  // An answer that is there counts, though the stop came with it.
  return waiting[0].revents != 0 || waiting[1].revents == 0;
}

void EngineWorkers::ended(Worker& worker) {
  if (worker.socket >= 0) ::close(worker.socket);
  worker.socket = -1;
  while (worker.process > 0 && ::waitpid(worker.process, nullptr, 0) < 0 && errno == EINTR) {
  }
  worker.process = -1;
}

FileJudgement EngineWorkers::judge(std::size_t index, int descriptor, std::size_t size, const std::string& name,
                                   bool unpack, bool digest) const {
  if (index >= workers_.size() || workers_[index].socket < 0)
    return judgeOpenFile(engine_, descriptor, size, name, unpack, digest);
  Worker& worker = workers_[index];
  const Request request{size, static_cast<std::uint8_t>(unpack ? 1 : 0), static_cast<std::uint8_t>(digest ? 1 : 0)};
  const bool sent = sendPacket(worker.socket, &request, sizeof request, name, descriptor);
  if (sent && !answeredBeforeStop(worker)) {
    // The engine may take minutes over one file (up to maxscantime): a
    // stop does not wait for it.
    ::kill(worker.process, SIGKILL);
    ended(worker);
    return {{Verdict::Kind::NotScanned, {Reason::Stopped}}, std::nullopt};
  }
  const Packet packet = sent ? receivePacket(worker.socket) : Packet{};
  Answer answer{};
  if (packet.bytes.size() < sizeof answer) {
    // The worker ended on this file (libclamav failed on it): the file is
    // not judged, and the files after it are scanned here.
    ended(worker);
    return {{Verdict::Kind::Failed, {Reason::EngineEnded}}, std::nullopt};
  }
  std::memcpy(&answer, packet.bytes.data(), sizeof answer);
  if (answer.kind > static_cast<std::uint8_t>(Verdict::Kind::NotScanned) ||
      answer.reason > static_cast<std::uint8_t>(kLastReason) || answer.numbers > 2)
    return {{Verdict::Kind::Failed, {Reason::AnswerGarbled}}, std::nullopt};
  const auto kind = static_cast<Verdict::Kind>(answer.kind);
  const std::optional<ContentDigest> judged =
      answer.judged != 0 ? std::optional<ContentDigest>(answer.digest) : std::nullopt;
  const std::string text = packet.bytes.substr(sizeof answer);
  const std::size_t end = text.find('\0');
  Outcome why(static_cast<Reason>(answer.reason), text.substr(0, end),
              std::vector<std::uint64_t>(answer.values, answer.values + answer.numbers));
  why.error = answer.error;
  return {{kind, std::move(why), end == std::string::npos ? std::string() : text.substr(end + 1)}, judged};
}

}  // namespace korax::scanner
