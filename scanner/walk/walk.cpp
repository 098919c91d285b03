// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/walk/dos_name.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// File systems that show the kernel's state rather than files.
constexpr std::uint32_t kPseudoMagics[] = {
    0x9fa0,      // proc
    0x62656572,  // sysfs
    0x1cd1,      // devpts
    0x64626720,  // debugfs
    0x74726163,  // tracefs
    0x73636673,  // securityfs
    0x27e0eb,    // cgroup
    0x63677270,  // cgroup2
    0x6165676C,  // pstore
    0xcafe4a11,  // bpf
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x42494e4d,  // binfmt_misc
    0x19800202,  // mqueue
    0x958458f6,  // hugetlbfs
    0x0187,      // autofs
    0xde5e81e4,  // efivarfs
    0xf97cff8c,  // selinuxfs
    0x6e736673,  // nsfs
};

// The kernel's own trees by identity, so that no name of them is entered;
// /dev sits on an ordinary tmpfs and is known only by its place.
std::set<FileIdentity> kernelTrees() {
  std::set<FileIdentity> trees;
  for (const char* path : {"/proc", "/sys", "/dev"}) {
    struct stat status {};
    if (::stat(path, &status) == 0) trees.insert({status.st_dev, status.st_ino});
  }
  return trees;
}

const std::set<FileIdentity>& kernelTreeSet() {
  static const std::set<FileIdentity> trees = kernelTrees();
  return trees;
}

std::string joinDos(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '\\') return directory + name;
  return directory + '\\' + name;
}

struct DirectoryEntry {
  std::string name;
  unsigned char type;
};

}  // namespace

bool Walker::isPseudoFileSystem(const fs::path& directory) {
  struct statfs info {};
  if (::statfs(directory.c_str(), &info) != 0) return false;
  const auto magic = static_cast<std::uint32_t>(info.f_type);
  return std::find(std::begin(kPseudoMagics), std::end(kPseudoMagics), magic) != std::end(kPseudoMagics);
}

Walker::Walker(Callbacks callbacks, const std::atomic<bool>& stop) : callbacks_(std::move(callbacks)), stop_(stop) {}

void Walker::walk(const fs::path& host, const std::string& dos_path, bool subdirectories) {
  struct stat status {};
  if (::stat(host.c_str(), &status) != 0) {
    callbacks_.error(dos_path, errno);
    return;
  }
  if (hidden_.contains({status.st_dev, status.st_ino}) ||
      leftOut(FileIdentity{status.st_dev, status.st_ino}, host, dos_path))
    return;
  if (S_ISREG(status.st_mode)) {
    if (listedAlready(host) || !fileTargets_.insert({status.st_dev, status.st_ino}).second) return;
    callbacks_.file({host, dos_path, static_cast<std::uint64_t>(status.st_size), std::nullopt});
  } else if (S_ISDIR(status.st_mode)) {
    walkDirectory(host, dos_path, subdirectories);
  }
}

bool Walker::matchesPattern(const std::string& dos_path) const {
  return std::any_of(patterns_.begin(), patterns_.end(),
                     [&dos_path](const PathPattern& pattern) { return pattern.matches(dos_path); });
}

bool Walker::leftOut(const std::optional<FileIdentity>& identity, const fs::path& host,
                     const std::string& dos_path) const {
  if (!(identity && excluded_.contains(*identity)) && !matchesPattern(dos_path)) return false;
  if (callbacks_.excluded) callbacks_.excluded(host, dos_path);
  return true;
}

// A file target named by its own directory entry (not through a link) was
// met already when that directory was walked.
bool Walker::listedAlready(const fs::path& file) const {
  struct stat entry {}, directory {};
  return ::lstat(file.c_str(), &entry) == 0 && S_ISREG(entry.st_mode) &&
         ::stat(file.parent_path().c_str(), &directory) == 0 && visited_.contains({directory.st_dev, directory.st_ino});
}

void Walker::walkDirectory(const fs::path& top_host, const std::string& top_dos, bool subdirectories) {
  // Depth first, in name order, on a stack of its own so that a deep tree
  // cannot overflow the program's stack.
  std::vector<std::pair<fs::path, std::string>> pending{{top_host, top_dos}};
  bool top = true;
  while (!pending.empty() && !stop_) {
    auto [host, dos_path] = std::move(pending.back());
    pending.pop_back();
    Descriptor descriptor(::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW)));
    if (!descriptor.valid()) {
      // A directory below the target that is gone since it was listed
      // holds nothing left to judge (an action's holding directory, say).
      if (errno != ENOENT || top) callbacks_.error(dos_path, errno);
      continue;
    }
    top = false;
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || kernelTreeSet().contains({status.st_dev, status.st_ino}) ||
        visited_.contains({status.st_dev, status.st_ino}) || hidden_.contains({status.st_dev, status.st_ino}) ||
        leftOut(FileIdentity{status.st_dev, status.st_ino}, host, dos_path))
      continue;
    if (!realDevices_.contains(status.st_dev)) {
      if (pseudoDevices_.contains(status.st_dev) || isPseudoFileSystem(host)) {
        pseudoDevices_.insert(status.st_dev);
        continue;
      }
      realDevices_.insert(status.st_dev);
    }
    // Only a directory that is listed counts as visited: a file target in
    // it is met there.
    visited_.insert({status.st_dev, status.st_ino});
    DIR* directory = ::fdopendir(descriptor.get());
    if (directory == nullptr) {
      callbacks_.error(dos_path, errno);
      continue;
    }
    descriptor.release();  // closedir closes it
    callbacks_.directory();
    std::vector<DirectoryEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      entries.push_back({entry->d_name, entry->d_type});
    }
    if (errno != 0) callbacks_.error(dos_path, errno);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& left, const DirectoryEntry& right) { return left.name < right.name; });
    std::vector<std::pair<fs::path, std::string>> below;
    for (DirectoryEntry& entry : entries) {
      if (stop_) break;
      unsigned char type = entry.type;
      struct stat entry_status {};
      const bool need_status = type == DT_UNKNOWN || excludesFiles_ || !fileTargets_.empty();
      if (need_status) {
        if (::fstatat(::dirfd(directory), entry.name.c_str(), &entry_status, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) callbacks_.error(joinDos(dos_path, dosNameOf(entry.name)), errno);
          continue;
        }
        if (S_ISREG(entry_status.st_mode) && fileTargets_.contains({entry_status.st_dev, entry_status.st_ino})) continue;
        if (S_ISREG(entry_status.st_mode)) type = DT_REG;
        else if (S_ISDIR(entry_status.st_mode)) type = DT_DIR;
        else type = DT_UNKNOWN;
      }
      std::string entry_dos = joinDos(dos_path, dosNameOf(entry.name));
      // Only what the walk would go into is said to be left out.
      const bool walked = type == DT_REG || (type == DT_DIR && subdirectories);
      const std::optional<FileIdentity> identity =
          need_status ? std::optional(FileIdentity{entry_status.st_dev, entry_status.st_ino}) : std::nullopt;
      if (walked && leftOut(identity, host / entry.name, entry_dos)) continue;
      if (type == DT_REG) {
        // The size decides only the order of scanning: a file gone meanwhile
        // is for the scan to find so.
        const bool seen = need_status ||
                          ::fstatat(::dirfd(directory), entry.name.c_str(), &entry_status, AT_SYMLINK_NOFOLLOW) == 0;
        std::optional<FileIdentity> state;
        if (seen && S_ISREG(entry_status.st_mode)) state = identityOf(entry_status);
        callbacks_.file({host / entry.name, std::move(entry_dos),
                         static_cast<std::uint64_t>(std::max<off_t>(entry_status.st_size, 0)), state});
      } else if (type == DT_DIR && subdirectories) {
        below.emplace_back(host / entry.name, std::move(entry_dos));
      }
    }
    ::closedir(directory);
    // Reversed onto the stack, so the first name is walked first.
    for (auto it = below.rbegin(); it != below.rend(); ++it) pending.push_back(std::move(*it));
  }
}

}  // namespace korax::scanner
