// SPDX-License-Identifier: GPL-2.0-or-later
// The verdict cache's directory: where it is, that it is this user's own
// and no one else may write into it, and the lock under which runs open
// the store there and one run at a time puts a new store in its place.
#pragma once

#include <filesystem>

#include "platform/dos/descriptor.h"

namespace korax::scanner {

// This user's cache directory: $XDG_CACHE_HOME/korax when that is an
// absolute path, else ~/.cache/korax; empty without a home directory.
std::filesystem::path userCacheDirectory();

// A directory of this user's that no one else may write into.
bool isOwnDirectory(const std::filesystem::path& directory);

// A directory of this user's, made where it is missing inside another of
// this user's: a run as root with another user's home directory in its
// environment leaves nothing of root's there.
bool makeOwnDirectory(const std::filesystem::path& directory);

// The lock of the cache's directory, held for as long as this lives:
// shared by runs that open the store, one run's alone while it puts a new
// store in place of the old, so that no run opens half of each.
class CacheDirectoryLock {
 public:
  enum class Kind { Shared, Exclusive };
  CacheDirectoryLock(const std::filesystem::path& directory, Kind kind);
  bool held() const { return held_; }

 private:
  Descriptor lock_;
  bool held_ = false;
};

}  // namespace korax::scanner
