// SPDX-License-Identifier: GPL-2.0-or-later
// What scan does with the user's quarantine in place of a scan: /QLIST
// shows its entries, /RESTORE n puts one back, /QDELETE n removes one.
#pragma once

#include "scanner/command_line/switches.h"
#include "scanner/run/run_state.h"

namespace korax::scanner {

// Whether the request asks for one of them.
bool asksOfQuarantine(const ScanRequest& request);

// Carries it out, saying what became of it; the run's exit status.
int carryOutQuarantineRequest(RunState& state);

}  // namespace korax::scanner
