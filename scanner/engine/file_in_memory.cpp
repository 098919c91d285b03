// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/file_in_memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace korax::scanner {
namespace {

// The thread's buffer for whole files; one that a large file made large is
// given back afterwards, so that memory stays flat over a run.
std::vector<char>& threadBuffer() {
  thread_local std::vector<char> buffer;
  return buffer;
}

bool sameTime(const timespec& left, const timespec& right) {
  return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

}  // namespace

FileInMemory::FileInMemory(const std::filesystem::path& host, bool follow_link, const KnownClean& known_clean,
                           Reading reading, AccessTime access_time)
    : keepsAccessTime_(access_time == AccessTime::Kept) {
  // Not blocking: a name that has become a pipe meanwhile must not hang.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW);
  if (keepsAccessTime_) descriptor_ = Descriptor(::open(host.c_str(), flags | O_NOATIME));
  // O_NOATIME is only for the file's owner: another's is opened as it is.
  if (!keepsAccessTime_ || (!descriptor_.valid() && errno == EPERM))
    descriptor_ = Descriptor(::open(host.c_str(), flags));
  if (!descriptor_.valid()) {
    error_ = errno;
    // Gone since the walk saw it, or a symbolic link in its place: a live
    // file system changes while it is walked.
    notRegular_ = error_ == ENOENT || error_ == ELOOP;
    return;
  }
  struct stat status {};
  const bool known = ::fstat(descriptor_.get(), &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    error_ = known ? 0 : errno;
    notRegular_ = known;
    descriptor_ = Descriptor(-1);
    return;
  }
  opened_ = status;
  identity_ = identityOf(status);
  size_ = static_cast<std::size_t>(status.st_size);
  knownClean_ = known_clean && known_clean(identity_);
  if (size_ < kReadWholeSize && !knownClean_ && reading == Reading::SmallOnesWhole) {
    std::vector<char>& buffer = threadBuffer();
    buffer.resize(size_);
    if (readInto(buffer.data(), size_)) data_ = buffer.data();
  } else {
    head_.resize(std::min(size_, kContentHeadSize));
    readInto(head_.data(), head_.size());
  }
}

std::string_view FileInMemory::head() const {
  if (data_ != nullptr) return {static_cast<const char*>(data_), std::min(size_, kContentHeadSize)};
  return {head_.data(), head_.size()};
}

FileInMemory::~FileInMemory() {
  // A file passed over or given up on was read too.
  putBackAccessTime();
  if (std::vector<char>& buffer = threadBuffer(); buffer.capacity() > kReadWholeSize) {
    buffer.clear();
    buffer.shrink_to_fit();
  }
}

bool FileInMemory::readInto(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(descriptor_.get(), buffer + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = errno;
      return false;
    }
    if (got == 0) {
      // Cut short meanwhile: what was read is not the file that was opened.
      readShort_ = true;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<ContentDigest> FileInMemory::contentsDigest() const {
  if (readShort_) return std::nullopt;
  if (data_ != nullptr) return digestOf(data_, size_);
  return digestOfFile(descriptor_.get(), size_);
}

bool FileInMemory::readWhole(std::size_t limit) {
  if (data_ != nullptr || size_ == 0) return !readShort_;
  if (size_ > limit) return false;
  std::vector<char>& buffer = threadBuffer();
  buffer.resize(size_);
  if (!readInto(buffer.data(), size_) || readShort_) return false;
  data_ = buffer.data();
  return true;
}

bool FileInMemory::putBackAccessTime() {
  if (!keepsAccessTime_ || !descriptor_.valid() || changedAfterRead_) return !changedAfterRead_;
  struct stat before {};
  if (::fstat(descriptor_.get(), &before) != 0) return true;
  if (sameTime(before.st_atim, opened_.st_atim)) return true;
  const auto as_judged = [this](const struct stat& now, bool change_time) {
    return now.st_size == opened_.st_size && sameTime(now.st_mtim, opened_.st_mtim) &&
           (!change_time || sameTime(now.st_ctim, opened_.st_ctim));
  };
  // The time is put back even on a file changed meanwhile; only its state
  // is then none to keep.
  const timespec times[2] = {opened_.st_atim, {0, UTIME_OMIT}};
  if (::futimens(descriptor_.get(), times) != 0) return true;
  struct stat after {};
  if (!as_judged(before, true) || ::fstat(descriptor_.get(), &after) != 0 || !as_judged(after, false)) {
    changedAfterRead_ = true;
    return false;
  }
  opened_.st_atim = after.st_atim;
  opened_.st_ctim = after.st_ctim;
  identity_ = identityOf(after);
  return true;
}

bool FileInMemory::changedSinceOpened() const {
  if (readShort_ || changedAfterRead_) return true;
  struct stat now {};
  if (::fstat(descriptor_.get(), &now) != 0) return true;
  return now.st_size != opened_.st_size || !sameTime(now.st_mtim, opened_.st_mtim) ||
         !sameTime(now.st_ctim, opened_.st_ctim);
}

}  // namespace korax::scanner
