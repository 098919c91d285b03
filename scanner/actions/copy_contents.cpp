// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/actions/copy_contents.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace korax::scanner {

// Reads with pread at its own offset, so the position of `from` neither matters nor moves.
bool copyContents(int from, int to) {
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return ::fsync(to) == 0;
    // write may take less than asked: of 1000 bytes got, a put of 600 leaves 400 for the next
    // turn.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      done += put;
    }
    offset += got;
  }
}

}  // namespace korax::scanner
