// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/servers/clamd_requests.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/servers/clamd_answers.h"

namespace korax::scanner {
namespace {

// Chunks of the stream; clamd takes any size up to its StreamMaxLength.
constexpr std::size_t kChunkSize = 256 * 1024;

// An answer counts only for the request whose number it begins with.
Reply answerTo(Reply reply, const std::string& number) {
  if (reply.kind != Reply::Kind::Answer || reply.text.starts_with(number)) return reply;
  return untrusted(requestNumberLength(reply.text) > 0 ? Reason::AnswerWrongNumber : Reason::AnswerUnreadable);
}

// An answer that came before the whole stream was sent: only clamd's
// refusal of a stream beyond its size limit, for this request, is one.
Reply earlyAnswer(int descriptor, std::chrono::milliseconds timeout, const std::string& number) {
  Reply reply = readAnswer(descriptor, timeout);
  if (reply.kind != Reply::Kind::Answer) return reply;
  if (reply.text.starts_with(number) && refusesSize(reply.text)) return reply;
  return untrusted(Reason::AnswerBeforeEnd);
}

}  // namespace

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
        if (first) return untrusted(Reason::AnswerUnasked);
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
    case Waiting::Data: return untrusted(Reason::AnswerUnasked);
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

}  // namespace korax::scanner
