// SPDX-License-Identifier: GPL-2.0-or-later
// The walk over a scan target: every regular file below a directory (with
// its subdirectories on request), each directory once however it is reached,
// symbolic links never followed, pseudo file systems (/proc, /sys, /dev and
// their kind) never entered, excluded files and directories left out.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scanner/walk/path_pattern.h"

namespace korax::scanner {

// A file or directory by identity, whatever name leads to it, and, where
// taken with identityOf, the state it was in: its size and its modification
// and change times to the nanosecond.  Sets of directories hold only the
// device and the inode.
struct FileIdentity {
  // A time as the kernel keeps it; seconds and nanoseconds apart, since a
  // file may carry any time at all.
  struct Time {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    auto operator<=>(const Time&) const = default;
  };
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t size = 0;
  Time modified{};
  Time changed{};
  auto operator<=>(const FileIdentity&) const = default;
};

inline FileIdentity identityOf(const struct stat& status) {
  return {status.st_dev,
          status.st_ino,
          status.st_size,
          {status.st_mtim.tv_sec, status.st_mtim.tv_nsec},
          {status.st_ctim.tv_sec, status.st_ctim.tv_nsec}};
}

struct WalkEntry {
  std::filesystem::path host;  // the host path, to open
  std::string dosPath;         // the DOS path, to report (code page 437)
  std::uint64_t size = 0;      // as the walk saw it (0 where unknown)
  // The file's state as its directory entry showed it to the walk (not
  // through a link); none for a target named on its own.
  std::optional<FileIdentity> state;
};

class Walker {
 public:
  struct Callbacks {
    std::function<void(WalkEntry)> file;  // a regular file to scan
    std::function<void(const std::string& dos_path, int error_number)> error;  // unreadable
    std::function<void()> directory;      // one more directory entered
    // A file or directory the user's exclusions leave out (none: unsaid).
    std::function<void(const std::filesystem::path& host, const std::string& dos_path)> excluded;
  };

  // The walk ends at the next entry once `stop` is set (Ctrl+C).
  Walker(Callbacks callbacks, const std::atomic<bool>& stop);

  // Files and directories to leave out, by identity.  Directories are known
  // when they are entered; an excluded file costs a look at every entry.
  void exclude(FileIdentity identity, bool directory) {
    excluded_.insert(identity);
    if (!directory) excludesFiles_ = true;
  }
  // The same by a pattern of DOS paths, for every entry the walk meets.
  void exclude(PathPattern pattern) { patterns_.push_back(std::move(pattern)); }
  // A directory of the program's own, left out without a word.
  void hide(FileIdentity directory) { hidden_.insert(directory); }
  // Walks a target: a directory, or a single file.  The target itself may
  // be reached through a symbolic link; nothing below it is.  A file is met
  // once however the targets overlap.
  void walk(const std::filesystem::path& host, const std::string& dos_path, bool subdirectories);
  // Whether the file system of a directory only pretends to hold files.
  static bool isPseudoFileSystem(const std::filesystem::path& directory);

 private:
  void walkDirectory(const std::filesystem::path& host, const std::string& dos_path, bool subdirectories);
  bool listedAlready(const std::filesystem::path& file) const;
  // Whether the user's exclusions leave out an entry, and if so says so.
  bool leftOut(const std::optional<FileIdentity>& identity, const std::filesystem::path& host, const std::string& dos_path) const;
  bool matchesPattern(const std::string& dos_path) const;

  Callbacks callbacks_;
  std::set<FileIdentity> visited_;
  std::set<FileIdentity> excluded_;
  std::vector<PathPattern> patterns_;
  std::set<FileIdentity> hidden_;
  std::set<FileIdentity> fileTargets_;  // files walked as targets of their own
  bool excludesFiles_ = false;
  std::set<dev_t> pseudoDevices_;
  std::set<dev_t> realDevices_;
  const std::atomic<bool>& stop_;
};

}  // namespace korax::scanner
