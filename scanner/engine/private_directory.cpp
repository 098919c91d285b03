// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/private_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace korax::scanner {
namespace {

constexpr std::string_view kNamePrefix = "korax-scan-";
constexpr std::size_t kUniquePart = 6;  // the XXXXXX of mkdtemp
constexpr const char* kLockName = "run.lock";

// Removes the directories of earlier runs of this user whose lock no one
// holds.  Only a directory of this user, by the exact form of the name and
// with a lock file inside, is taken for one: nothing else in a shared
// directory is touched.
void removeLeftovers(const std::filesystem::path& base) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(base, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(kNamePrefix) || name.size() != kNamePrefix.size() + kUniquePart) continue;
    struct stat status {};
    if (::lstat(entry->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
      continue;
    const Descriptor lock(::open((entry->path() / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock.valid()) continue;
    // A run writes its process number once it holds the lock: an empty
    // lock file belongs to a run that is just starting.
    struct stat lock_status {};
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(lock.get(), &lock_status) == 0 &&
        lock_status.st_size > 0) {
      std::error_code ignored;
      std::filesystem::remove_all(entry->path(), ignored);
    }
  }
}

}  // namespace

std::filesystem::path PrivateDirectory::base() {
  if (const char* base = std::getenv("TMPDIR"); base != nullptr && *base != '\0') return base;
  return "/var/tmp";
}

PrivateDirectory::PrivateDirectory() {
  const std::filesystem::path where = base();
  removeLeftovers(where);
  std::string pattern = (where / kNamePrefix).string() + std::string(kUniquePart, 'X');
  if (::mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  lock_ = Descriptor(::open((path_ / kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock_.valid() && ::flock(lock_.get(), LOCK_EX) == 0) {
    const std::string process = std::to_string(::getpid()) + "\n";
    // Without its number the directory is only never taken for a leftover.
    [[maybe_unused]] const ssize_t written = ::write(lock_.get(), process.data(), process.size());
  }
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace korax::scanner
