// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/actions/holding_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/actions/rename_no_replace.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {
namespace {

constexpr int kNameTries = 100;

std::string randomSuffix() {
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's random numbers a clash only costs another try.
    static std::atomic<unsigned> counter = 0;
    const unsigned value = ++counter ^ static_cast<unsigned>(::getpid());
    std::memcpy(bytes, &value, sizeof value);
  }
  char text[2 * sizeof bytes + 1];
  for (std::size_t index = 0; index < sizeof bytes; ++index)
    std::snprintf(text + 2 * index, 3, "%02x", bytes[index]);
  return text;
}

bool isHoldingName(const std::string& name) { return name.starts_with(HoldingDirectory::kNamePrefix); }

void putBackLeftovers(int parent) {
  for (const std::string& name : namesIn(parent)) {
    if (!isHoldingName(name)) continue;
    const Descriptor leftover(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!leftover.valid()) continue;
    if (isPrivateDirectory(leftover.get()) && ::flock(leftover.get(), LOCK_EX | LOCK_NB) == 0) {
      for (const std::string& held : namesIn(leftover.get())) renameNoReplace(leftover.get(), held, parent, held);
      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
  }
}

}  // namespace

bool isPrivateDirectory(int descriptor) {
  struct stat status {};
  return ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
         (status.st_mode & 077) == 0;
}

std::vector<std::string> namesIn(int directory) {
  std::vector<std::string> names;
  Descriptor listing(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return names;
  DIR* entries = ::fdopendir(listing.get());
  if (entries == nullptr) return names;
  listing.release();  // closedir closes it
  while (const dirent* entry = ::readdir(entries))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  ::closedir(entries);
  return names;
}

void LeftoverSearch::putBackIn(int directory) {
  struct stat status {};
  if (::fstat(directory, &status) != 0) return;
  // The search, too, under the lock: another scanning thread's holding
  // directory, made there in the moment before it is locked, would else be
  // taken for a leftover and its action fail.
  const std::lock_guard lock(mutex_);
  if (lookedThrough_.insert({status.st_dev, status.st_ino}).second) putBackLeftovers(directory);
}

HoldingDirectory::HoldingDirectory(int parent, LeftoverSearch& leftovers) : parent_(parent) {
  leftovers.putBackIn(parent);
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    std::string name = kNamePrefix + randomSuffix();
    if (::mkdirat(parent, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      error_ = errno;
      return;
    }
    descriptor_ = Descriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Locked for as long as it is in use, so that no other run takes it
    // for a leftover; a directory that is not the one just made is left.
    if (!descriptor_.valid() || !isPrivateDirectory(descriptor_.get()) ||
        ::flock(descriptor_.get(), LOCK_EX | LOCK_NB) != 0) {
      error_ = descriptor_.valid() ? EACCES : errno;
      descriptor_ = Descriptor(-1);
      return;
    }
    name_ = std::move(name);
    return;
  }
  error_ = EEXIST;
}

HoldingDirectory::~HoldingDirectory() {
  if (descriptor_.valid()) ::unlinkat(parent_, name_.c_str(), AT_REMOVEDIR);
}

}  // namespace korax::scanner
