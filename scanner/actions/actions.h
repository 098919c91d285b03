// SPDX-License-Identifier: GPL-2.0-or-later
// What scan does with an infected file, safely.  It acts only on the very
// file it scanned: the file is first renamed into a holding directory of
// the run's own beside it (never over another file), checked there against
// what the scan saw (device, inode, size and times), and only then deleted
// or moved on; a file that is not the one scanned, or has changed since,
// goes back under its name untouched.  A move never replaces an existing
// file and copies across file systems; every case says what happened.
#pragma once

#include <filesystem>
#include <string>

#include "scanner/actions/holding_directory.h"
#include "scanner/report/outcome.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

struct ActionOutcome {
  enum class Kind { Deleted, Moved, Failed } kind = Kind::Failed;
  std::filesystem::path destination;  // where a moved file is now
  Outcome why;                        // for a failure
  Outcome left;                       // for a failure, where the file is when not under its own name
};

// `scanned` is the identity of the file as it was scanned (identityOf);
// `leftovers` the run's search for what earlier runs left behind.
ActionOutcome deleteInfected(const std::filesystem::path& file, const FileIdentity& scanned,
                             LeftoverSearch& leftovers);

// Moves the file into `directory` under its own name, or with ".001",
// ".002", ... added where that name is taken.  `scanned_descriptor` is the
// file open for reading, the source of a copy.  The moved file cannot be
// run: it loses its execute permissions, and where other hard links share
// it, it is copied, so that those keep theirs.  A file already in `directory`
// stays where it is.
ActionOutcome moveInfected(const std::filesystem::path& file, const FileIdentity& scanned, int scanned_descriptor,
                           const std::filesystem::path& directory, LeftoverSearch& leftovers);

}  // namespace korax::scanner
