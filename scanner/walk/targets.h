// SPDX-License-Identifier: GPL-2.0-or-later
// The targets of a run: the drives, directories and files the command line
// names (and all local or network drives, with /ADL and /ADN), found as
// host paths through the drives of the prefix.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_filesystem.h"
#include "platform/dos/errors.h"
#include "scanner/command_line/switches.h"
#include "scanner/report/outcome.h"

namespace korax::scanner {

struct Target {
  std::filesystem::path host;
  std::string dosPath;
  bool wholeDrive = false;  // all of a drive, subdirectories included
};

// What became of a target as typed (code page 437; none for a note on
// the drives); an error when something given could not be scanned.
struct TargetNote {
  std::string target;
  Outcome why;
  bool error = false;
};

struct ResolvedTargets {
  std::vector<Target> targets;
  std::vector<TargetNote> notes;
};

ResolvedTargets resolveTargets(const ScanRequest& request, const DosFileSystem& dos);

// A file reached through a symbolic link in its name (`dos_path`) is acted
// on where the link leads (`host`): that place as a DOS path (code page
// 437), or none where the name leads to the file itself.
std::optional<std::string> linkTarget(const std::string& dos_path, const std::filesystem::path& host,
                                      const DosFileSystem& dos);

// What a failing DOS operation says.
Outcome outcomeOf(const DosError& error);

}  // namespace korax::scanner
