// The settings file: fifteen values of the forms Pfadang, Sonst1 and scanv2
// carried from one run to the next.  The controls hold the settings while
// the program runs; these two routines move them between the controls and
// the file.
#pragma once

#include "platform/forms/forms.h"
#include "shell/program.h"

namespace korax {

// Stores the file's values into their controls one by one, each at once,
// so that the click reactions run with the values before it in place.  The
// first value that cannot be read or that its control refuses ends the
// reading; the controls after it keep their design values.
void ReadSettingsFile(forms::Runtime& runtime);

// Writes the current values and gives the file the hidden and system
// attributes.  The new file replaces the old one only once it is whole.
void WriteSettingsFile(forms::Runtime& runtime, Program& program);

}  // namespace korax
