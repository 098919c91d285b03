// A directory of the run's own for the engine's temporary files (and a
// stand-in prefix), removed with everything in it at the end.  It goes
// under TMPDIR when that is set; else into a file system in memory, since
// the engine makes and removes a directory for every file it scans; else
// under /tmp.
#pragma once

#include <filesystem>

namespace korax::scanner {

class PrivateDirectory {
 public:
  PrivateDirectory();
  ~PrivateDirectory();
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;

  // Empty when it could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace korax::scanner
