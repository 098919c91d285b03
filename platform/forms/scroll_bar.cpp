// SPDX-License-Identifier: GPL-2.0-or-later
// The vertical scroll bar: Min to Max, moved by the arrows (SmallChange),
// the track (LargeChange) and the keys.
#include "platform/forms/scroll_bar.h"

#include <algorithm>

namespace korax::forms {

// Spreads the span over track - 1 steps, adding span / 2 so that the division rounds to the
// nearest row. With low 0, high 100, at 50 and height 10 the track is 8, and 1 + (50 * 7 + 50) /
// 100 gives row 5; at 100 gives row 8, just above the down arrow.
int thumbRow(int low, int high, int at, int height) {
  const int track = height - 2;
  // Also keeps a span of zero out of the division below.
  if (track <= 0 || high <= low) return 1;
  const long span = static_cast<long>(high) - low;
  return 1 + static_cast<int>((static_cast<long>(at - low) * (track - 1) + span / 2) / span);
}

int barStep(int row, int height, int thumb, int small, int large) {
  // Tested before the bottom row, so a bar one row high acts as an up arrow.
  if (row == 0) return -small;
  if (row >= height - 1) return small;
  if (row < thumb) return -large;
  if (row > thumb) return large;
  return 0;
}

// The arrows win over the thumb: in a bar two rows high thumbRow gives 1, which is the bottom row,
// and the down arrow is drawn there.
void drawBar(ControlPainter& painter, const Control& owner, int column, int thumb) {
  const CellRect box = owner.rect();
  const int foreground = painter.setting(desktop::ScrollBarColor);
  const int thumb_colour = painter.focused(owner) ? painter.setting(desktop::FocusColor) : foreground;
  const int bottom = box.top + box.height - 1;
  for (int row = box.top; row <= bottom; ++row) {
    std::uint8_t character = glyph::LightShade;
    if (row == box.top) character = glyph::ArrowUp;
    else if (row == bottom) character = glyph::ArrowDown;
    else if (row - box.top == thumb) character = glyph::FullBlock;
    painter.put(row, column, character, character == glyph::FullBlock ? thumb_colour : foreground, owner.backColor());
  }
}

namespace {

class ScrollBar final : public ControlBase {
 public:
  ScrollBar(Form& form, const ControlLayout& layout, Control* container)
      : ControlBase(form, layout, container),
        value_(layout.extras.value),
        min_(layout.extras.min),
        max_(layout.extras.max),
        smallChange_(layout.extras.smallChange),
        largeChange_(layout.extras.largeChange) {}

  int value() const override { return value_; }
  // Accepts the limits in either order and throws outside them. The new value is stored before
  // Change is raised, so a handler reads it, and setting an equal value raises nothing.
  void setValue(int value) override {
    if (value < std::min(min_, max_) || value > std::max(min_, max_))
      throw DosError(ErrorCode::InvalidPropertyValue, "scroll bar value");
    if (value == value_) return;
    value_ = value;
    raise(Event::Change);
  }
  int min() const override { return min_; }
  int max() const override { return max_; }
  void setMin(int min) override {
    min_ = min;
    // Pulls the value inside the new limits without raising Change.
    keepValueInRange();
  }
  void setMax(int max) override {
    max_ = max;
    keepValueInRange();
  }
  int smallChange() const override { return smallChange_; }
  int largeChange() const override { return largeChange_; }
  void setSmallChange(int change) override { smallChange_ = change; }
  void setLargeChange(int change) override { largeChange_ = change; }

  bool takesFocus() const override { return true; }

  // A movement key counts as used even when the value is already at its limit, so the form does
  // not handle it further.
  bool key(const KeyInput& key) override {
    switch (key.code) {
      case KeyCode::Up:
      case KeyCode::Left: moveTo(value_ - smallChange_); return true;
      case KeyCode::Down:
      case KeyCode::Right: moveTo(value_ + smallChange_); return true;
      case KeyCode::PageUp: moveTo(value_ - largeChange_); return true;
      case KeyCode::PageDown: moveTo(value_ + largeChange_); return true;
      case KeyCode::Home: moveTo(min_); return true;
      case KeyCode::End: moveTo(max_); return true;
      default: return false;
    }
  }

  // Returning false means the run time does not hold the bar, so each press makes one step and
  // drags are not followed. A press on the thumb adds 0.
  bool press(const Press& at) override {
    moveTo(value_ + barStep(at.row, height(), thumb(), smallChange_, largeChange_));
    return false;
  }

  // While it has the focus the cursor stands on the thumb.
  void draw(ControlPainter& painter) const override {
    drawBar(painter, *this, rect().left, thumb());
    if (painter.focused(*this)) painter.cursorAt(rect().top + thumb(), rect().left);
  }

 private:
  int thumb() const { return thumbRow(min_, max_, value_, height()); }

  // Sorts the limits first, because std::clamp needs its lower bound not to exceed its upper one.
  void keepValueInRange() { value_ = std::clamp(value_, std::min(min_, max_), std::max(min_, max_)); }

  void moveTo(int value) {
    // A bar whose Max lies below its Min has nowhere to move.
    if (max_ < min_) return;
    // Clamping first lets a step past the end stop at the limit instead of making setValue throw:
    // 95 + 10 with a Max of 100 becomes 100.
    setValue(std::clamp(value, min_, max_));
  }

  int value_;
  int min_, max_, smallChange_, largeChange_;
};

}  // namespace

std::unique_ptr<ControlBase> makeScrollBar(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<ScrollBar>(form, layout, container);
}

}  // namespace korax::forms
