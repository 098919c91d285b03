// SPDX-License-Identifier: GPL-2.0-or-later
// The writing side of a text file channel: a new file that replaces the
// old one only once it is whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/descriptor.h"
#include "platform/dos/errors.h"

namespace korax {

// Writes a new file beside the target and puts it in the target's place on
// commit().  Left uncommitted, the new file is removed.
class ReplacingWriter {
 public:
  explicit ReplacingWriter(std::filesystem::path target) : target_(std::move(target)), fd_(createTemporary()) {}
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;
  ~ReplacingWriter();

  void write(std::string_view bytes);

  // Throws the failure of an earlier write again: nothing was replaced.
  void commit();

 private:
  // The new file's name beside the target: ".korax-<process id>-<number>.tmp",
  // the number counting the new files of this process.
  static std::filesystem::path temporaryBeside(const std::filesystem::path& target);

  // A name of this process's that is there already was left by a program
  // that ended before it could remove it and had the same process id: it
  // is removed, and where that fails the next name is taken, so that a
  // leftover never stops a save.
  Descriptor createTemporary();

  // New files of this naming whose program no longer runs were left when
  // it was killed; each would stay in the user's directory for good.
  static void removeLeftoversOfEndedPrograms(const std::filesystem::path& directory);

  // The process id in a name of this naming, or nothing for any other name.
  static std::optional<pid_t> temporaryOwner(std::string_view name);

  // A replaced file keeps its permissions and its DOS attributes.
  void keepPropertiesOfTarget(int fd) const;

  void flush();

  [[noreturn]] void fail();

  // The rename lasts only once the directory is on disk too; a failure here
  // changes nothing that could be undone.
  void syncDirectory() const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  Descriptor fd_;
  std::string pending_;
  std::optional<ErrorCode> failure_;
  bool committed_ = false;
};

// The file a rewrite replaces: a symbolic link is followed to the file it
// names, which need not exist yet, so that the link stays a link and the
// new file is made in the directory of the file it replaces.
std::filesystem::path linkedFile(std::filesystem::path path);

}  // namespace korax
