// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/forms/forms_render.h"

#include <algorithm>

#include "platform/forms/paint.h"

namespace korax::forms {

namespace {

// Draws one form: its shadow, its ground, border and title, then its
// controls, each by its own kind.
class FormPainter {
 public:
  // Only references are kept, so the runtime, frame and form must outlive the painter; compose()
  // uses one as a temporary for each form.
  FormPainter(const Runtime& runtime, Frame& frame, const Form& form) : runtime_(runtime), frame_(frame), form_(form) {}

  void draw() {
    // The shadow has its own painter over the whole frame, because the one below is clipped to the
    // form and the shadow lies outside it.
    if (runtime_.desktopSetting(desktop::WindowShadow) != 0) drawShadow();
    Painter painter(frame_, form_.rect());
    painter.fill(form_.rect(), form_.foreColor(), form_.backColor());
    if (form_.borderStyle() != 0) {
      painter.box(form_.rect(), boxLines(form_.borderStyle()), form_.foreColor(), form_.foreColor(), form_.backColor());
      // An empty caption gives an empty title, not two blanks that would cut a gap in the border
      // line.
      const std::string title = form_.caption().empty() ? std::string() : " " + form_.caption() + " ";
      const int room = form_.width() - 2;
      painter.text(form_.top(), alignedColumn(form_.left() + 1, room, static_cast<int>(title.size()), 2), title, room,
                   form_.foreColor(), form_.backColor());
    }
    drawChildren(nullptr);
  }

 private:
  void drawShadow() {
    // One row below and two columns to the right, the characters kept.
    Painter painter(frame_, {0, 0, frame_.rows, frame_.columns});
    const CellRect box = form_.rect();
    const int shadow = runtime_.desktopSetting(desktop::ShadowColor);
    // A form at row 5, column 10, 4 high and 20 wide is shadowed over rows 6 to 9 and columns 12
    // to 31; skipping its own cells leaves columns 30 and 31 beside it and the whole of row 9.
    for (int row = box.top + 1; row <= box.top + box.height; ++row)
      for (int column = box.left + 2; column < box.left + box.width + 2; ++column)
        if (!box.contains(row, column)) painter.recolour(row, column, shadow, 0);
  }

  // A null container selects the controls placed directly on the form. Frames recurse after
  // drawing themselves, so their contents land on top of their fill, and a frame that is not shown
  // takes its contents with it.
  void drawChildren(const Control* container) {
    for (const auto& control : form_.controls()) {
      if (control->container() != container || !control->shown()) continue;
      ControlPainter painter(frame_, runtime_, control->visibleRect());
      control->draw(painter);
      if (control->kind() == ControlKind::Frame) drawChildren(control.get());
    }
  }

  const Runtime& runtime_;
  Frame& frame_;
  const Form& form_;
};

}  // namespace

Frame Renderer::compose() const {
  Frame frame;
  screen_.renderInto(frame);
  std::vector<const Form*> shown;
  for (const Form* form : zOrder_)
    if (runtime_.onView(*form)) shown.push_back(form);
  // The text screen alone keeps its own cursor.
  frame.cursorVisible = runtime_.formsHidden() && shown.empty();
  const int pattern = runtime_.desktopSetting(desktop::DesktopPattern);
  if (!runtime_.formsHidden() && pattern != 0) {
    // Only the low eight bits choose the character, so a pattern of 433 fills with character 177.
    const Cell wallpaper{static_cast<std::uint8_t>(pattern & 0xFF), colour(runtime_.desktopSetting(desktop::DesktopForeground)),
                         colour(runtime_.desktopSetting(desktop::DesktopBackground))};
    std::fill(frame.cells.begin(), frame.cells.end(), wallpaper);
  }
  // The last match wins, and it is drawn after the loop so that no later form can cover it.
  const ControlBase* overlay = nullptr;
  for (const Form* form : shown) {
    FormPainter(runtime_, frame, *form).draw();
    for (const auto& control : form->controls())
      if (control->hasOverlay() && control->shown()) overlay = control.get();
  }
  if (overlay != nullptr) {
    ControlPainter painter(frame, runtime_, {0, 0, frame.rows, frame.columns});
    overlay->drawOverlay(painter);
  }
  return frame;
}

}  // namespace korax::forms
