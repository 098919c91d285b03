#include "scanner/file_in_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "scanner/content_type.h"

namespace korax::scanner {

FileInMemory::FileInMemory(const std::filesystem::path& host, bool follow_link) {
  // Not blocking: a name that has become a pipe meanwhile must not hang.
  descriptor_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW));
  if (descriptor_ < 0) {
    error_ = errno;
    // Gone since the walk saw it, or a symbolic link in its place: a live
    // file system changes while it is walked.
    notRegular_ = error_ == ENOENT || error_ == ELOOP;
    return;
  }
  struct stat status {};
  const bool known = ::fstat(descriptor_, &status) == 0;
  if (!known || !S_ISREG(status.st_mode)) {
    error_ = known ? 0 : errno;
    notRegular_ = known;
    ::close(descriptor_);
    descriptor_ = -1;
    return;
  }
  identity_ = identityOf(status);
  size_ = static_cast<std::size_t>(status.st_size);
  if (size_ == 0) return;
  if (size_ < kMappingSize) {
    readSmallFile();
    return;
  }
  void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor_, 0);
  if (data == MAP_FAILED) {
    error_ = errno;
    return;
  }
  ::madvise(data, size_, MADV_SEQUENTIAL);
  data_ = data;
  mapped_ = true;
}

FileInMemory::~FileInMemory() {
  if (mapped_) ::munmap(data_, size_);
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::string_view FileInMemory::head() const {
  if (data_ == nullptr) return {};
  return {static_cast<const char*>(data_), std::min(size_, kContentHeadSize)};
}

void FileInMemory::readSmallFile() {
  thread_local std::vector<char> buffer;
  buffer.resize(std::max(buffer.size(), size_));
  std::size_t done = 0;
  while (done < size_) {
    const ssize_t got = ::pread(descriptor_, buffer.data() + done, size_ - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = errno;
      return;
    }
    if (got == 0) break;  // shrunk meanwhile: what is there is scanned
    done += static_cast<std::size_t>(got);
  }
  size_ = done;
  data_ = buffer.data();
}

}  // namespace korax::scanner
