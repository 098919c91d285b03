// SPDX-License-Identifier: GPL-2.0-or-later
// The boot sectors under the targets' drives (/BOOT), each drive once:
// read, judged and reported as the files are, never acted on.
#pragma once

#include <vector>

#include "scanner/run/judge.h"
#include "scanner/run/run_state.h"
#include "scanner/walk/targets.h"

namespace korax::scanner {

void checkBootSectors(RunState& state, const Judge& judge, const std::vector<Target>& targets);

}  // namespace korax::scanner
