// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/replacing_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/dos/host_errors.h"

namespace korax {
namespace {

// Gathers written bytes in pending_ and flushes them in blocks to a temporary file beside the
// target, which commit() syncs, closes and renames over the target. The order matters: the data is
// on disk before the name changes, so that a crash does not leave a half-written file under the
// target's name. A failing flush or commit step sets failure_, and later calls of write() and
// commit() throw that code again. The destructor unlinks the temporary file unless the rename went
// through.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr std::string_view kTemporaryPrefix = ".korax-";
constexpr std::string_view kTemporarySuffix = ".tmp";

}  // namespace

ReplacingWriter::~ReplacingWriter() {
  if (!committed_) ::unlink(temporary_.c_str());
}

void ReplacingWriter::write(std::string_view bytes) {
  if (failure_) throw DosError(*failure_);
  pending_ += bytes;
  // Smaller amounts wait for a later write or for commit(), so a full disk may show only there.
  if (pending_.size() >= kBlockSize) flush();
}

void ReplacingWriter::commit() {
  if (failure_) throw DosError(*failure_);
  flush();
  if (::fsync(fd_.get()) != 0) fail();
  // Some file systems report a failed write only on close, so its result counts before the rename.
  if (!fd_.close()) fail();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail();
  // Set right after the rename, when the temporary name is gone and the destructor has nothing to
  // remove.
  committed_ = true;
  syncDirectory();
}

std::filesystem::path ReplacingWriter::temporaryBeside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
          std::string(kTemporarySuffix));
}

Descriptor ReplacingWriter::createTemporary() {
  removeLeftoversOfEndedPrograms(target_.parent_path());
  constexpr int kMostNames = 100;
  for (int tried = 0; tried < kMostNames; ++tried) {
    temporary_ = temporaryBeside(target_);
    const auto create = [this] { return ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); };
    int created = create();
    if (created < 0 && errno == EEXIST && ::unlink(temporary_.c_str()) == 0) created = create();
    if (created < 0 && errno == EEXIST) continue;
    Descriptor fd(created);
    if (!fd.valid()) throwErrno(target_);
    keepPropertiesOfTarget(fd.get());
    return fd;
  }
  throwErrno(target_);
}

void ReplacingWriter::removeLeftoversOfEndedPrograms(const std::filesystem::path& directory) {
  // With the error code, a directory that cannot be listed just ends the loop, and the save goes
  // on.
  std::error_code error;
  for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<pid_t> owner = temporaryOwner(entry->path().filename().string());
    // Signal 0 sends nothing and only asks whether the process exists. Only ESRCH proves it gone;
    // EPERM means it runs under another user, so its file stays. Files of this process are left
    // alone, since another writer may be using them.
    if (owner && *owner != ::getpid() && ::kill(*owner, 0) != 0 && errno == ESRCH) ::unlink(entry->path().c_str());
  }
}

std::optional<pid_t> ReplacingWriter::temporaryOwner(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return std::nullopt;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto all_digits = [](std::string_view digits) {
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  if (!all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1))) return std::nullopt;
  pid_t owner = 0;
  const auto [end, failure] = std::from_chars(name.data(), name.data() + dash, owner);
  // ".korax-12-3.tmp" gives 12. Zero and numbers too large for pid_t are refused: kill() takes 0
  // as the caller's own process group, not as one process.
  if (failure != std::errc() || owner <= 0) return std::nullopt;
  return owner;
}

void ReplacingWriter::keepPropertiesOfTarget(int fd) const {
  struct stat old_file {};
  // Without an old file the new one keeps the mode it was created with.
  if (::stat(target_.c_str(), &old_file) != 0) return;
  ::fchmod(fd, old_file.st_mode & 07777);
  char attribute[64];
  const ssize_t length = ::getxattr(target_.c_str(), kAttributeName, attribute, sizeof attribute);
  // The result is not looked at: on a file system without such attributes the save still goes on.
  if (length > 0) ::fsetxattr(fd, kAttributeName, attribute, static_cast<std::size_t>(length), 0);
}

void ReplacingWriter::flush() {
  std::size_t written = 0;
  while (written < pending_.size()) {
    const ssize_t count = ::write(fd_.get(), pending_.data() + written, pending_.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail();
    written += static_cast<std::size_t>(count);
  }
  pending_.clear();
}

void ReplacingWriter::fail() {
  const int error_number = errno;
  // Only two codes leave here: a used-up quota counts as DiskFull, while a rename refused with
  // EACCES becomes DeviceIoError.
  failure_ = errorFor(error_number) == ErrorCode::DiskFull ? ErrorCode::DiskFull : ErrorCode::DeviceIoError;
  pending_.clear();
  throw DosError(*failure_, target_.string() + ": " + std::strerror(error_number));
}

void ReplacingWriter::syncDirectory() const {
  Descriptor directory(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.valid()) ::fsync(directory.get());
}

std::filesystem::path linkedFile(std::filesystem::path path) {
  constexpr int kMostLinks = 40;  // as many as the kernel follows
  for (int followed = 0; followed < kMostLinks; ++followed) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    const std::filesystem::path named = std::filesystem::read_symlink(path, error);
    if (error) throw DosError(errorFor(error.value()), path.string());
    // A relative link counts from its own directory: /a/b naming c.txt leads to /a/c.txt.
    path = path.parent_path() / named;  // an absolute link replaces the whole path
  }
  // Links that go round in a circle end here, as PathFileAccessError.
  throw DosError(errorFor(ELOOP), path.string());
}

}  // namespace korax
