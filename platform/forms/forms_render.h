// Draws the desktop and the visible forms with their controls into a frame.
#pragma once

#include "platform/forms/forms.h"
#include "platform/screen/frame.h"
#include "platform/screen/text_screen.h"

namespace korax::forms {

class Renderer {
 public:
  Renderer(const Runtime& runtime, const TextScreen& screen) : runtime_(runtime), screen_(screen) {}

  // The whole picture: the desktop (the text screen itself when the forms
  // are hidden or the desktop pattern is 0), then the forms bottom to top,
  // then an open drop-down list; the cursor on the focused control.
  Frame compose() const;

 private:
  const Runtime& runtime_;
  const TextScreen& screen_;
};

}  // namespace korax::forms
