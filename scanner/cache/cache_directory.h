// The verdict cache's directory: where it is, that it is this user's own
// and no one else may write into it, and the lock under which one run at
// a time puts a new cache file there.
#pragma once

#include <filesystem>
#include <string_view>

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

// The lock of the cache's directory, held for as long as this lives.  Once
// it has it, what a run killed while writing left behind (the files whose
// names begin with `leftover_prefix`) is removed.  Where the lock cannot
// be had, this holds nothing and removes nothing.
class CacheDirectoryLock {
 public:
  CacheDirectoryLock(const std::filesystem::path& directory, std::string_view leftover_prefix);

 private:
  Descriptor lock_;
};

}  // namespace korax::scanner
