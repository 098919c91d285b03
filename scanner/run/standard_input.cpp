// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/standard_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/report/system_error_text.h"

namespace korax::scanner {
namespace fs = std::filesystem;

// Copies in blocks of up to 64 KiB into a new file that only its owner may read. End of input ends
// the copy; a failed read or write gives the error's text instead, and what was copied so far
// stays in the directory.
std::variant<fs::path, std::string> copyStandardInput(const fs::path& directory, std::uint64_t largest,
                                                      const std::atomic<bool>& stop) {
  const fs::path copy = directory / "standard-input";
  const Descriptor file(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return germanErrorText(errno);
  std::vector<char> buffer(1 << 16);
  // With largest = 1000 at most 1001 bytes are read; the last one shows that there was more.
  for (std::uint64_t left = largest + 1; left > 0;) {
    const ssize_t count = ::read(STDIN_FILENO, buffer.data(), std::min<std::uint64_t>(buffer.size(), left));
    // An interrupted read is repeated only while no stop is set; after one it ends as an error.
    if (count < 0 && errno == EINTR && !stop) continue;
    if (count < 0) return germanErrorText(errno);
    if (count == 0) break;
    for (ssize_t written = 0; written < count;) {
      const ssize_t now = ::write(file.get(), buffer.data() + written, static_cast<std::size_t>(count - written));
      if (now < 0 && errno == EINTR) continue;
      if (now < 0) return germanErrorText(errno);
      written += now;
    }
    left -= static_cast<std::uint64_t>(count);
  }
  return copy;
}

}  // namespace korax::scanner
