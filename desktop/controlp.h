// SPDX-License-Identifier: GPL-2.0-or-later
// The control panel `frmControlPanel`: colours of access keys and button
// texts, window shadows, the 3-D look and the wallpaper, shown on the screen
// at once and kept in controlp.ini.
#pragma once

#include "platform/forms/layout.h"

namespace korax::controlp {

// The panel keeps its snapshots and its marked swatch for as long as the
// definition lives, across unloading and loading the form again.
forms::FormDefinition definition();

}  // namespace korax::controlp
