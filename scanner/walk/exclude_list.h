// SPDX-License-Identifier: GPL-2.0-or-later
// What an /EXCLUDE file leaves out of a run: a line each (code page 437,
// CR LF or LF, up to an end of file mark), either a DOS path, whose file or
// directory is left out by identity whatever name later leads to it, or a
// pattern with "*" or "?" (see path_pattern.h), matched against the DOS
// path of every file and directory the walk meets.
#pragma once

#include <istream>
#include <map>
#include <vector>

#include "platform/dos/dos_filesystem.h"
#include "scanner/walk/path_pattern.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

struct Exclusions {
  // Each named file or directory, and whether it is a directory.  A path
  // that is not there leaves nothing out.
  std::map<FileIdentity, bool> identities;
  std::vector<PathPattern> patterns;
};

Exclusions excludedBy(std::istream& lines, const DosFileSystem& dos);

}  // namespace korax::scanner
