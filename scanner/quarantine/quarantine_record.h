// SPDX-License-Identifier: GPL-2.0-or-later
// One entry of the quarantine as its record file holds it: where the file
// came from (on the host and as DOS names it), whose it was, its
// permissions and times, what it held (SHA-256) and what was found in it.
// A record is read back as hostile input: someone may have edited it, so
// nothing it says is taken that does not have the form this program writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/engine/content_digest.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

struct QuarantineRecord {
  std::int64_t time = 0;  // when it was quarantined, seconds since 1970
  std::string hostPath;   // absolute, as the run found it
  std::string dosPath;    // code page 437
  std::string signature;  // what was found in it
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // its permission bits
  FileIdentity::Time accessed{};
  FileIdentity::Time modified{};
  // The directory it lay in: it goes back only into that very directory.
  dev_t directoryDevice = 0;
  ino_t directoryInode = 0;
  ContentDigest digest{};

  bool operator==(const QuarantineRecord&) const = default;
};

// The record file's contents.
std::string recordText(const QuarantineRecord& record);

// The record that `text` holds, or none where it is not one this program
// would have written: a host path that is not absolute or not in its plain
// form (no ".", "..", or empty parts), a DOS path beyond code page 437,
// bits beyond the permissions, a digest that is not 64 hex digits.  The
// names it holds may have any character a file name has: whoever shows
// them keeps control characters off the screen.
std::optional<QuarantineRecord> recordOf(std::string_view text);

}  // namespace korax::scanner
