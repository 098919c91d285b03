// SPDX-License-Identifier: GPL-2.0-or-later
// The other scan options `Sonst1`: all local or all network drives, two
// options defined by the installation, the extra switches, the preset
// search path that switches the scan dialog's layout, and the paged help
// of the scanner's switches.
#pragma once

#include <functional>
#include <string>

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax::sonst1x {

// What ticking or clearing the preset search path's box does to the scan
// dialog (given by whoever puts the forms together, so that this form does
// not reach up into the scan dialog).
using PresetPathReaction = std::function<void(forms::Runtime& runtime, bool preset_path)>;

// The form's layout and handlers, which keep a reference to `program` and
// call `preset_path_changed` at each click of the preset path's box.
forms::FormDefinition definition(Program& program, PresetPathReaction preset_path_changed);

// Stores the help texts into the program's help lines, each padded with
// blanks to the length of a help line.
void FillHelpLines(Program& program);

}  // namespace korax::sonst1x

namespace korax {

// What the other forms read of Sonst1, afresh each time: all local or all
// network drives chosen (Option1, Option2), the two options of the
// installation (Kontroll3 and Kontroll4, the switches noEms and noPacked),
// the extra switches (Kontroll1, Text1) and the preset search path
// (Kontroll2, Text2), each text as typed.
bool AllLocalDrivesChosen(forms::Runtime& runtime);
bool AllNetworkDrivesChosen(forms::Runtime& runtime);
bool NoEmsOn(forms::Runtime& runtime);
bool NoPackedOn(forms::Runtime& runtime);
bool ExtraSwitchesOn(forms::Runtime& runtime);
std::string ExtraSwitches(forms::Runtime& runtime);
bool PresetPathOn(forms::Runtime& runtime);
std::string PresetPath(forms::Runtime& runtime);

}  // namespace korax
