// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace korax {

bool writeWhole(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The wait has no time limit. A signal that interrupts it leaves revents at 0, so the loop
      // simply tries the write again.
      pollfd output{descriptor, POLLOUT, 0};
      if (poll(&output, 1, -1) < 0 && errno != EINTR) return false;
      if ((output.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
      continue;
    }
    // A write that takes nothing without an error also ends here, as repeating it could loop
    // forever.
    return false;
  }
  return true;
}

}  // namespace korax
