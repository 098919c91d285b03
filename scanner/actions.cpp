/*
 * Deletes a scanned file or moves it to another directory, after checking that its name still
 * leads to the regular file that was scanned, known by device and inode number. Both entry points
 * open the parent directory first and work relative to that descriptor. A move tries a rename that
 * replaces nothing, then a hard link, and across file systems a copy followed by removal of the
 * original. Taken names get a numbered suffix, and failures come back as an outcome with a German
 * reason.
 */
#include "scanner/actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "scanner/system_error_text.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// With the unnumbered name this makes 1000 tries; the limit also keeps the suffix at three digits.
constexpr int kMaxClashNumber = 999;

// A descriptor that closes itself.
class Descriptor {
 public:
  // Takes ownership of the descriptor. A negative one is accepted too, so the result of a failed
  // open can be passed straight in and tested with valid().
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  // A copy would close the same number twice, the second time perhaps one that has been given to
  // another file meanwhile.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

 private:
  int descriptor_;
};

ActionOutcome failed(std::string reason) { return {ActionOutcome::Kind::Failed, {}, std::move(reason)}; }

// Empty when `name` in `directory` is still the file that was scanned,
// else why not.
std::string stillTheScannedFile(int directory, const std::string& name, FileIdentity scanned) {
  struct stat status {};
  // A symbolic link put in the file's place is looked at itself instead of being followed, so it
  // fails the regular file test below even if it points to the scanned file.
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? "Datei inzwischen verschwunden" : germanErrorText(errno);
  if (!S_ISREG(status.st_mode) || FileIdentity{status.st_dev, status.st_ino} != scanned)
    return "an ihrer Stelle steht jetzt eine andere Datei";
  return {};
}

std::string clashName(const std::string& name, int number) {
  if (number == 0) return name;
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".%03d", number);
  // Number 7 turns "a.exe" into "a.exe.007"; number 0 keeps the plain name, so that one is tried
  // first.
  return name + suffix;
}

// On false, errno still tells the cause, and the caller has to read it before making another call.
bool copyAll(int from, int to) {
  std::vector<char> buffer(1 << 20);
  off_t offset = 0;
  while (true) {
    // Reading by offset starts at the beginning wherever the scan left the descriptor's position,
    // and does not move that position.
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    // The copy must have reached the disk before success is reported, because the caller removes
    // the original next.
    if (got == 0) return ::fsync(to) == 0;
    // write may take less than it was given, so the remainder is offered again until the whole
    // block is out.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      done += put;
    }
    offset += got;
  }
}

void dropExecutePermissions(int descriptor) {
  struct stat status {};
  // The mask also clears the set-user-ID, set-group-ID and sticky bits: 04755 becomes 0644.
  // Failure is ignored, since the file has already been moved by then.
  if (::fstat(descriptor, &status) == 0) ::fchmod(descriptor, status.st_mode & 0666);
}

// Across file systems: a new file in `target_directory` (never an existing
// one), the contents copied, then the original removed; when that fails,
// the copy goes again and the original stays.
ActionOutcome copyThenRemove(int source_directory, const std::string& name, FileIdentity scanned, int scanned_descriptor,
                             int target_directory, const fs::path& directory) {
  struct stat status {};
  if (::fstat(scanned_descriptor, &status) != 0) return failed(germanErrorText(errno));
  for (int number = 0; number <= kMaxClashNumber; ++number) {
    const std::string target_name = clashName(name, number);
    const int created = ::openat(target_directory, target_name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status.st_mode & 0666);
    // O_EXCL makes creation fail on a name that exists, even a dangling link, so this attempt has
    // touched nothing and the next number can be tried.
    if (created < 0 && errno == EEXIST) continue;
    if (created < 0) return failed(germanErrorText(errno));
    Descriptor copy(created);
    std::string problem;
    if (!copyAll(scanned_descriptor, copy.get())) problem = germanErrorText(errno);
    // Copying can take long enough for the name to be given to another file, so its identity is
    // checked again just before the original is removed.
    if (problem.empty()) problem = stillTheScannedFile(source_directory, name, scanned);
    if (problem.empty() && ::unlinkat(source_directory, name.c_str(), 0) != 0) problem = germanErrorText(errno);
    // Whichever step failed, the original has not been unlinked at this point, so dropping the
    // copy loses no data.
    if (!problem.empty()) {
      ::unlinkat(target_directory, target_name.c_str(), 0);
      return failed(problem);
    }
    return {ActionOutcome::Kind::Moved, directory / target_name, {}};
  }
  return failed("kein freier Name im Zielverzeichnis");
}

}  // namespace

ActionOutcome deleteInfected(const fs::path& file, FileIdentity scanned) {
  // O_PATH is enough for the calls relative to the directory and needs no read permission on it.
  // The check and the removal then use the same directory, even if its path is renamed in between.
  const Descriptor parent(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return failed(germanErrorText(errno));
  const std::string name = file.filename().string();
  if (std::string problem = stillTheScannedFile(parent.get(), name, scanned); !problem.empty()) return failed(problem);
  if (::unlinkat(parent.get(), name.c_str(), 0) != 0) return failed(germanErrorText(errno));
  return {ActionOutcome::Kind::Deleted, {}, {}};
}

ActionOutcome moveInfected(const fs::path& file, FileIdentity scanned, int scanned_descriptor, const fs::path& directory) {
  const Descriptor parent(::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return failed(germanErrorText(errno));
  const Descriptor target(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!target.valid()) return failed("Zielverzeichnis: " + germanErrorText(errno));
  const std::string name = file.filename().string();
  for (int number = 0; number <= kMaxClashNumber; ++number) {
    // Checked anew for each number, as the name may have changed hands since the last attempt.
    if (std::string problem = stillTheScannedFile(parent.get(), name, scanned); !problem.empty()) return failed(problem);
    const std::string target_name = clashName(name, number);
    int result = ::renameat2(parent.get(), name.c_str(), target.get(), target_name.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without no-replace renames: a new hard link never
      // replaces a name either.
      result = ::linkat(parent.get(), name.c_str(), target.get(), target_name.c_str(), 0);
      if (result == 0) ::unlinkat(parent.get(), name.c_str(), 0);
    }
    if (result == 0) {
      // The descriptor refers to the file itself and not to its name, so it still reaches it after
      // the move.
      dropExecutePermissions(scanned_descriptor);
      return {ActionOutcome::Kind::Moved, directory / target_name, {}};
    }
    // errno comes from the rename or, where that was not supported, from the link; both report a
    // taken name in the same way.
    if (errno == EEXIST) continue;
    // Neither a rename nor a link can cross file systems. The copy counts its names from 0 again.
    if (errno == EXDEV) return copyThenRemove(parent.get(), name, scanned, scanned_descriptor, target.get(), directory);
    return failed(germanErrorText(errno));
  }
  return failed("kein freier Name im Zielverzeichnis");
}

}  // namespace korax::scanner
