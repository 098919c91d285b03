// A file to scan, open and in memory for the engine: read into the thread's
// own buffer when it is small, mapped when it is large.  Unmapping costs
// every core of the machine a flush of its address cache, which small files
// do not repay.  The file stays open, so that an action can check it is
// still the file that was scanned and copy it from there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "scanner/walk.h"

namespace korax::scanner {

class FileInMemory {
 public:
  // Files from this size on are mapped.
  static constexpr std::size_t kMappingSize = 1 << 20;

  // A symbolic link as the last component is followed only when asked
  // (the files of running programs are reached through one).
  FileInMemory(const std::filesystem::path& host, bool follow_link);
  ~FileInMemory();
  FileInMemory(const FileInMemory&) = delete;
  FileInMemory& operator=(const FileInMemory&) = delete;

  // A regular file, open, and in memory unless empty.
  bool usable() const { return descriptor_ >= 0 && (size_ == 0 || data_ != nullptr); }
  // Not a regular file (any more), or gone: nothing to scan, nothing wrong.
  bool notRegular() const { return notRegular_; }
  // Why it is not usable.
  int error() const { return error_; }

  int descriptor() const { return descriptor_; }
  FileIdentity identity() const { return identity_; }
  const void* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The first bytes, for telling the kind of file.
  std::string_view head() const;

 private:
  void readSmallFile();

  int descriptor_ = -1;
  int error_ = 0;
  bool notRegular_ = false;
  bool mapped_ = false;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  FileIdentity identity_;
};

}  // namespace korax::scanner
