// SPDX-License-Identifier: GPL-2.0-or-later
// The scan dialog `scanv2`: what to scan (a drive, a directory, all drives
// or the preset search path) and the four option boxes.  It has a normal
// layout and a shorter one for the preset search path.
#pragma once

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax::scanv2x {

// The dialog's layout and handlers; the handlers keep a reference to `program`.
forms::FormDefinition definition(Program& program);

// Arranges the dialog for the preset search path or in its normal layout.
void ApplyScanLayout(forms::Runtime& runtime, bool preset_path);

}  // namespace korax::scanv2x

namespace korax {

// What the scanner's command line reads of the dialog's boxes, afresh each
// time: "Nur BOOT-Area" (Kontroll1), "Mit Subdir" (Kontroll2), "Kein
// Speichertest" (Kontroll3) ticked, and "Alle Files" (Kontroll4) at any
// value but cleared.
bool BootOnlyOn(forms::Runtime& runtime);
bool SubdirectoriesOn(forms::Runtime& runtime);
bool NoMemoryTestOn(forms::Runtime& runtime);
bool AllFilesOn(forms::Runtime& runtime);

}  // namespace korax
