// One run of scan: the command line taken apart is carried out, from the
// database to the report, and the exit status given back.
#pragma once

#include <filesystem>
#include <string>

#include "scanner/command_line/switches.h"
#include "scanner/config/scanner_settings.h"

namespace korax::scanner {

inline constexpr int kExitNothingFound = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitError = 2;

struct RunEnvironment {
  std::filesystem::path programDirectory;  // where scan lives; its test database is found from there
  std::filesystem::path prefix;            // the KORAX prefix (it need not exist)
  std::filesystem::path workingDirectory;  // the host directory scan was started in
  std::string commandLine;                 // code page 437, as the report shows it
  bool terminal = false;                   // standard output is a terminal
  ScannerSettings settings;                // SCAN.INI, with /SERVER in place of its servers
};

int runScan(const ScanRequest& request, const RunEnvironment& environment);

// Set by Ctrl+C and SIGTERM: the run stops, reports what it did and ends.
void requestStop();

}  // namespace korax::scanner
