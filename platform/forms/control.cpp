// SPDX-License-Identifier: GPL-2.0-or-later
// What every control has, whatever its kind, and the making of controls.
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/dos/cp437.h"
#include "platform/forms/control_base.h"
#include "platform/screen/platform.h"

namespace korax::forms {

namespace {

// Builds each control from its layout entry and holds the state and default behaviour that the
// kinds share. Setters check or clamp a value, store it, and then let the form or the kind react.
// Events go out through the form under the control's name, with the index telling the elements of
// a control array apart. Position, visibility and enabling are worked out through the chain of
// containers at each call, so a change to a frame takes effect at once on what it holds. Timers
// measure their next tick against the monotonic clock.
void requireColor(int color) {
  if (color < 0 || color > 15) throw DosError(ErrorCode::InvalidPropertyValue, "colour");
}

// The double border wins when both bits are set.
int borderStyleOf(Option options) {
  if ((options & DoubleBorder) != 0) return 2;
  return (options & SingleBorder) != 0 ? 1 : 0;
}

// Centring wins over right alignment when both bits are set.
int alignmentOf(Option options) {
  if ((options & Centred) != 0) return 2;
  return (options & RightAligned) != 0 ? 1 : 0;
}

}  // namespace

std::string foldName(std::string_view name) {
  std::string folded(name);
  // tolower is undefined for a negative value other than EOF, so bytes above 127 must go through
  // unsigned char.
  for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return folded;
}

ShownCaption showCaption(std::string_view caption) {
  ShownCaption shown;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // An ampersand is dropped and marks the character after it, "&&" shows one ampersand, and one
    // at the very end is shown as it is. Only the first mark counts: "E&xit" gives "Exit" with
    // accessKey 1, and "A && B" gives "A & B" with none.
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && shown.accessKey < 0) shown.accessKey = static_cast<int>(shown.text.size());
    }
    shown.text += caption[i];
  }
  return shown;
}

std::uint8_t accessKeyOf(std::string_view caption) {
  const ShownCaption shown = showCaption(caption);
  // 0 means that the caption has no access key.
  if (shown.accessKey < 0) return 0;
  return cp437::toUpper(static_cast<std::uint8_t>(shown.text[static_cast<std::size_t>(shown.accessKey)]));
}

CellRect CellRect::intersect(const CellRect& other) const {
  const int top_edge = std::max(top, other.top);
  const int left_edge = std::max(left, other.left);
  const int bottom_edge = std::min(top + height, other.top + other.height);
  const int right_edge = std::min(left + width, other.left + other.width);
  // Rectangles that do not meet get a height or width of 0 instead of a negative one, so they
  // contain no cell.
  return {top_edge, left_edge, std::max(0, bottom_edge - top_edge), std::max(0, right_edge - left_edge)};
}

std::unique_ptr<ControlBase> makeControl(Form& form, const ControlLayout& layout, Control* container) {
  // There is no default case, so a compiler can warn of a kind without one; a value outside the
  // list falls through to the throw.
  switch (layout.kind) {
    case ControlKind::Label: return makeLabel(form, layout, container);
    case ControlKind::Frame: return makeFrame(form, layout, container);
    case ControlKind::CommandButton: return makeCommandButton(form, layout, container);
    case ControlKind::CheckBox: return makeCheckBox(form, layout, container);
    case ControlKind::OptionButton: return makeOptionButton(form, layout, container);
    case ControlKind::TextBox: return makeTextBox(form, layout, container);
    case ControlKind::PictureBox: return makePictureBox(form, layout, container);
    case ControlKind::ListBox: return makeListBox(form, layout, container);
    case ControlKind::DirectoryList: return makeDirectoryList(form, layout, container);
    case ControlKind::DriveList: return makeDriveList(form, layout, container);
    case ControlKind::VScrollBar: return makeScrollBar(form, layout, container);
    case ControlKind::Timer: return std::make_unique<Timer>(form, layout, container);
  }
  throw std::invalid_argument("control kind of " + layout.name);
}

// ---------------------------------------------------------------- Control

Control::Control(Form& form, const ControlLayout& layout, Control* container)
    : form_(form),
      name_(layout.name),
      index_(layout.extras.index),
      kind_(layout.kind),
      container_(container),
      tabIndex_(layout.tabIndex),
      default_((layout.options & DefaultButton) != 0),
      cancel_((layout.options & CancelButton) != 0),
      borderStyle_(borderStyleOf(layout.options)),
      alignment_(alignmentOf(layout.options)),
      caption_(layout.caption),
      visible_((layout.options & Hidden) == 0 && layout.kind != ControlKind::Timer),
      enabled_((layout.options & Disabled) == 0),
      tabStop_((layout.options & NoTabStop) == 0),
      foreColor_(layout.foreColor),
      backColor_(layout.backColor),
      top_(layout.top),
      left_(layout.left),
      height_(layout.height),
      width_(layout.width) {}

Control::~Control() = default;

Runtime& Control::runtime() const { return form_.runtime(); }

void Control::raise(Event event, EventArgs& args) {
  // Set here for every event, over whatever the caller put there. The handler works on the
  // caller's own `args`, so its changes are seen after the call.
  args.index = index_;
  form_.raise(name_, event, args);
}

void Control::raise(Event event) {
  EventArgs args;
  // What a handler changes in these arguments is dropped.
  raise(event, args);
}

void Control::notMine(const char* property) const {
  throw DosError(ErrorCode::InvalidPropertyValue, std::string(property) + " of " + name_);
}

void Control::setValue(int) { notMine("Value"); }

void Control::setVisible(bool visible) {
  visible_ = visible;
  // Called after the flag is stored, so that the form judges the focus by the new state.
  form_.refocusIfGone();
}

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  form_.refocusIfGone();
}

void Control::setForeColor(int color) {
  requireColor(color);
  foreColor_ = color;
}

void Control::setBackColor(int color) {
  requireColor(color);
  backColor_ = color;
}

void Control::setHeight(int height) {
  height_ = std::max(0, height);
  resized();
}

void Control::setWidth(int width) {
  width_ = std::max(0, width);
  resized();
}

void Control::setListIndex(int) { notMine("ListIndex"); }
std::string Control::list(int) const { return {}; }
void Control::addItem(std::string) { notMine("AddItem"); }
void Control::setMin(int) { notMine("Min"); }
void Control::setMax(int) { notMine("Max"); }
void Control::setSmallChange(int) { notMine("SmallChange"); }
void Control::setLargeChange(int) { notMine("LargeChange"); }
void Control::setInterval(int) { notMine("Interval"); }
void Control::setDrive(std::string) { notMine("Drive"); }
void Control::setPath(std::string) { notMine("Path"); }
void Control::setCurrentX(int) { notMine("CurrentX"); }
void Control::setCurrentY(int) { notMine("CurrentY"); }
void Control::cls() { notMine("Cls"); }
void Control::print(std::string_view, bool) { notMine("Print"); }
const Cell& Control::drawn(int, int) const { throw std::out_of_range("no drawing area in " + name_); }

void Control::setFocus() {
  // Tested before anything moves, so a refused call leaves the focus where it was.
  if (!base(*this).canTakeFocus()) throw DosError(ErrorCode::IllegalFunctionCall, "focus on " + name_);
  form_.moveFocus(this);
}

CellRect Control::rect() const {
  // Inside a container the origin is one cell in from its edge, whatever its border style. With
  // the form's inside at (1, 1) and a frame at (2, 3) in it, the frame lies at (3, 4) and a
  // control at (0, 0) in the frame at (4, 5).
  const CellRect origin = container_ == nullptr ? form_.innerRect() : container_->rect().inset(1);
  return {origin.top + top_, origin.left + left_, height_, width_};
}

bool Control::shown() const {
  // The walk starts at the control itself. Its own flag is not touched by a hidden frame, so it
  // shows again as before once the frame does.
  for (const Control* c = this; c != nullptr; c = c->container_)
    if (!c->visible_) return false;
  return form_.visible();
}

bool Control::usable() const {
  for (const Control* c = this; c != nullptr; c = c->container_)
    if (!c->enabled_) return false;
  return form_.enabled();
}

// ---------------------------------------------------------------- ControlBase

void ControlBase::accessKey() {
  if (canTakeFocus()) form().moveFocus(this);
}

CellRect ControlBase::visibleRect() const {
  // The rectangle only shrinks from here: to the inside of each container, then of the form, then
  // to the screen. It is empty when the control lies wholly outside one of them.
  CellRect visible = rect();
  for (const Control* around = container(); around != nullptr; around = around->container())
    visible = visible.intersect(around->rect().inset(1));
  const Runtime& run = runtime();
  return visible.intersect(form().innerRect()).intersect({0, 0, run.screenHeight(), run.screenWidth()});
}

// ---------------------------------------------------------------- Timer

Timer::Timer(Form& form, const ControlLayout& layout, Control* container)
    : ControlBase(form, layout, container), interval_(0) {
  setInterval(layout.extras.interval);
}

void Timer::setInterval(int milliseconds) {
  interval_ = std::max(0, milliseconds);
  // The wait starts afresh from the present time, even when the interval stays the same.
  nextTick_ = runtime().platform().clock.monotonic() + std::chrono::milliseconds(interval_);
}

void Timer::setEnabled(bool enabled) {
  Control::setEnabled(enabled);
  // Restarts the wait, so a timer enabled after a long pause runs a full interval before it ticks.
  setInterval(interval_);
}

void Timer::tick(std::chrono::milliseconds now) {
  if (!running() || now < nextTick_) return;
  // Counted from `now` and not from the time that was due, so a late call gives one tick and no
  // burst: due at 500 with an interval of 100 and called at 730, it is next due at 830. Stored
  // before the event, so that a handler which sets the interval has the last word.
  nextTick_ = now + std::chrono::milliseconds(interval_);
  raise(Event::Timer);
}

std::chrono::milliseconds Timer::waitFrom(std::chrono::milliseconds now) const {
  // An overdue tick gives 0, not a negative wait.
  return std::max(std::chrono::milliseconds(0), nextTick_ - now);
}

}  // namespace korax::forms
