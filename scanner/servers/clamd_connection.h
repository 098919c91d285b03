// SPDX-License-Identifier: GPL-2.0-or-later
// A connection to a clamd server, each step bounded in time: connecting
// within a timeout, sending without SIGPIPE, and reading one answer, which
// is hostile input: read within the timeout as a whole, bounded in length,
// one answer at a time.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/report/outcome.h"
#include "scanner/servers/server_address.h"

namespace korax::scanner {

// What one request came to.  Anything but an answer in time ends the
// connection.
struct Reply {
  enum class Kind { Answer, Broken, TimedOut, Untrusted } kind = Kind::Answer;
  std::string text;  // the answer
  Outcome why;       // for the others: the host's error, or why the answer is not trusted
};

// The ends of a request that gave no answer: the connection broke (with
// errno, ECONNRESET for none), the answer was not in time, or it cannot be
// trusted.
Reply broken(int error);
Reply timedOut();
Reply untrusted(Reason why);

// The run's stop: a descriptor that turns readable, and stays so, once the
// run is to stop.  A wait to connect or for an answer ends then, broken
// with ECANCELED, which says nothing of the server.
void stopServerWaitsOn(int descriptor);
bool serverWaitsStopped();

// A connection to the server within `timeout`; an invalid one and the
// reason in `error` on failure.
Descriptor openConnection(const ServerAddress& server, std::chrono::milliseconds timeout, int& error);

// A command with its NUL; false when the connection fails.
bool sendText(int descriptor, const std::string& text);

// The answer up to its terminating NUL, all of it within `timeout`.
Reply readAnswer(int descriptor, std::chrono::milliseconds timeout);

// What the bytes received so far for one request come to: none while its
// NUL is still to come, else the answer, or why it is not trusted (more
// than one answer, one too long).
std::optional<Reply> answerIn(const std::string& received);

// Sends all the parts, in order; false when the connection fails.
bool sendParts(int descriptor, std::vector<iovec> parts);

// What the server has sent that was not asked for yet: nothing, data, or
// the end of the connection.
enum class Waiting { Nothing, Data, Closed };
Waiting waitingInput(int descriptor);

}  // namespace korax::scanner
