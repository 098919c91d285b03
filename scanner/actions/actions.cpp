// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/actions/actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/dos/descriptor.h"
#include "scanner/actions/copy_contents.h"
#include "scanner/actions/rename_no_replace.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxClashNumber = 999;

ActionOutcome failed(Outcome why, Outcome left = {}) {
  return {ActionOutcome::Kind::Failed, {}, std::move(why), std::move(left)};
}

// The file is gone, or the host failed with `error`.
Outcome vanishedOr(int error) { return error == ENOENT ? Outcome(Reason::Vanished) : systemError(error); }

std::string clashName(const std::string& name, int number) {
  if (number == 0) return name;
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".%03d", number);
  return name + suffix;
}

// None when `name` in `directory` is still the file that was scanned, as
// it was then, else why not.  A rename sets the change time, so once the
// file is in the holding directory that time no longer tells; it was
// compared under the file's own name just before.
Outcome differenceFromScanned(int directory, const std::string& name, const FileIdentity& scanned, bool renamed_by_us,
                              struct stat& status) {
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return vanishedOr(errno);
  FileIdentity now = identityOf(status);
  if (!S_ISREG(status.st_mode) || now.device != scanned.device || now.inode != scanned.inode)
    return {Reason::Replaced};
  if (renamed_by_us) now.changed = scanned.changed;
  if (now != scanned) return {Reason::ChangedSinceScan};
  return {};
}

// The file renamed into a holding directory beside it and found there to
// be the file that was scanned.
class HeldFile {
 public:
  HeldFile(const fs::path& file, const FileIdentity& scanned, LeftoverSearch& leftovers)
      : parent_(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), name_(file.filename().string()) {
    if (!parent_.valid()) {
      problem_ = systemError(errno);
      return;
    }
    struct stat status {};
    // A file that is plainly not the scanned one is left without moving it.
    if (problem_ = differenceFromScanned(parent_.get(), name_, scanned, false, status); hasProblem()) return;
    holding_.emplace(parent_.get(), leftovers);
    if (!holding_->made()) {
      problem_ = systemError(holding_->error(), Reason::NoHoldingDirectory);
      return;
    }
    if (const int error = renameNoReplace(parent_.get(), name_, holding_->descriptor(), name_); error != 0) {
      problem_ = vanishedOr(error);
      return;
    }
    held_ = true;
    if (problem_ = differenceFromScanned(holding_->descriptor(), name_, scanned, true, status); hasProblem()) {
      putBack();
      return;
    }
    links_ = status.st_nlink;
  }
  // Whatever is still held goes back (an exception on the way).
  ~HeldFile() {
    if (held_) putBack();
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Whether the file is not held, or not the file scanned; then why not,
  // and where it is.
  bool hasProblem() const { return problem_.reason != Reason::None; }
  ActionOutcome failure() const { return failed(problem_, left_); }
  int directory() const { return holding_->descriptor(); }
  const std::string& name() const { return name_; }
  nlink_t links() const { return links_; }
  // The file has left the holding directory.
  void gone() { held_ = false; }
  // The action could not be done: the file goes back, and the outcome says
  // why and where it is.
  ActionOutcome giveBack(Outcome why) {
    problem_ = std::move(why);
    putBack();
    return failure();
  }

 private:
  // Back under its own name, never over a file that has taken it meanwhile:
  // then under a numbered name beside it, else it stays where it is.
  void putBack() {
    held_ = false;
    for (int number = 0; number <= kMaxClashNumber; ++number) {
      const std::string back_name = clashName(name_, number);
      const int error = renameNoReplace(holding_->descriptor(), name_, parent_.get(), back_name);
      if (error == 0) {
        if (number > 0) left_ = {Reason::PutBackAs, back_name};
        return;
      }
      if (error != EEXIST) break;
    }
    left_ = {Reason::LeftIn, holding_->name()};
  }

  Descriptor parent_;
  std::string name_;
  std::optional<HoldingDirectory> holding_;
  Outcome problem_;
  Outcome left_;
  bool held_ = false;
  nlink_t links_ = 0;
};

void dropExecutePermissions(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) == 0) ::fchmod(descriptor, status.st_mode & 0666);
}

// A copy as a new file in `target` (never over an existing one), made
// durable, then the held name removed.  Across file systems, and for a file
// with other hard links, which keep the original as it is.
ActionOutcome copyThenRemove(HeldFile& held, int scanned_descriptor, int target, const fs::path& directory) {
  struct stat status {};
  if (::fstat(scanned_descriptor, &status) != 0) return held.giveBack(systemError(errno));
  for (int number = 0; number <= kMaxClashNumber; ++number) {
    const std::string target_name = clashName(held.name(), number);
    const int created = ::openat(target, target_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 status.st_mode & 0666);
    if (created < 0 && errno == EEXIST) continue;
    if (created < 0) return held.giveBack(systemError(errno));
    const Descriptor copy(created);
    if (!copyContents(scanned_descriptor, copy.get()) || ::fsync(target) != 0 ||
        ::unlinkat(held.directory(), held.name().c_str(), 0) != 0) {
      const Outcome why = systemError(errno);
      ::unlinkat(target, target_name.c_str(), 0);
      return held.giveBack(why);
    }
    held.gone();
    return {ActionOutcome::Kind::Moved, directory / target_name, {}, {}};
  }
  return held.giveBack({Reason::NoFreeName});
}

// Whether `path` names the directory open as `directory`.
bool isDirectory(int directory, const fs::path& path) {
  struct stat open_one {}, named {};
  return ::fstat(directory, &open_one) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

}  // namespace

ActionOutcome deleteInfected(const fs::path& file, const FileIdentity& scanned, LeftoverSearch& leftovers) {
  HeldFile held(file, scanned, leftovers);
  if (held.hasProblem()) return held.failure();
  if (::unlinkat(held.directory(), held.name().c_str(), 0) != 0) return held.giveBack(systemError(errno));
  held.gone();
  return {ActionOutcome::Kind::Deleted, {}, {}, {}};
}

ActionOutcome moveInfected(const fs::path& file, const FileIdentity& scanned, int scanned_descriptor,
                           const fs::path& directory, LeftoverSearch& leftovers) {
  const Descriptor target(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target.valid()) return failed(systemError(errno, Reason::NoTargetDirectory));
  // Moved within its own directory the file would only come back under
  // its name, still there for anyone to run.
  if (isDirectory(target.get(), file.parent_path())) return failed({Reason::InTargetDirectory});
  HeldFile held(file, scanned, leftovers);
  if (held.hasProblem()) return held.failure();
  if (held.links() > 1) return copyThenRemove(held, scanned_descriptor, target.get(), directory);
  for (int number = 0; number <= kMaxClashNumber; ++number) {
    const std::string target_name = clashName(held.name(), number);
    const int error = renameNoReplace(held.directory(), held.name(), target.get(), target_name);
    if (error == 0) {
      held.gone();
      dropExecutePermissions(scanned_descriptor);
      return {ActionOutcome::Kind::Moved, directory / target_name, {}, {}};
    }
    if (error == EEXIST) continue;
    if (error == EXDEV) return copyThenRemove(held, scanned_descriptor, target.get(), directory);
    return held.giveBack(systemError(error));
  }
  return held.giveBack({Reason::NoFreeName});
}

}  // namespace korax::scanner
