// SPDX-License-Identifier: GPL-2.0-or-later
// Every form of the program put together: the one place that knows each
// form module, and hands one module the action it needs of a form above it.
#pragma once

#include "shared/program.h"

namespace korax {

namespace forms {
class Runtime;
}

// Gives the run time the layout and handlers of every form.  The handlers
// keep a reference to `program`.
void defineForms(forms::Runtime& runtime, Program& program);

}  // namespace korax
