// SPDX-License-Identifier: GPL-2.0-or-later
// How a form refuses what was typed into one of its entries.
#pragma once

#include "platform/forms/control.h"

namespace korax::forms {

// One beep and the focus on the entry, so that the user can put it right;
// the form stays as it is.
void refuseEntry(Control& entry);

}  // namespace korax::forms
