// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/config/settings_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/descriptor.h"

namespace korax::scanner {

SettingsFileText readSettingsFile(const std::filesystem::path& file, std::size_t longest) {
  SettingsFileText read;
  // The kind of file is asked of the open descriptor, not of the path, so the file checked is the
  // very one read.
  const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0) read.error = errno;
  else if (!S_ISREG(status.st_mode)) read.error = EINVAL;
  // Reading goes on at exactly `longest` bytes: with 65536, sixteen full buffers leave it open
  // whether more follows, and one further read tells.
  while (read.error == 0 && read.text.size() <= longest) {
    char buffer[4096];
    const ssize_t got = ::read(descriptor.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read.error = errno;
    if (got <= 0) break;
    read.text.append(buffer, static_cast<std::size_t>(got));
  }
  if (read.text.size() > longest) {
    read.longer = true;
    read.text.resize(longest);
  }
  return read;
}

}  // namespace korax::scanner
