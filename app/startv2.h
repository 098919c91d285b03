// SPDX-License-Identifier: GPL-2.0-or-later
// The main menu `start`: the first form of the program and the hub every
// dialog returns to.  Its Load runs the start-up.
#pragma once

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax::startv2 {

// The menu's layout and handlers; the handlers keep a reference to `program`.
forms::FormDefinition definition(Program& program);

}  // namespace korax::startv2
