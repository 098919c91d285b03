// SPDX-License-Identifier: GPL-2.0-or-later
// A validation code attached to the file itself (/AV): on Linux in an
// extended attribute, never in the file's bytes, which a code appended to
// a program would corrupt.  The attribute holds the digest's 64 hex
// digits; it goes with the file's inode, whatever name leads there.
#pragma once

#include <optional>
#include <string_view>

#include "scanner/engine/content_digest.h"

namespace korax::scanner {

inline constexpr char kCodeAttribute[] = "user.korax.sha256";

struct AttributeResult {
  enum class Kind {
    Done,
    None,         // the file carries no code (to remove, or to read)
    Foreign,      // it carries something else under the code's name
    Unsupported,  // its file system keeps no user attributes
    Failed,       // error: the host's errno
  } kind = Kind::Done;
  int error = 0;
  std::optional<ContentDigest> digest = {};  // the code read
};

// On the open file, so that the code goes to the very file that was read.
// A code equal to the one there is not written again (which would change
// the file's change time for nothing).
AttributeResult attachCode(int descriptor, const ContentDigest& digest);
AttributeResult attachedCode(int descriptor);
AttributeResult removeCode(int descriptor);

}  // namespace korax::scanner
