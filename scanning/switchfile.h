// SPDX-License-Identifier: GPL-2.0-or-later
// The switch definition file KORAX3.PRG of the installation: the scanner's
// switch texts and four option captions, read once when the scan dialog
// loads.
#pragma once

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax {

// Reads the 29 fields of KORAX3.PRG from the program directory into the
// switch texts and the captions.  Opening, each read and each store are
// steps of their own: a failing step is noted and the next one runs.
// Returns true when every step succeeded.
bool LoadSwitchFile(forms::Runtime& runtime, Program& program);

}  // namespace korax
