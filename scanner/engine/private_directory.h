// SPDX-License-Identifier: GPL-2.0-or-later
// A directory of the run's own for the engine's temporary files (and a
// stand-in prefix), removed with everything in it at the end.  It goes
// under TMPDIR when that is set, else under /var/tmp: the engine unpacks
// archives there, which may take far more room than memory has, so never a
// file system in memory.  A run holds a lock on its directory; the
// directories of runs that ended without removing theirs (killed, or
// crashed) hold none and are removed when the next run begins.
#pragma once

#include <filesystem>

#include "platform/dos/descriptor.h"

namespace korax::scanner {

class PrivateDirectory {
 public:
  PrivateDirectory();
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  // Empty when it could not be made.
  const std::filesystem::path& path() const { return path_; }

  // Where the directories of runs are made.
  static std::filesystem::path base();

 private:
  std::filesystem::path path_;
  Descriptor lock_{-1};
};

}  // namespace korax::scanner
