// SPDX-License-Identifier: GPL-2.0-or-later
// A file descriptor of the host system that closes itself.
#pragma once

#include <unistd.h>

#include <utility>

namespace korax {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The descriptor held so far is closed.
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and tells whether the close succeeded (some file systems
  // report a failed write only here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }
  // Hands the descriptor to a new owner (fdopendir) that closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace korax
