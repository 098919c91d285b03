// The targets of a run: the drives, directories and files the command line
// names (and all local or network drives, with /ADL and /ADN), found as
// host paths through the drives of the prefix.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_filesystem.h"
#include "platform/dos/errors.h"
#include "scanner/command_line/switches.h"

namespace korax::scanner {

struct Target {
  std::filesystem::path host;
  std::string dosPath;
  bool wholeDrive = false;  // all of a drive, subdirectories included
};

// A line for the report about a target (code page 437); an error when
// something given could not be scanned.
struct TargetNote {
  std::string text;
  bool error = false;
};

struct ResolvedTargets {
  std::vector<Target> targets;
  std::vector<TargetNote> notes;
};

ResolvedTargets resolveTargets(const ScanRequest& request, const DosFileSystem& dos);

// A file reached through a symbolic link in its name (`dos_path`) is acted
// on where the link leads (`host`): the words the report adds to say so,
// or none.
std::string linkTargetNote(const std::string& dos_path, const std::filesystem::path& host, const DosFileSystem& dos);

// The German words (code page 437) for a failing DOS operation.
std::string dosErrorText(const DosError& error);

}  // namespace korax::scanner
