// SPDX-License-Identifier: GPL-2.0-or-later
// The vertical scroll bar, as a control of its own and in the last column
// of a list that is longer than its height.
#pragma once

#include "platform/forms/paint.h"

namespace korax::forms {

// The row of the thumb (1 to height-2) of a bar of `height` rows whose
// position `at` runs from `low` to `high`.
int thumbRow(int low, int high, int at, int height);
// How far a press on row `row` of the bar moves it: a small step back on the
// up arrow and ahead on the down arrow, a large one on the track above or
// below the thumb, none on the thumb.
int barStep(int row, int height, int thumb, int small, int large);
// Draws the bar in `column`, over the rows of `owner`.
void drawBar(ControlPainter& painter, const Control& owner, int column, int thumb);

}  // namespace korax::forms
