// SPDX-License-Identifier: GPL-2.0-or-later
// Where a run of scan happens, as main finds it before the run: the
// program's directory, the prefix, the working directory, the command line
// as the report shows it, whether a terminal looks on, and SCAN.INI.
#pragma once

#include <filesystem>
#include <string>

#include "scanner/config/scanner_settings.h"

namespace korax::scanner {

struct RunEnvironment {
  std::filesystem::path programDirectory;  // where scan lives; its test database is found from there
  std::filesystem::path prefix;            // the KORAX prefix (it need not exist)
  std::filesystem::path workingDirectory;  // the host directory scan was started in
  std::string commandLine;                 // code page 437, as the report shows it
  bool terminal = false;                   // standard output is a terminal
  ScannerSettings settings;                // SCAN.INI, with /SERVER in place of its servers
};

}  // namespace korax::scanner
