// SPDX-License-Identifier: GPL-2.0-or-later
// The clean dialog `Clean`: runs the scanner over a drive or directory to
// clean infected files, delete them or move them into a directory, then
// shows its report.  Its entries stay while the program runs.
#pragma once

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax::clean {

// The dialog's layout and handlers; the handlers keep a reference to `program`.
forms::FormDefinition definition(Program& program);

// The scanner's command line for the dialog's entries as they stand.
std::string BuildCleanCommandLine(forms::Runtime& runtime, const Program& program);

}  // namespace korax::clean
