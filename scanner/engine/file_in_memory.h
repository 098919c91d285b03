// SPDX-License-Identifier: GPL-2.0-or-later
// A file to scan, open: small files are read whole into the thread's own
// buffer and scanned from there; larger ones, and all of them where an
// engine worker reads the file itself, are left to the engine, which
// reads them from the descriptor as it goes.  Nothing is mapped, so a file
// cut short while it is read is a short read and never a fault.  The file
// stays open, so that an action can check it is still the file that was
// scanned and copy it from there.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/engine/content_digest.h"
#include "scanner/engine/content_type.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

class FileInMemory {
 public:
  // Files below this size are read whole.
  static constexpr std::size_t kReadWholeSize = 1 << 20;

  // What is read of a file beyond its head: small files whole for a judge
  // that takes them from memory, nothing more for one that reads the file
  // itself (an engine worker).
  enum class Reading { SmallOnesWhole, HeadOnly };

  // What becomes of the file's access time: moved by the reads, as the
  // system has it, or kept as it was (/PLAD).
  enum class AccessTime { Moved, Kept };

  // Whether a file in the state it is in now was judged clean by an
  // earlier run (the verdict cache asked, with /FAST).
  using KnownClean = std::function<bool(const FileIdentity&)>;
  // A symbolic link as the last component is followed only when asked
  // (the files of running programs are reached through one).  A file that
  // `known_clean` says is clean as it is now is not read beyond its head.
  // With AccessTime::Kept it is opened with O_NOATIME where this user may
  // (owns it, or has CAP_FOWNER), else its access time is put back after.
  FileInMemory(const std::filesystem::path& host, bool follow_link, const KnownClean& known_clean = {},
               Reading reading = Reading::SmallOnesWhole, AccessTime access_time = AccessTime::Moved);
  ~FileInMemory();
  FileInMemory(const FileInMemory&) = delete;
  FileInMemory& operator=(const FileInMemory&) = delete;

  // A regular file, open, its head read (and small files whole).
  bool usable() const { return descriptor_.valid() && error_ == 0; }
  // Not a regular file (any more), or gone: nothing to scan, nothing wrong.
  bool notRegular() const { return notRegular_; }
  // Judged clean in this state by an earlier run: its head alone is read.
  bool knownClean() const { return knownClean_; }
  // Why it is not usable.
  int error() const { return error_; }

  int descriptor() const { return descriptor_.get(); }
  FileIdentity identity() const { return identity_; }
  std::size_t size() const { return size_; }
  // The contents, when they are in memory (else null).
  const void* data() const { return data_; }
  // The first bytes, for telling the kind of file.
  std::string_view head() const;

  // The digest of the contents as they are in memory, else as the file
  // reads now from its start; none when it was read short.
  std::optional<ContentDigest> contentsDigest() const;

  // Reads a larger file whole, for those who need it in memory; false when
  // it is larger than `limit`, could not be read or changed meanwhile.
  bool readWhole(std::size_t limit);
  // Whether the file is no longer as it was when it was opened: read short,
  // or its size, modification or change time differ now.
  bool changedSinceOpened() const;
  // With AccessTime::Kept, once every read of it is done: puts back the
  // access time where a read moved it (opened without O_NOATIME, or on a
  // file system that does not heed it).  That sets the change time, so
  // identity() is the state with the time put back; false, and the file
  // counts as changed since opened, where it was not as judged before or
  // after.  The time is left where the system refuses to put it back.
  bool putBackAccessTime();

 private:
  bool readInto(char* buffer, std::size_t size);

  Descriptor descriptor_{-1};
  int error_ = 0;
  bool notRegular_ = false;
  bool readShort_ = false;
  bool knownClean_ = false;
  bool keepsAccessTime_ = false;
  bool changedAfterRead_ = false;
  const void* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<char> head_;  // of a file not in memory
  struct stat opened_ {};
  FileIdentity identity_;
};

}  // namespace korax::scanner
