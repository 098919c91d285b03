// SPDX-License-Identifier: GPL-2.0-or-later
// Check boxes and option buttons: "[X] caption" and "(•) caption".  Space,
// the access key and a press tick a check box or select an option button;
// the arrows move the focus, within its group for an option button.  The
// focused control shows its mark in the focus colour, with the cursor on it.
#include <algorithm>

#include "platform/forms/paint.h"

namespace korax::forms {

namespace {

// Keys, the access key and presses all end in setValue, which stores the value and then raises
// Click, so a change by program code and one by the user take the same path. Setting the value a
// control already has raises nothing. An option button keeps no list of its group: it looks
// through the form's controls each time it needs the others. Both classes leave their drawing to
// drawChoice and differ there only in brackets and mark.
bool isSpace(const KeyInput& key) { return key.code == KeyCode::Character && key.character == ' '; }
bool isBack(const KeyInput& key) { return key.code == KeyCode::Up || key.code == KeyCode::Left; }
bool isAhead(const KeyInput& key) { return key.code == KeyCode::Down || key.code == KeyCode::Right; }

void drawChoice(ControlPainter& painter, const Control& choice, char left, char mark, char right) {
  const CellRect box = choice.rect();
  painter.fill(box, choice.foreColor(), choice.backColor());
  const int foreground = painter.textColour(choice, choice.foreColor());
  const bool has_focus = painter.focused(choice);
  const int mark_colour = has_focus ? painter.setting(desktop::FocusColor) : foreground;
  painter.text(box.top, box.left, std::string{left, mark, right}, box.width, mark_colour, choice.backColor());
  // The mark takes three cells and a blank follows, so a control 10 cells wide leaves 6 for its
  // caption.
  painter.caption(box.top, box.left + 4, showCaption(choice.caption()), box.width - 4, foreground, choice.backColor(),
                  choice.usable());
  if (has_focus) painter.cursorAt(box.top, box.left + 1);
}

class CheckBox final : public ControlBase {
 public:
  // The starting value goes straight into value_, so making the control raises no Click.
  CheckBox(Form& form, const ControlLayout& layout, Control* container)
      : ControlBase(form, layout, container), value_((layout.options & Selected) != 0 ? kTicked : kCleared) {}

  int value() const override { return value_; }
  void setValue(int value) override {
    if (value < kCleared || value > kGreyed) throw DosError(ErrorCode::InvalidPropertyValue, "check box value");
    // Together with storing the value before the event, this ends a Click handler that sets the
    // same value again: it returns here instead of raising Click without end.
    if (value == value_) return;
    value_ = value;
    raise(Event::Click);
  }

  bool takesFocus() const override { return true; }

  bool key(const KeyInput& key) override {
    if (isSpace(key)) toggle();
    else if (isBack(key) || isAhead(key)) form().focusNext(isBack(key));
    else return false;
    return true;
  }

  void accessKey() override {
    // The focus moves before the value changes, so the Click handler runs after the focus change.
    form().moveFocus(this);
    toggle();
  }

  bool press(const Press&) override {
    // Acts on the press itself and returns false, where a command button returns true and waits
    // for the release.
    toggle();
    return false;
  }

  void draw(ControlPainter& painter) const override {
    const char mark = value_ == kTicked ? 'X' : value_ == kGreyed ? static_cast<char>(glyph::MediumShade) : ' ';
    drawChoice(painter, *this, '[', mark, ']');
  }

 private:
  // A greyed box goes to clear, like a ticked one.
  void toggle() { setValue(value_ == kCleared ? kTicked : kCleared); }

  int value_;
};

class OptionButton final : public ControlBase {
 public:
  OptionButton(Form& form, const ControlLayout& layout, Control* container)
      : ControlBase(form, layout, container), value_((layout.options & Selected) != 0 ? kSelected : kNotSelected) {}

  int value() const override { return value_; }
  // Selecting one clears the others of its group: the option buttons in the
  // same container.
  void setValue(int value) override {
    // Any value but 0 selects, and is stored as -1: setting 1 reads back as -1.
    const int selected = value != kNotSelected ? kSelected : kNotSelected;
    if (selected == value_) return;
    value_ = selected;
    // Clearing the selected button raises no Click and selects no other, so a group can be left
    // with none selected.
    if (selected == kNotSelected) return;
    // The others are cleared through value_, not setValue, so they raise nothing, and before this
    // button's Click, so its handler finds one button selected. Hidden and disabled buttons are
    // cleared too, hence group(false).
    for (OptionButton* other : group(false))
      if (other != this) other->value_ = kNotSelected;
    raise(Event::Click);
  }

  bool takesFocus() const override { return true; }

  bool key(const KeyInput& key) override {
    if (isSpace(key)) setValue(kSelected);
    else if (isBack(key) || isAhead(key)) moveInGroup(isBack(key));
    else return false;
    return true;
  }

  void accessKey() override {
    form().moveFocus(this);
    setValue(kSelected);
  }

  bool press(const Press&) override {
    setValue(kSelected);
    return false;
  }

  void draw(ControlPainter& painter) const override {
    drawChoice(painter, *this, '(', value_ != kNotSelected ? static_cast<char>(glyph::Bullet) : ' ', ')');
  }

 private:
  // Buttons that lie directly on the form have a null container and so make up one group together.
  // The cast rests on the kind: makeControl makes an OptionButton for that kind.
  std::vector<OptionButton*> group(bool focusable_only) const {
    std::vector<OptionButton*> members;
    for (const auto& c : form().controls())
      if (c->kind() == ControlKind::OptionButton && c->container() == container() &&
          (!focusable_only || c->canTakeFocus()))
        members.push_back(static_cast<OptionButton*>(c.get()));
    return members;
  }

  // The arrows go round the group in tab order, selecting as they go.
  void moveInGroup(bool backwards) {
    std::vector<OptionButton*> members = group(true);
    // With no other button in the group to go to, an arrow leaves it and moves the focus as it
    // does from a check box.
    if (members.size() < 2) {
      form().focusNext(backwards);
      return;
    }
    // Stable, so that buttons with the same tab index keep their order among the form's controls.
    std::stable_sort(members.begin(), members.end(),
                     [](const OptionButton* a, const OptionButton* b) { return a->tabIndex() < b->tabIndex(); });
    const auto at = std::find(members.begin(), members.end(), this) - members.begin();
    const auto count = static_cast<std::ptrdiff_t>(members.size());
    // Going back adds count - 1 instead of taking 1 away, so the remainder is never negative. Of
    // three buttons, back from 0 gives (0 + 2) % 3 = 2, and ahead from 2 gives (2 + 1) % 3 = 0.
    OptionButton* next = members[static_cast<std::size_t>((at + (backwards ? count - 1 : 1)) % count)];
    form().moveFocus(next);
    next->setValue(kSelected);
  }

  int value_;
};

}  // namespace

std::unique_ptr<ControlBase> makeCheckBox(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<CheckBox>(form, layout, container);
}

std::unique_ptr<ControlBase> makeOptionButton(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<OptionButton>(form, layout, container);
}

}  // namespace korax::forms
