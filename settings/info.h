// SPDX-License-Identifier: GPL-2.0-or-later
// The form `Info`: shows the information text.  It is unloaded when closed,
// so each opening prints afresh.
#pragma once

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax::info {

// The form's layout and handlers, which print `program`'s information text.
forms::FormDefinition definition(const Program& program);

}  // namespace korax::info
