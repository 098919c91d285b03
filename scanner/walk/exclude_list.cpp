// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/exclude_list.h"

#include <sys/stat.h>

#include <string>

#include "platform/dos/errors.h"

namespace korax::scanner {

// Sorts each line that is not blank into a pattern or a file identity, trying the pattern first,
// so a line with a wildcard is never looked up on disk.
Exclusions excludedBy(std::istream& lines, const DosFileSystem& dos) {
  Exclusions excluded;
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const std::size_t end = line.find('\x1a'); end != std::string::npos) line.resize(end);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (std::optional<PathPattern> pattern = PathPattern::of(line)) {
      excluded.patterns.push_back(std::move(*pattern));
      continue;
    }
    try {
      struct stat status {};
      // stat follows links, so a line that names a link leaves out what the link leads to.
      if (::stat(dos.resolveExisting(line).c_str(), &status) == 0)
        excluded.identities[{status.st_dev, status.st_ino}] = S_ISDIR(status.st_mode);
    } catch (const DosError&) {
      // Not there: nothing to leave out.
    }
  }
  return excluded;
}

}  // namespace korax::scanner
