// SPDX-License-Identifier: GPL-2.0-or-later
// The command button: Enter, Space, its access key or a mouse click clicks
// it.  A click by the mouse happens when the button is released over it;
// while the button is held the button looks pressed, and moving off before
// the release takes the click back.
#include "platform/forms/paint.h"

namespace korax::forms {

namespace {

bool isSpace(const KeyInput& key) { return key.code == KeyCode::Character && key.character == ' '; }

class CommandButton final : public ControlBase {
 public:
  using ControlBase::ControlBase;

  bool takesFocus() const override { return true; }

  bool key(const KeyInput& key) override {
    if (key.code == KeyCode::Enter || isSpace(key)) {
      raise(Event::Click);
      return true;
    }
    const bool back = key.code == KeyCode::Up || key.code == KeyCode::Left;
    const bool ahead = key.code == KeyCode::Down || key.code == KeyCode::Right;
    if (!back && !ahead) return false;
    form().focusNext(back);
    return true;
  }

  void accessKey() override {
    form().moveFocus(this);
    raise(Event::Click);
  }

  bool press(const Press&) override {
    pressed_ = true;
    return true;
  }
  void hover(bool over) override { pressed_ = over; }
  void release(bool over) override {
    pressed_ = false;
    if (over) raise(Event::Click);
  }
  void dismiss() override { pressed_ = false; }

  CellRect innerRect() const override { return borderStyle() != 0 || height() >= 3 ? rect().inset(1) : rect(); }

  // Three rows or more: a framed button, its line double while it has the
  // focus, its edges lit from the top left in the 3-D look.  One row: the
  // caption alone, in the focus colour while it has the focus.  Pressed, its
  // top and left edges are dark and the caption moves one column to the
  // right, pushed in.  The Default button shows pointers either side of its
  // caption while the focus is on a control that is not a button, for that
  // is the button Enter clicks.
  void draw(ControlPainter& painter) const override {
    const CellRect box = rect();
    painter.fill(box, foreColor(), backColor());
    const bool has_focus = painter.focused(*this);
    const ShownCaption shown = showCaption(caption());
    if (box.height >= 3) {
      int light = foreColor(), dark = foreColor();
      if (painter.setting(desktop::ThreeD) != 0) {
        light = painter.setting(desktop::LightEdgeColor);
        dark = painter.setting(desktop::DarkEdgeColor);
      }
      if (has_focus) light = dark = painter.setting(desktop::FocusColor);
      if (pressed_) {
        light = painter.setting(desktop::DarkEdgeColor);
        dark = painter.setting(has_focus ? desktop::FocusColor : desktop::LightEdgeColor);
      }
      painter.box(box, has_focus ? kDoubleLines : kSingleLines, light, dark, backColor());
    }
    const CellRect inside = innerRect();
    const int row = inside.top + (inside.height - 1) / 2;
    const int column = alignedColumn(inside.left, inside.width, static_cast<int>(shown.text.size()), 2) + (pressed_ ? 1 : 0);
    const int text_colour = painter.textColour(*this, painter.setting(desktop::ButtonTextColor));
    const int foreground = has_focus && box.height < 3 ? painter.setting(desktop::FocusColor) : text_colour;
    painter.caption(row, column, shown, inside.left + inside.width - column, foreground, backColor(), usable());
    if (marksDefault(painter)) {
      const int mark_colour = painter.setting(desktop::FocusColor);
      const int after = column + static_cast<int>(shown.text.size());
      if (isBlank(inside, shown, column, column - 1)) painter.put(row, column - 1, glyph::PointerRight, mark_colour, backColor());
      if (isBlank(inside, shown, column, after)) painter.put(row, after, glyph::PointerLeft, mark_colour, backColor());
    }
  }

 private:
  bool marksDefault(const ControlPainter& painter) const {
    if (!isDefault() || !usable() || !painter.active(form())) return false;
    const Control* focus = form().focused();
    return focus == nullptr || focus->kind() != ControlKind::CommandButton;
  }

  // Whether the cell in `cell_column` of the caption row lies inside the
  // button and shows no letter of the caption that starts at `column`.
  static bool isBlank(const CellRect& inside, const ShownCaption& shown, int column, int cell_column) {
    if (cell_column < inside.left || cell_column >= inside.left + inside.width) return false;
    const int at = cell_column - column;
    return at < 0 || at >= static_cast<int>(shown.text.size()) || shown.text[static_cast<std::size_t>(at)] == ' ';
  }

  bool pressed_ = false;
};

}  // namespace

std::unique_ptr<ControlBase> makeCommandButton(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<CommandButton>(form, layout, container);
}

}  // namespace korax::forms
