// The other scan options `Sonst1`: all local or all network drives, two
// options defined by the installation, the extra switches, the preset
// search path that switches the scan dialog's layout, and the paged help
// of the scanner's switches.
#pragma once

#include "platform/forms/forms.h"
#include "shell/program.h"

namespace korax::sonst1x {

forms::FormDefinition definition(Program& program);

// Stores the help texts into the program's help lines, each padded with
// blanks to the length of a help line.
void FillHelpLines(Program& program);

}  // namespace korax::sonst1x
