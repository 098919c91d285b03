// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/cache/cache_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/user_directories.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "lock";

}  // namespace

// An empty base stays empty; joined with "korax" it would become a path relative to the working
// directory.
fs::path userCacheDirectory() {
  const fs::path base = userBaseDirectory("XDG_CACHE_HOME", ".cache");
  return base.empty() ? base : base / "korax";
}

// lstat does not follow a symbolic link, so a link to a directory fails here. The mask 022 is the
// write bits of group and others: 0755 passes, 0775 leaves 020 and fails.
bool isOwnDirectory(const fs::path& directory) {
  struct stat status {};
  return ::lstat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 022) == 0;
}

bool makeOwnDirectory(const fs::path& directory) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0) {
    struct stat above {};
    // mkdir makes one level only, so a caller that may lack both directories must make the upper
    // one first.
    if (::lstat(directory.parent_path().c_str(), &above) != 0 || !S_ISDIR(above.st_mode) ||
        above.st_uid != ::geteuid())
      return false;
    // Another run may make it at the same moment.
    if ((::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) || ::lstat(directory.c_str(), &status) != 0)
      return false;
  }
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
}

CacheDirectoryLock::CacheDirectoryLock(const fs::path& directory, Kind kind)
    : lock_(::open((directory / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  int result = -1;
  // flock waits for the other holders, and a signal may break off that wait, so EINTR asks again.
  // Without an open lock file result stays -1 and held_ false.
  while (lock_.valid() && (result = ::flock(lock_.get(), kind == Kind::Shared ? LOCK_SH : LOCK_EX)) != 0 &&
         errno == EINTR) {
  }
  held_ = result == 0;
}

}  // namespace korax::scanner
