// The scan dialog `scanv2`: what to scan (a drive, a directory, all drives
// or the preset search path) and the four option boxes.  It has a normal
// layout and a shorter one for the preset search path.
#pragma once

#include "platform/forms/forms.h"
#include "shell/program.h"

namespace korax::scanv2x {

forms::FormDefinition definition(Program& program);

// Arranges the dialog for the preset search path (Sonst1.Text2) or in its
// normal layout.
void ApplyScanLayout(forms::Runtime& runtime, bool preset_path);

}  // namespace korax::scanv2x
