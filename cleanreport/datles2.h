// SPDX-License-Identifier: GPL-2.0-or-later
// The report viewer `Datles2`: pages through the scanner's report file,
// reading it afresh for every page and keeping none of it.  Shown modally
// after each scanner run; closing unloads it.
#pragma once

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax::datles2 {

// The viewer's layout and handlers; the handlers keep a reference to `program`.
forms::FormDefinition definition(Program& program);

}  // namespace korax::datles2
