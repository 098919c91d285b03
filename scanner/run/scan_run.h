// SPDX-License-Identifier: GPL-2.0-or-later
// One run of scan: the command line taken apart is carried out, from the
// database to the report, and the exit status given back.
#pragma once

#include "scanner/command_line/switches.h"
#include "scanner/run/run_environment.h"

namespace korax::scanner {

inline constexpr int kExitNothingFound = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitError = 2;
// Files changed, new or gone by their validation codes (/CF, /CV); a
// virus found wins over it, and it wins over an error: what was found is
// said before what was not checked.
inline constexpr int kExitChanged = 3;

int runScan(const ScanRequest& request, const RunEnvironment& environment);

// Set by Ctrl+C and SIGTERM: the run stops, reports what it did and ends.
void requestStop();

}  // namespace korax::scanner
