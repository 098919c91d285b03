// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/forms/entry_refusal.h"

#include "platform/forms/forms.h"
#include "platform/screen/platform.h"

namespace korax::forms {

// Signals a refused entry: beeps through its form's run time, then focuses it again.
void refuseEntry(Control& entry) {
  entry.form().runtime().platform().beep();
  entry.setFocus();
}

}  // namespace korax::forms
