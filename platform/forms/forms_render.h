// SPDX-License-Identifier: GPL-2.0-or-later
// Draws the desktop and the visible forms with their controls into a frame.
#pragma once

#include <vector>

#include "platform/forms/forms.h"
#include "platform/screen/frame.h"
#include "platform/screen/text_screen.h"

namespace korax::forms {

class Renderer {
 public:
  // `z_order`: the loaded forms, bottom first.
  Renderer(const Runtime& runtime, const TextScreen& screen, const std::vector<Form*>& z_order)
      : runtime_(runtime), screen_(screen), zOrder_(z_order) {}

  // The whole picture: the desktop (the text screen itself when the forms
  // are hidden or the desktop pattern is 0), then the forms on view bottom
  // to top, then what a control shows over every form (an open drop-down
  // list); the cursor where the focused control puts it.
  Frame compose() const;

 private:
  const Runtime& runtime_;
  const TextScreen& screen_;
  const std::vector<Form*>& zOrder_;
};

}  // namespace korax::forms
