// What scan does with an infected file, safely: it acts only on the very
// file it scanned (same device and inode, still a regular file under the
// same name), never replaces an existing file when moving, copies and then
// removes across file systems, and says what happened in every case.
#pragma once

#include <filesystem>
#include <string>

#include "scanner/walk.h"

namespace korax::scanner {

struct ActionOutcome {
  enum class Kind { Deleted, Moved, Failed } kind = Kind::Failed;
  std::filesystem::path destination;  // where a moved file is now
  std::string reason;                 // German, for a failure
};

// `scanned` is the identity of the file as it was scanned.
ActionOutcome deleteInfected(const std::filesystem::path& file, FileIdentity scanned);

// Moves the file into `directory` under its own name, or with ".001",
// ".002", ... added where that name is taken.  `scanned_descriptor` is the
// file open for reading, the source of the copy across file systems.  A
// moved file loses its execute permissions.
ActionOutcome moveInfected(const std::filesystem::path& file, FileIdentity scanned, int scanned_descriptor,
                           const std::filesystem::path& directory);

}  // namespace korax::scanner
