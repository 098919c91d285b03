// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/input_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korax {

// One ppoll() on standard input, then at most one read, whose bytes go to the decoder with the
// time after the read. A signal, an elapsed timeout or an interrupted read returns normally with
// nothing fed, so the caller checks its own state and calls again.
void waitAndFeed(InputDecoder& decoder, std::optional<std::chrono::steady_clock::duration> timeout,
                 const sigset_t& wait_mask) {
  timespec wait_time{};
  if (timeout) {
    // A time already past counts as 0 and only polls; ppoll() refuses a negative one with EINVAL.
    // 1.5 s becomes 1 s and 500'000'000 ns.
    const auto left = std::max(std::chrono::nanoseconds(0), std::chrono::duration_cast<std::chrono::nanoseconds>(*timeout));
    wait_time.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
    wait_time.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  // Signals held back come in while waiting: a resize, a stop and the
  // continue after it, or the end.
  const int ready = ppoll(&input, 1, timeout ? &wait_time : nullptr, &wait_mask);
  if (ready < 0) {
    if (errno == EINTR) return;
    throw std::runtime_error(std::string("Terminal: ") + std::strerror(errno));
  }
  if (ready == 0) return;
  // POLLHUP is left to the read, which can still deliver bytes that are waiting.
  if ((input.revents & (POLLERR | POLLNVAL)) != 0) throw std::runtime_error("Terminal geschlossen");
  char bytes[256];
  const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
  if (count > 0) {
    decoder.feed(std::string_view(bytes, static_cast<std::size_t>(count)), std::chrono::steady_clock::now());
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    throw std::runtime_error("Terminal geschlossen");
  }
}

}  // namespace korax
