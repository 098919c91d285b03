/*
 * Runs a text-mode program made of forms: it loads them from their layouts and turns keys, mouse
 * presses and timer ticks into events and default actions. A form must be defined before it is
 * first asked for by name; loading makes its controls, attaches its handlers and raises Load. One
 * loop fires due timers, draws, waits for input and passes it on, and a modal form runs the same
 * loop nested inside its caller. Running handlers are counted, so that the loop destroys unloaded
 * forms only when no handler is active.
 */
#include "platform/forms/forms.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/dos/cp437.h"
#include "platform/dos/errors.h"
#include "platform/forms/forms_render.h"
#include "platform/screen/platform.h"

namespace korax::forms {

namespace {

using std::chrono::milliseconds;

// The desktop settings as the run time starts with them.  The program may
// change every entry; what the entries mean:
//
//  entry  meaning                                   initial value
//   0     colour of access-key letters              15 white
//   1     colour of the focused control's mark      15 white
//   2     colour of disabled text                    8 dark grey
//   3     window shadows (0 off, else on)           -1 on
//   4     text colour of command buttons             4 red
//   5     foreground of selected list rows          15 white
//   6     background of selected list rows          1 blue
//   7     desktop pattern byte (0: the text screen) 176 light shade
//   8     desktop pattern foreground                 7 light grey
//   9     shadow colour                              8 dark grey
//  10     light edge of the 3-D look                15 white
//  11     dark edge of the 3-D look                  0 black
//  12     scroll bar colour                          8 dark grey
//  13     drop-down list foreground                  0 black
//  14     drop-down list background                 15 white
//  15     3-D look (0 off, else on)                 -1 on
//  16     message box background                     7 light grey
//  17     desktop pattern background                 1 blue
constexpr std::array<std::int16_t, kDesktopSettings> kInitialDesktop = {
    15, 15, 8, -1, 4, 15, 1, 176, 7, 8, 15, 0, 8, 0, 15, -1, 7, 1,
};

// The gap between two clicks must be shorter than this, so clicks exactly 500 ms apart are two
// single clicks.
constexpr milliseconds kDoubleClickTime{500};

// Thrown when the headless script is used up, to leave every event loop.
struct ScriptEnded {};

// Counts a running handler for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  // Runs when a handler leaves by an exception too, so the count also returns to its old value
  // when the program ends from inside a handler.
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& depth_;
};

// Answers for the kind alone. Whether a given control can take the focus at the moment also
// depends on it being shown and enabled, which canTakeFocus adds.
bool takesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::CommandButton:
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
    case ControlKind::TextBox:
    case ControlKind::ListBox:
    case ControlKind::DriveList:
    case ControlKind::DirectoryList:
    case ControlKind::VScrollBar:
      return true;
    default:
      return false;
  }
}

void requireColor(int color) {
  if (color < 0 || color > 15) throw DosError(ErrorCode::InvalidPropertyValue, "colour");
}

// The access-key letter of a caption (upper case), or 0.
std::uint8_t accessKeyOf(std::string_view caption) {
  const ShownCaption shown = showCaption(caption);
  // 0 means that the caption has no access key. Callers must not search for letter 0, since it
  // would match such captions.
  if (shown.accessKey < 0) return 0;
  return cp437::toUpper(static_cast<std::uint8_t>(shown.text[static_cast<std::size_t>(shown.accessKey)]));
}

std::string joinDosPath(const std::string& directory, const std::string& name) {
  // Only a root directory ends in a backslash, so "C:\" and "DOS" give "C:\DOS", while "C:\DOS"
  // and "BIN" get a separator put between them.
  if (!directory.empty() && directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}

// Gives the code reported in KeyDown. Letters are folded to upper case, so "a" and "A" report the
// same code and differ only in the shift state.
int keyCodeOf(const KeyInput& key) {
  switch (key.code) {
    case KeyCode::Character:
      return cp437::toUpper(key.character);
    case KeyCode::Enter: return keycodes::Enter;
    case KeyCode::Escape: return keycodes::Escape;
    case KeyCode::Tab: return keycodes::Tab;
    case KeyCode::Backspace: return keycodes::Backspace;
    case KeyCode::Delete: return keycodes::Delete;
    case KeyCode::Insert: return keycodes::Insert;
    case KeyCode::Home: return keycodes::Home;
    case KeyCode::End: return keycodes::End;
    case KeyCode::Up: return keycodes::Up;
    case KeyCode::Down: return keycodes::Down;
    case KeyCode::Left: return keycodes::Left;
    case KeyCode::Right: return keycodes::Right;
    case KeyCode::PageUp: return keycodes::PageUp;
    case KeyCode::PageDown: return keycodes::PageDown;
    default:
      // Every key not named above is taken as a function key, by its distance from F1: F3 gives F1
      // + 2. This needs the function keys to be consecutive in KeyCode, and a new key of another
      // sort needs its own case.
      return keycodes::F1 + (static_cast<int>(key.code) - static_cast<int>(KeyCode::F1));
  }
}

// The character code a key types, or 0 for keys that type none.
int keyAsciiOf(const KeyInput& key) {
  switch (key.code) {
    case KeyCode::Character: return key.character;
    case KeyCode::Enter: return 13;
    case KeyCode::Escape: return 27;
    case KeyCode::Backspace: return 8;
    // Keys that end here, such as Tab and the arrows, raise KeyDown but no KeyPress, because
    // handleKey skips KeyPress for code 0.
    default: return 0;
  }
}

int shiftOf(bool shift, bool ctrl, bool alt) {
  return (shift ? kShiftMask : 0) | (ctrl ? kCtrlMask : 0) | (alt ? kAltMask : 0);
}

}  // namespace

std::string foldName(std::string_view name) {
  std::string folded(name);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which characters above 127 have where char is signed.
  for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return folded;
}

ShownCaption showCaption(std::string_view caption) {
  ShownCaption shown;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // An ampersand marks the next character and is dropped itself. " &Ja " becomes " Ja " with
    // access key position 1, "&&" yields one plain ampersand, and an ampersand at the very end
    // stays as text.
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      // Only the first marked character counts. The position is that in the shown text, taken
      // before the character is appended, so it can index shown.text directly.
      if (caption[i] != '&' && shown.accessKey < 0) shown.accessKey = static_cast<int>(shown.text.size());
    }
    shown.text += caption[i];
  }
  return shown;
}

CellRect CellRect::intersect(const CellRect& other) const {
  const int top_edge = std::max(top, other.top);
  const int left_edge = std::max(left, other.left);
  const int bottom_edge = std::min(top + height, other.top + other.height);
  const int right_edge = std::min(left + width, other.left + other.width);
  // Rectangles that do not meet get size 0 instead of a negative one. Top 2, height 4 against top
  // 4, height 5 gives edges 4 and 6, so height 2.
  return {top_edge, left_edge, std::max(0, bottom_edge - top_edge), std::max(0, right_edge - left_edge)};
}

// ---------------------------------------------------------------- Control

Control::Control(Form& form, const ControlLayout& layout)
    : form_(form),
      name_(layout.name),
      index_(layout.extras.index),
      kind_(layout.kind),
      tabIndex_(layout.tabIndex),
      default_((layout.options & DefaultButton) != 0),
      cancel_((layout.options & CancelButton) != 0),
      borderStyle_((layout.options & DoubleBorder) != 0 ? 2 : (layout.options & SingleBorder) != 0 ? 1 : 0),
      alignment_((layout.options & Centred) != 0 ? 2 : (layout.options & RightAligned) != 0 ? 1 : 0),
      visible_((layout.options & Hidden) == 0 && layout.kind != ControlKind::Timer),
      enabled_((layout.options & Disabled) == 0),
      tabStop_((layout.options & NoTabStop) == 0),
      foreColor_(layout.foreColor),
      backColor_(layout.backColor),
      top_(layout.top),
      left_(layout.left),
      height_(layout.height),
      width_(layout.width),
      items_(layout.extras.items) {
  // The layout has one caption field for all kinds. For a text box it is the starting content,
  // which raises no Change because it is stored directly.
  if (kind_ == ControlKind::TextBox) {
    text_ = layout.caption;
  } else {
    caption_ = layout.caption;
  }
  const bool selected = (layout.options & Selected) != 0;
  if (kind_ == ControlKind::CheckBox && selected) value_ = 1;
  // A selected option button holds -1 while a ticked check box holds 1; setValue keeps to the same
  // values.
  if (kind_ == ControlKind::OptionButton && selected) value_ = -1;
  if (kind_ == ControlKind::VScrollBar) {
    min_ = layout.extras.min;
    max_ = layout.extras.max;
    smallChange_ = layout.extras.smallChange;
    largeChange_ = layout.extras.largeChange;
    value_ = layout.extras.value;
  }
  if (kind_ == ControlKind::Timer) interval_ = layout.extras.interval;
  // Must come after the size, border and colours are set, because cls() sizes the drawing buffer
  // and fills it from them.
  if (kind_ == ControlKind::PictureBox) cls();
}

Runtime& Control::runtime() const { return form_.runtime_; }

void Control::raise(Event event, EventArgs& args) {
  // The index tells handlers which element of a control array raised the event, since all elements
  // share one name and therefore one handler.
  args.index = index_;
  runtime().raise(form_, name_, event, args);
}

void Control::raise(Event event) {
  EventArgs args;
  raise(event, args);
}

void Control::setCaption(std::string caption) { caption_ = std::move(caption); }

std::string Control::text() const {
  switch (kind_) {
    case ControlKind::TextBox: return text_;
    case ControlKind::DriveList: return drive();
    case ControlKind::DirectoryList: return path_;
    // With nothing selected listIndex_ is -1, and the text is empty rather than an item.
    case ControlKind::ListBox: return listIndex_ >= 0 ? items_[listIndex_] : std::string();
    default: return caption_;
  }
}

void Control::setText(std::string text) {
  switch (kind_) {
    case ControlKind::TextBox:
      // Setting the same text is no change and raises nothing, which also stops a Change handler
      // that sets the same text again from calling itself without end.
      if (text == text_) return;
      text_ = std::move(text);
      // The caret may stand just behind the last character but no further. Shortening a text from
      // 10 to 4 characters moves a caret at 8 to 4, and the scroll offset is then held at or below
      // the caret.
      caret_ = std::min(caret_, static_cast<int>(text_.size()));
      scrollOffset_ = std::min(scrollOffset_, caret_);
      raise(Event::Change);
      return;
    case ControlKind::DriveList: setDrive(std::move(text)); return;
    case ControlKind::DirectoryList: setPath(std::move(text)); return;
    case ControlKind::ListBox: return;
    default: caption_ = std::move(text); return;
  }
}

void Control::setValue(int value) {
  switch (kind_) {
    case ControlKind::CheckBox:
      // A check box takes 0, 1 and 2; anything else is an error even before the comparison with
      // the present value.
      if (value < 0 || value > 2) throw DosError(ErrorCode::InvalidPropertyValue, "check box value");
      if (value == value_) return;
      value_ = value;
      raise(Event::Click);
      return;
    case ControlKind::OptionButton: {
      // Every value other than 0 is stored as -1, so setting 1 on a selected button is no change
      // and raises no Click.
      const int selected = value != 0 ? -1 : 0;
      if (selected == value_) return;
      value_ = selected;
      if (selected != 0) {
        // Option buttons in the same container form a group. The siblings are cleared directly,
        // without events, and before Click is raised, so the handler finds one button of the group
        // selected.
        for (auto& sibling : form_.controls_) {
          if (sibling.get() != this && sibling->kind_ == ControlKind::OptionButton &&
              sibling->container_ == container_)
            sibling->value_ = 0;
        }
        raise(Event::Click);
      }
      return;
    }
    case ControlKind::VScrollBar:
      // Both orders of the limits are accepted here: with Min 10 and Max 0 the values 0 to 10 are
      // valid.
      if (value < std::min(min_, max_) || value > std::max(min_, max_))
        throw DosError(ErrorCode::InvalidPropertyValue, "scroll bar value");
      if (value == value_) return;
      value_ = value;
      raise(Event::Change);
      return;
    default:
      throw DosError(ErrorCode::InvalidPropertyValue, "value");
  }
}

void Control::setVisible(bool visible) {
  // A timer is never visible; the constructor already hides it, and this keeps it so.
  if (kind_ == ControlKind::Timer) return;
  visible_ = visible;
  // Hiding a frame also takes its children off the screen, so the focus may have to leave a
  // control other than this one.
  runtime().refocusIfGone(form_);
}

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  // Setting the interval anew restarts the countdown, so an enabled timer waits a full interval
  // before its first tick instead of firing for the time it was off.
  if (kind_ == ControlKind::Timer) setInterval(interval_);
  runtime().refocusIfGone(form_);
}

void Control::setForeColor(int color) {
  requireColor(color);
  foreColor_ = color;
}

void Control::setBackColor(int color) {
  requireColor(color);
  backColor_ = color;
}

void Control::setTop(int top) { top_ = top; }
void Control::setLeft(int left) { left_ = left; }

void Control::setHeight(int height) {
  height_ = std::max(0, height);
  // The drawing buffer fits the old size only, so a picture box loses its drawing whenever its
  // size is set. Handlers have to draw it again.
  if (kind_ == ControlKind::PictureBox) cls();
  keepListIndexInView();
}

void Control::setWidth(int width) {
  width_ = std::max(0, width);
  if (kind_ == ControlKind::PictureBox) cls();
}

int Control::rowCount() const {
  if (kind_ == ControlKind::ListBox) return static_cast<int>(items_.size());
  // A directory list shows the path from the root down to the current directory first, then the
  // subdirectories. Only the latter are in items_, so rows and list indexes differ by the number
  // of ancestors.
  if (kind_ == ControlKind::DirectoryList) return ancestorCount() + static_cast<int>(items_.size());
  return 0;
}

int Control::rowOfListIndex() const {
  // In a directory list index -1 is the current directory, the last ancestor row. With 3
  // ancestors, index -3 is row 0 and index 0 is row 3.
  return kind_ == ControlKind::DirectoryList ? listIndex_ + ancestorCount() : listIndex_;
}

std::string Control::rowText(int row) const {
  if (kind_ == ControlKind::DirectoryList) {
    if (row < ancestorCount()) {
      const std::string& ancestor = ancestors_[row];
      // The root is shown whole, as "C:\"; deeper ancestors show only their last part, so "C:\A\B"
      // appears as "B".
      if (row == 0) return ancestor;
      return ancestor.substr(ancestor.rfind('\\') + 1);
    }
    return items_[row - ancestorCount()];
  }
  return items_[row];
}

void Control::setListIndex(int index) {
  int lowest = -1;
  // A directory list goes down to minus the number of ancestors, which is the root, whereas a list
  // box stops at -1, meaning no selection.
  if (kind_ == ControlKind::DirectoryList) lowest = -ancestorCount();
  else if (kind_ != ControlKind::ListBox) throw DosError(ErrorCode::InvalidPropertyValue, "list index");
  if (index < lowest || index >= static_cast<int>(items_.size()))
    throw DosError(ErrorCode::InvalidPropertyValue, "list index");
  // Choosing the selected entry again raises no Click.
  if (index == listIndex_) return;
  listIndex_ = index;
  keepListIndexInView();
  raise(Event::Click);
}

void Control::keepListIndexInView() {
  const int row = rowOfListIndex();
  const int rows = std::max(1, height_);
  if (row < 0) return;
  if (row < topIndex_) topIndex_ = row;
  // Scrolls just far enough for the row to become the last one in view: with 5 rows shown and row
  // 7 wanted, the top becomes 7 - 5 + 1 = 3.
  if (row >= topIndex_ + rows) topIndex_ = row - rows + 1;
  // Holds the top so that no blank rows appear below the end while there are entries to fill them;
  // a list shorter than its height starts at 0.
  topIndex_ = std::max(0, std::min(topIndex_, std::max(0, rowCount() - rows)));
}

std::string Control::list(int index) const {
  switch (kind_) {
    case ControlKind::ListBox:
      return index >= 0 && index < static_cast<int>(items_.size()) ? items_[index] : std::string();
    case ControlKind::DirectoryList:
      // A directory list answers with full paths, not the shown names, so that the result can be
      // handed straight to setPath, as the double click does.
      if (index >= 0 && index < static_cast<int>(items_.size())) return joinDosPath(path_, items_[index]);
      // Negative indexes count back from the current directory: for "C:\A\B" -1 gives "C:\A\B", -2
      // gives "C:\A" and -3 gives "C:\".
      if (index < 0 && -index <= ancestorCount()) return ancestors_[ancestorCount() + index];
      return {};
    case ControlKind::DriveList: {
      const auto drives = runtime().platform().dos.drives();
      if (index < 0 || index >= static_cast<int>(drives.size())) return {};
      return std::string(1, static_cast<char>(std::tolower(drives[index].letter))) + ":";
    }
    default:
      return {};
  }
}

int Control::listCount() const {
  // Drives are asked for afresh on each call, as in list(), because a drive list keeps none in
  // items_.
  if (kind_ == ControlKind::DriveList) return static_cast<int>(runtime().platform().dos.drives().size());
  return static_cast<int>(items_.size());
}

void Control::addItem(std::string item) { items_.push_back(std::move(item)); }

void Control::clearItems() {
  items_.clear();
  // The old index would point past the end of the emptied list. No Click is raised for the loss of
  // the selection.
  listIndex_ = -1;
  topIndex_ = 0;
}

void Control::setMin(int min) {
  min_ = min;
  // The value is pulled into the new range without a Change event. With value 50 and Min 0,
  // setting Max to 20 leaves the value at 20.
  value_ = std::clamp(value_, std::min(min_, max_), std::max(min_, max_));
}

void Control::setMax(int max) {
  max_ = max;
  value_ = std::clamp(value_, std::min(min_, max_), std::max(min_, max_));
}

void Control::setInterval(int milliseconds) {
  // Negative intervals become 0, and a timer with interval 0 never fires because timers() leaves
  // it out.
  interval_ = std::max(0, milliseconds);
  // The next tick is counted from now, so setting the interval, even to its present value,
  // restarts the countdown.
  nextTick_ = runtime().platform().clock.monotonic() + std::chrono::milliseconds(interval_);
}

std::string Control::drive() const {
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(drive_)))) + ":";
}

void Control::setDrive(std::string drive) {
  if (drive.empty()) throw DosError(ErrorCode::IllegalFunctionCall, "drive");
  // Only the first character counts, so "d", "D:" and "d:" all choose drive D.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  if (!runtime().platform().dos.drive(letter)) throw DosError(ErrorCode::IllegalFunctionCall, "drive " + drive);
  // Staying on the same drive raises no Change. The test comes after the drive lookup, so a
  // current drive that is no longer there is still reported as an error.
  if (letter == drive_) return;
  drive_ = letter;
  raise(Event::Change);
}

void Control::setPath(std::string path) {
  const std::string before = path_;
  rereadDirectory(path);
  // Compares the full paths, so naming the current directory in another way rereads the list but
  // raises no Change.
  if (path_ != before) raise(Event::Change);
}

void Control::rereadDirectory(const std::string& path) {
  DosFileSystem& dos = runtime().platform().dos;
  const std::string full = dos.fullPath(path);
  // Everything that can fail for a bad path is done before the members are touched, so after an
  // error the control still shows its old directory.
  if (!std::filesystem::is_directory(dos.resolveExisting(full))) throw DosError(ErrorCode::PathNotFound, full);
  std::vector<std::string> subdirectories = dos.subdirectories(full);

  std::vector<std::string> ancestors;
  std::string::size_type cut = full.find('\\');
  // The root keeps its backslash, unlike the other ancestors. "C:\A\B" is split into "C:\", "C:\A"
  // and, by the last push below, "C:\A\B".
  ancestors.push_back(full.substr(0, cut + 1));
  while ((cut = full.find('\\', cut + 1)) != std::string::npos) ancestors.push_back(full.substr(0, cut));
  // At the root the full path is already the first entry and must not be listed twice.
  if (full.size() > ancestors.front().size()) ancestors.push_back(full);

  path_ = full;
  ancestors_ = std::move(ancestors);
  items_ = std::move(subdirectories);
  listIndex_ = -1;
  topIndex_ = 0;
  // With index -1 the row to keep in view is the current directory, so a deep path scrolls its
  // upper ancestors out at the top.
  keepListIndexInView();
}

// A border takes one column on each side, and a control narrower than 2 then has no drawing area
// instead of a negative one.
int Control::drawingWidth() const { return std::max(0, borderStyle_ != 0 ? width_ - 2 : width_); }
int Control::drawingHeight() const { return std::max(0, borderStyle_ != 0 ? height_ - 2 : height_); }

void Control::cls() {
  drawing_.assign(static_cast<std::size_t>(drawingWidth() * drawingHeight()),
                  Cell{' ', static_cast<std::uint8_t>(foreColor_), static_cast<std::uint8_t>(backColor_)});
  currentX_ = 0;
  currentY_ = 0;
}

void Control::print(std::string_view text, bool line_end) {
  const int width = drawingWidth();
  for (const char ch : text) {
    // Text outside the area is dropped and does not wrap, but the position still moves on: 12
    // characters printed from column 0 into width 10 lose the last two and leave currentX_ at 12.
    if (currentY_ >= 0 && currentY_ < drawingHeight() && currentX_ >= 0 && currentX_ < width)
      drawing_[static_cast<std::size_t>(currentY_ * width + currentX_)] = {
          static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(foreColor_),
          static_cast<std::uint8_t>(backColor_)};
    ++currentX_;
  }
  if (line_end) {
    currentX_ = 0;
    ++currentY_;
  }
}

const Cell& Control::drawn(int row, int column) const {
  // The cells lie row after row, each drawingWidth() long, which is the same formula that print()
  // writes with.
  return drawing_.at(static_cast<std::size_t>(row * drawingWidth() + column));
}

void Control::setFocus() {
  if (!runtime().canTakeFocus(*this)) throw DosError(ErrorCode::IllegalFunctionCall, "focus on " + name_);
  runtime().moveFocus(form_, this);
}

CellRect Control::containerInside() const { return rect().inset(1); }

CellRect Control::rect() const {
  // Positions are relative to the inside of the container, or of the form if there is none. The
  // containers are followed outwards on each call, so moving a frame moves all that it holds.
  const CellRect origin = container_ == nullptr ? form_.innerRect() : container_->containerInside();
  return {origin.top + top_, origin.left + left_, height_, width_};
}

CellRect Control::visibleRect() const {
  CellRect visible = rect();
  // A control may reach beyond its frame, so each container on the way out cuts the rectangle,
  // then the form and the screen. Mouse hits are tested against the result.
  for (const Control* around = container_; around != nullptr; around = around->container_)
    visible = visible.intersect(around->containerInside());
  const Runtime& run = runtime();
  return visible.intersect(form_.innerRect()).intersect({0, 0, run.screenHeight(), run.screenWidth()});
}

CellRect Control::innerRect() const {
  // A command button gets room for a border only from 3 rows on, since a lower one would have no
  // row left for its caption.
  const bool bordered = borderStyle_ != 0 || kind_ == ControlKind::Frame ||
                        (kind_ == ControlKind::CommandButton && height_ >= 3);
  return bordered ? rect().inset(1) : rect();
}

CellRect Control::dropDownRect() const {
  const CellRect box = rect();
  // One row for each item, starting right below the box. It is not cut at the form's edge, as the
  // list lies on top of everything.
  return {box.top + 1, box.left, static_cast<int>(dropDownItems_.size()), box.width};
}

bool Control::shown() const {
  // Hiding a frame hides its contents without touching their own visible_, so they come back as
  // they were when the frame is shown again. usable() treats enabling the same way.
  for (const Control* c = this; c != nullptr; c = c->container_)
    if (!c->visible_) return false;
  return form_.visible_;
}

bool Control::usable() const {
  for (const Control* c = this; c != nullptr; c = c->container_)
    if (!c->enabled_) return false;
  return form_.enabled_;
}

// ---------------------------------------------------------------- Form

Form::Form(Runtime& runtime, const FormLayout& layout)
    : runtime_(runtime),
      name_(layout.name),
      top_(layout.top),
      left_(layout.left),
      height_(layout.height),
      width_(layout.width),
      caption_(layout.caption),
      backColor_(layout.backColor),
      foreColor_(layout.foreColor),
      enabled_((layout.options & Disabled) == 0),
      borderStyle_((layout.options & DoubleBorder) != 0 ? 2 : (layout.options & SingleBorder) != 0 ? 1 : 0) {
  for (const ControlLayout& row : layout.controls) controls_.push_back(std::make_unique<Control>(*this, row));
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const std::string& container = layout.controls[i].container;
    // Must run before the sort below, while controls_ and layout.controls still share their
    // indexes. All controls are made by now, so a row may name a container that comes later in the
    // layout.
    if (!container.empty()) controls_[i]->container_ = &control(container);
  }
  // Containers come before what they hold, so that drawing in this order
  // puts children on top.
  const auto depth = [](const std::unique_ptr<Control>& c) {
    int levels = 0;
    for (const Control* around = c->container_; around != nullptr; around = around->container_) ++levels;
    return levels;
  };
  // A control in a frame within a frame has depth 2. The sort is stable, so controls of equal
  // depth stay in layout order.
  std::stable_sort(controls_.begin(), controls_.end(),
                   [&](const auto& a, const auto& b) { return depth(a) < depth(b); });

  DosFileSystem& dos = runtime.platform().dos;
  for (auto& c : controls_) {
    // Stored directly rather than through setDrive, so that starting on the current drive raises
    // no Change.
    if (c->kind_ == ControlKind::DriveList) c->drive_ = dos.currentDrive();
    if (c->kind_ == ControlKind::DirectoryList) attempt([&] { c->rereadDirectory(dos.currentDirectory()); });
    // The constructor only stored the interval; this starts the countdown, which therefore runs
    // from the loading of the form.
    if (c->kind_ == ControlKind::Timer) c->setInterval(c->interval_);
  }
}

Control& Form::control(std::string_view name, int index) {
  const std::string wanted = foldName(name);
  for (auto& c : controls_)
    if (c->index_ == index && foldName(c->name_) == wanted) return *c;
  throw std::out_of_range("no control " + std::string(name) + " on form " + name_);
}

void Form::setTop(int top) { top_ = top; }
void Form::setLeft(int left) { left_ = left; }
void Form::setHeight(int height) { height_ = std::max(0, height); }
void Form::setWidth(int width) { width_ = std::max(0, width); }

void Form::show(bool modal) { runtime_.showForm(*this, modal); }
void Form::hide() { runtime_.hideForm(*this); }
void Form::unload() { runtime_.unloadForm(*this); }

void Form::on(std::string_view control_name, Event event, Handler handler) {
  // The form's own events are kept under the empty name, the key under which they are raised, so a
  // handler may be attached by the form's name or by "".
  const std::string key = foldName(control_name) == foldName(name_) ? std::string() : foldName(control_name);
  handlers_[{key, event}] = std::move(handler);
}

// ---------------------------------------------------------------- Runtime

Runtime::Runtime(Platform& platform) : platform_(platform), desktop_(kInitialDesktop) {}

Runtime::~Runtime() = default;

void Runtime::define(FormDefinition definition) {
  // The key has to be taken before the definition is moved away. Defining a name again replaces
  // the entry but does not change a form already loaded from it.
  const std::string key = foldName(definition.layout.name);
  definitions_[key] = std::move(definition);
}

bool Runtime::isDefined(std::string_view name) const { return definitions_.count(foldName(name)) != 0; }

Form& Runtime::form(std::string_view name) {
  const std::string key = foldName(name);
  if (auto loaded = loaded_.find(key); loaded != loaded_.end()) return *loaded->second;
  // An undefined name throws std::out_of_range here.
  const FormDefinition& definition = definitions_.at(key);
  auto created = std::make_unique<Form>(*this, definition.layout);
  Form& form = *created;
  // Entered before the handlers are attached and Load is raised, so that a Load handler asking for
  // its own form by name gets this one and does not load another.
  loaded_[key] = std::move(created);
  // The front of zOrder_ is the bottom of the stack: a loaded form stays below the others until it
  // is shown.
  zOrder_.insert(zOrder_.begin(), &form);
  if (definition.attachHandlers) definition.attachHandlers(form);
  EventArgs args;
  // Comes after attachHandlers, for otherwise no Load handler would be found.
  raise(form, "", Event::Load, args);
  return form;
}

bool Runtime::isLoaded(std::string_view name) const { return loaded_.count(foldName(name)) != 0; }

void Runtime::raise(Form& form, const std::string& control, Event event, EventArgs& args) {
  const auto handler = form.handlers_.find({foldName(control), event});
  if (handler == form.handlers_.end()) return;
  // Copied, so that a handler may replace its own entry while it runs.
  const Handler run = handler->second;
  DepthGuard running(dispatchDepth_);
  try {
    run(args);
  } catch (const DosError&) {
    // A failure that the handler did not catch ends only the handler.
  }
}

void Runtime::showForm(Form& form, bool modal) {
  formsHidden_ = false;
  const bool was_visible = form.visible_;
  // Has to be set before the focus is looked for, because no control counts as shown on an
  // invisible form.
  form.visible_ = true;
  activate(&form);
  if (form.focused_ == nullptr || !canTakeFocus(*form.focused_)) focusFirst(form);
  // Paint is raised only when the form was hidden before; showing a visible form again only brings
  // it to the top.
  if (!was_visible) {
    EventArgs args;
    raise(form, "", Event::Paint, args);
  }
  if (!modal) return;

  const std::string key = foldName(form.name_);
  const auto closed = [this, key, &form] {
    // The lookup by name comes first, so visible_ is read only while this very form is still
    // loaded. A new form loaded under the same name counts as closed too.
    const auto loaded = loaded_.find(key);
    return loaded == loaded_.end() || loaded->second.get() != &form || !form.visible_;
  };
  // A focus or Paint handler may already have hidden or unloaded the form; then there is nothing
  // to wait for.
  if (closed()) return;
  modalStack_.push_back(&form);
  try {
    runLoop(closed);
  } catch (...) {
    // The end of the program comes through here as an exception; the entry must go then as well,
    // or the stack would name a form whose loop is over.
    modalStack_.pop_back();
    throw;
  }
  modalStack_.pop_back();
}

void Runtime::activate(Form* form) {
  const auto at = std::find(zOrder_.begin(), zOrder_.end(), form);
  if (at != zOrder_.end()) zOrder_.erase(at);
  zOrder_.push_back(form);
}

void Runtime::hideForm(Form& form) {
  // This alone ends a modal loop: its condition is tested again before the next step.
  form.visible_ = false;
  closeDropDowns(form);
}

void Runtime::unloadForm(Form& form) {
  const std::string key = foldName(form.name_);
  const auto loaded = loaded_.find(key);
  // Does nothing for a form that is already unloaded, even if another form of that name has been
  // loaded since.
  if (loaded == loaded_.end() || loaded->second.get() != &form) return;
  EventArgs args;
  raise(form, "", Event::Unload, args);
  // An Unload handler that sets cancel keeps the form loaded and visible.
  if (args.cancel) return;
  form.visible_ = false;
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), &form), zOrder_.end());
  std::unique_ptr<Form> gone = std::move(loaded->second);
  loaded_.erase(loaded);
  // The form is not destroyed at once, since unloading is often called from one of its own
  // handlers, which still has to return through it.
  retire(std::move(gone));
}

void Runtime::retire(std::unique_ptr<Form> form) { retired_.push_back(std::move(form)); }

Form* Runtime::activeForm() const {
  // With the forms hidden there is no active form, so keys go nowhere until showAllForms or the
  // next showForm.
  if (formsHidden_) return nullptr;
  if (!modalStack_.empty()) {
    // While a modal form is open only the innermost one can be active, and the forms below get no
    // keys even if the modal one is invisible.
    Form* modal = modalStack_.back();
    return modal->visible_ ? modal : nullptr;
  }
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it)
    if ((*it)->visible_ && (*it)->enabled_) return *it;
  return nullptr;
}

bool Runtime::canTakeFocus(const Control& control) const {
  return takesFocus(control.kind_) && control.shown() && control.usable();
}

std::vector<Control*> Runtime::tabOrder(Form& form) const {
  std::vector<Control*> order;
  for (auto& c : form.controls_)
    if (c->tabStop_ && canTakeFocus(*c)) order.push_back(c.get());
  // Stable, so equal tab indexes keep the drawing order.
  std::stable_sort(order.begin(), order.end(), [](const Control* a, const Control* b) { return a->tabIndex_ < b->tabIndex_; });
  return order;
}

void Runtime::moveFocus(Form& form, Control* to) {
  Control* from = form.focused_;
  if (from == to) return;
  if (from != nullptr) closeDropDown(*from);
  // Set before any event goes out, so that the handlers already see the new focus.
  form.focused_ = to;
  if (to != nullptr && to->kind_ == ControlKind::TextBox) {
    // A text box entered by key starts with the caret at the end; a mouse press then moves it to
    // the clicked column, because controlClick runs after this.
    to->caret_ = static_cast<int>(to->text_.size());
    to->keepCaretInView();
  }
  if (from != nullptr) from->raise(Event::LostFocus);
  // A LostFocus handler may have sent the focus elsewhere; then `to` gets no GotFocus here.
  if (to != nullptr && form.focused_ == to) to->raise(Event::GotFocus);
}

void Runtime::focusFirst(Form& form) {
  const auto order = tabOrder(form);
  moveFocus(form, order.empty() ? nullptr : order.front());
}

void Runtime::focusNext(Form& form, bool backwards) {
  const auto order = tabOrder(form);
  if (order.empty()) return;
  const auto at = std::find(order.begin(), order.end(), form.focused_);
  const auto count = static_cast<std::ptrdiff_t>(order.size());
  // Without a place in the order the first step lands on an end: -1 + 1 gives 0 forwards, 0 +
  // count - 1 the last backwards. Adding count - 1 steps back without a negative remainder: from 0
  // of 3, (0 + 2) % 3 is 2.
  std::ptrdiff_t position = at == order.end() ? (backwards ? 0 : -1) : at - order.begin();
  position = (position + (backwards ? count - 1 : 1)) % count;
  moveFocus(form, order[static_cast<std::size_t>(position)]);
}

void Runtime::refocusIfGone(Form& form) {
  // The control that lost its ability to hold the focus is not in the tab order, so focusNext goes
  // to the first entry. If the order is empty nothing moves, and the line below drops the focus.
  if (form.focused_ != nullptr && !canTakeFocus(*form.focused_)) focusNext(form, false);
  if (form.focused_ != nullptr && !canTakeFocus(*form.focused_)) moveFocus(form, nullptr);
}

void Runtime::closeDropDown(Control& control) {
  control.dropDownOpen_ = false;
  control.dropDownItems_.clear();
}

void Runtime::closeDropDowns(Form& form) {
  for (auto& c : form.controls_) closeDropDown(*c);
}

// ------------------------------------------------------------ event loop

void Runtime::run(std::string_view start_form) {
  try {
    // Inside the try block because a Load or Paint handler of the first form may already end the
    // program.
    form(start_form).show();
    runLoop([] { return false; });
  } catch (const ProgramEnd&) {
    finish();
  } catch (const ScriptEnded&) {
    present();
  }
}

bool Runtime::runUntilIdle() {
  // Once the program has ended the files and the screen are closed, so no further step may run.
  if (ended_) return false;
  try {
    runLoop([] { return false; });
  } catch (const ProgramEnd&) {
    finish();
    return false;
  } catch (const ScriptEnded&) {
    // A used-up script is a pause, not an end: ended_ stays false and a later call goes on from
    // the present state.
    present();
  }
  return true;
}

// Throws, so that the program can be ended from deep inside nested handlers and modal loops; run()
// or runUntilIdle() catches it and calls finish().
void Runtime::end() { throw ProgramEnd{}; }

void Runtime::finish() {
  ended_ = true;
  platform_.files.closeAll();
  platform_.backend.shutdown(compose());
}

void Runtime::runLoop(const std::function<bool()>& done) {
  while (!done()) step();
}

void Runtime::step() {
  // A handler that unloaded its own form may still be running further up the stack when a modal
  // loop steps, so retired forms are destroyed only at depth 0.
  if (dispatchDepth_ == 0) retired_.clear();
  fireTimers();
  // Drawn after the timers and before the wait, so the screen shows what the last input and the
  // ticks have changed while the loop waits.
  present();
  if (platform_.backend.scriptEnded()) throw ScriptEnded{};
  // The wait ends in time for the next timer, and is given as -1 when no timer is running.
  const auto wait = timeToNextTimer();
  const auto input = platform_.backend.waitForInput(wait.value_or(milliseconds(-1)));
  if (input) dispatch(*input);
}

void Runtime::present() { platform_.backend.present(compose()); }

Frame Runtime::compose() const { return Renderer(*this, platform_.screen).compose(); }

// Only redraws. It reads no input and fires no timers, so a handler that calls it is not entered
// again from here.
void Runtime::doEvents() { present(); }

std::vector<Control*> Runtime::timers() const {
  std::vector<Control*> found;
  for (const auto& [key, form] : loaded_)
    for (auto& c : form->controls_)
      if (c->kind_ == ControlKind::Timer && c->enabled_ && c->interval_ > 0) found.push_back(c.get());
  return found;
}

void Runtime::fireTimers() {
  const milliseconds now = platform_.clock.monotonic();
  // Works on a list gathered beforehand, since a tick handler may load or unload forms. Unloaded
  // ones stay in retired_ until a later step, so the pointers remain valid.
  for (Control* timer : timers()) {
    if (now < timer->nextTick_) continue;
    // Set before the event, so that a modal loop inside the handler does not fire the same tick
    // again. Counting from now drops missed ticks: with interval 1000, a tick due at 5000 but
    // fired at 7300 is followed by one at 8300.
    timer->nextTick_ = now + milliseconds(timer->interval_);
    timer->raise(Event::Timer);
  }
}

std::optional<milliseconds> Runtime::timeToNextTimer() const {
  std::optional<milliseconds> soonest;
  const milliseconds now = platform_.clock.monotonic();
  for (const Control* timer : timers()) {
    // An overdue timer gives 0 rather than a negative wait. At 1000, ticks due at 1200 and 1500
    // give 200.
    const milliseconds wait = std::max(milliseconds(0), timer->nextTick_ - now);
    if (!soonest || wait < *soonest) soonest = wait;
  }
  return soonest;
}

void Runtime::dispatch(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Key: handleKey(event.key); break;
    case InputEvent::Kind::Mouse: handleMouse(event.mouse); break;
    case InputEvent::Kind::Resize: break;
  }
}

// ---------------------------------------------------------------- keys

void Runtime::handleKey(const KeyInput& key) {
  Form* form = activeForm();
  if (form == nullptr) return;
  // Alt with a character is only an access key. It raises neither KeyDown nor KeyPress and is used
  // up even if no control has that letter.
  if (key.alt && key.code == KeyCode::Character) {
    handleAccessKey(*form, cp437::toUpper(key.character));
    return;
  }

  Control* focused = form->focused_;
  // An open drop-down list takes all other keys, so Enter and Escape act on the list and not on
  // the form's default and cancel buttons.
  if (focused != nullptr && focused->dropDownOpen_) {
    dropDownKey(*focused, key);
    return;
  }

  EventArgs down;
  down.keyCode = keyCodeOf(key);
  down.shift = shiftOf(key.shift, key.ctrl, key.alt);
  if (focused != nullptr) focused->raise(Event::KeyDown, down);
  else raise(*form, "", Event::KeyDown, down);

  KeyInput typed = key;
  if (const int ascii = keyAsciiOf(key); ascii != 0) {
    EventArgs press;
    press.keyAscii = ascii;
    if (focused != nullptr) focused->raise(Event::KeyPress, press);
    else raise(*form, "", Event::KeyPress, press);
    // A KeyPress handler swallows the key by setting keyAscii to 0, and this covers Enter, Escape
    // and Backspace too.
    if (press.keyAscii == 0) return;
    // Another code replaces the key: an "a" changed from 97 to 65 is typed as "A".
    if (press.keyAscii != ascii) typed = KeyInput{KeyCode::Character, static_cast<std::uint8_t>(press.keyAscii)};
  }
  // The handlers may have closed the form or moved the focus.
  if (activeForm() != form || form->focused_ != focused) return;
  defaultKey(*form, focused, typed);
}

void Runtime::defaultKey(Form& form, Control* focused, const KeyInput& key) {
  switch (key.code) {
    case KeyCode::Tab:
      focusNext(form, key.shift);
      return;
    case KeyCode::Enter:
      // A focused command button answers Enter itself; from any other control Enter presses the
      // form's default button.
      if (focused != nullptr && focused->kind_ == ControlKind::CommandButton) {
        focused->raise(Event::Click);
      } else if (Control* button = findButton(form, &Control::default_)) {
        button->raise(Event::Click);
      }
      return;
    case KeyCode::Escape:
      if (Control* button = findButton(form, &Control::cancel_)) button->raise(Event::Click);
      return;
    default:
      break;
  }
  if (focused == nullptr) return;
  if (controlKey(*focused, key)) return;
  // On controls that take no typing, a plain letter works as an access key.
  const bool plain_letter = key.code == KeyCode::Character && key.character > ' ';
  const bool types = focused->kind_ == ControlKind::TextBox;
  // Comes last, after the control has had its chance. A text box is left out because there the
  // letter is typing; elsewhere "n" alone works like Alt+N.
  if (plain_letter && !types) handleAccessKey(form, cp437::toUpper(key.character));
}

Control* Runtime::findButton(Form& form, bool Control::*role) const {
  // Takes the first matching button that is shown and enabled, so a hidden or disabled default
  // button does not answer. The role is passed as a member pointer, which lets Enter and Escape
  // share the search.
  for (auto& c : form.controls_)
    if (c->kind_ == ControlKind::CommandButton && (*c).*role && c->shown() && c->usable()) return c.get();
  return nullptr;
}

bool Runtime::handleAccessKey(Form& form, std::uint8_t letter) {
  // accessKeyOf gives 0 for captions without a key, so letter 0 would match the first of those.
  if (letter == 0) return false;
  for (auto& c : form.controls_) {
    if (c->kind_ == ControlKind::TextBox || !c->shown() || !c->usable()) continue;
    if (accessKeyOf(c->caption_) != letter) continue;
    switch (c->kind_) {
      case ControlKind::Label:
      case ControlKind::Frame:
        // Labels and frames cannot hold the focus, so their key leads to the next control in tab
        // order, usually the field that they describe.
        focusAfter(form, *c);
        return true;
      case ControlKind::CommandButton:
        moveFocus(form, c.get());
        c->raise(Event::Click);
        return true;
      case ControlKind::CheckBox:
        moveFocus(form, c.get());
        toggle(*c);
        return true;
      case ControlKind::OptionButton:
        moveFocus(form, c.get());
        c->setValue(-1);
        return true;
      default:
        if (canTakeFocus(*c)) moveFocus(form, c.get());
        return true;
    }
  }
  return false;
}

void Runtime::focusAfter(Form& form, const Control& label) {
  const auto order = tabOrder(form);
  if (order.empty()) return;
  for (Control* c : order)
    if (c->tabIndex_ > label.tabIndex_) {
      moveFocus(form, c);
      return;
    }
  moveFocus(form, order.front());
}

// A check box at 2 goes to 0, as does one at 1; only 0 goes to 1.
void Runtime::toggle(Control& check_box) { check_box.setValue(check_box.value_ == 0 ? 1 : 0); }

bool Runtime::controlKey(Control& control, const KeyInput& key) {
  Form& form = control.form_;
  const bool space = key.code == KeyCode::Character && key.character == ' ';
  const bool back = key.code == KeyCode::Up || key.code == KeyCode::Left;
  const bool ahead = key.code == KeyCode::Down || key.code == KeyCode::Right;
  switch (control.kind_) {
    case ControlKind::CommandButton:
      // The result tells defaultKey whether the key was used. Returning false for other keys is
      // what lets a plain letter go on to work as an access key.
      if (space) control.raise(Event::Click);
      else if (back || ahead) focusNext(form, back);
      else return false;
      return true;
    case ControlKind::CheckBox:
      if (space) toggle(control);
      else if (back || ahead) focusNext(form, back);
      else return false;
      return true;
    case ControlKind::OptionButton:
      if (space) control.setValue(-1);
      else if (back || ahead) moveInOptionGroup(control, back);
      else return false;
      return true;
    case ControlKind::TextBox:
      return editText(control, key);
    case ControlKind::ListBox:
    case ControlKind::DirectoryList:
      return moveInList(control, key);
    case ControlKind::DriveList:
      if (space || key.code == KeyCode::F4) openDropDown(control);
      else if (back || ahead) stepDrive(control, back ? -1 : 1);
      else return false;
      return true;
    case ControlKind::VScrollBar:
      return scrollKey(control, key);
    default:
      return false;
  }
}

void Runtime::moveInOptionGroup(Control& option, bool backwards) {
  std::vector<Control*> group;
  for (auto& c : option.form_.controls_)
    if (c->kind_ == ControlKind::OptionButton && c->container_ == option.container_ && canTakeFocus(*c))
      group.push_back(c.get());
  std::stable_sort(group.begin(), group.end(), [](const Control* a, const Control* b) { return a->tabIndex_ < b->tabIndex_; });
  // Alone in its group a button has nowhere to pass the selection, so the arrows move on through
  // the form as they do on command buttons.
  if (group.size() < 2) {
    focusNext(option.form_, backwards);
    return;
  }
  const auto at = std::find(group.begin(), group.end(), &option) - group.begin();
  const auto count = static_cast<std::ptrdiff_t>(group.size());
  Control* next = group[static_cast<std::size_t>((at + (backwards ? count - 1 : 1)) % count)];
  moveFocus(option.form_, next);
  // The selection follows the focus, and setValue clears the rest of the group. The step wraps, so
  // Down on the last button selects the first.
  next->setValue(-1);
}

bool Runtime::editText(Control& box, const KeyInput& key) {
  // Edits copies and stores them at the end, so that one comparison decides about Change and the
  // handler sees text and caret already in step.
  std::string text = box.text_;
  int caret = box.caret_;
  switch (key.code) {
    case KeyCode::Character:
      if (key.character < ' ' || key.character == 0x7F) return false;
      // At the end of the text overwriting has nothing to replace and inserts. With the caret at 1
      // in "abc", "X" gives "aXc" when overwriting and "aXbc" when inserting.
      if (box.overwrite_ && caret < static_cast<int>(text.size())) text[static_cast<std::size_t>(caret)] = static_cast<char>(key.character);
      else text.insert(text.begin() + caret, static_cast<char>(key.character));
      ++caret;
      break;
    case KeyCode::Backspace:
      // Reported as used although nothing changes, like Delete at the end of the text.
      if (caret == 0) return true;
      text.erase(static_cast<std::size_t>(--caret), 1);
      break;
    case KeyCode::Delete:
      if (caret < static_cast<int>(text.size())) text.erase(static_cast<std::size_t>(caret), 1);
      break;
    case KeyCode::Insert: box.overwrite_ = !box.overwrite_; return true;
    case KeyCode::Home: caret = 0; break;
    case KeyCode::End: caret = static_cast<int>(text.size()); break;
    case KeyCode::Left: caret = std::max(0, caret - 1); break;
    case KeyCode::Right: caret = std::min(static_cast<int>(text.size()), caret + 1); break;
    default: return false;
  }
  box.caret_ = caret;
  box.keepCaretInView();
  if (text != box.text_) {
    box.text_ = std::move(text);
    box.raise(Event::Change);
  }
  return true;
}

void Control::keepCaretInView() {
  const int columns = std::max(1, width_);
  if (caret_ < scrollOffset_) scrollOffset_ = caret_;
  // Scrolls just enough to show the caret's own column: with width 10 and offset 0, a caret at 10
  // gives offset 1.
  if (caret_ >= scrollOffset_ + columns) scrollOffset_ = caret_ - columns + 1;
}

bool Runtime::moveInList(Control& list, const KeyInput& key) {
  const int rows = list.rowCount();
  if (rows == 0) return false;
  // A page is one row less than the height, so a row of the old view stays visible: a list 10 rows
  // high moves by 9.
  const int page = std::max(1, list.height_ - 1);
  int row = list.rowOfListIndex();
  switch (key.code) {
    // Without a selection the row is -1. Up and Down then both choose row 0, and PageDown counts
    // from row 0.
    case KeyCode::Up: row = row < 0 ? 0 : row - 1; break;
    case KeyCode::Down: row = row + 1; break;
    case KeyCode::PageUp: row -= page; break;
    case KeyCode::PageDown: row = std::max(row, 0) + page; break;
    case KeyCode::Home: row = 0; break;
    case KeyCode::End: row = rows - 1; break;
    default: return false;
  }
  row = std::clamp(row, 0, rows - 1);
  // Turns the row back into a list index, which is negative for ancestors: with 3 of them row 0
  // becomes -3 and row 3 becomes 0.
  const int entry = list.kind_ == ControlKind::DirectoryList ? row - list.ancestorCount() : row;
  list.setListIndex(entry);
  return true;
}

bool Runtime::scrollKey(Control& bar, const KeyInput& key) {
  int value = bar.value_;
  switch (key.code) {
    case KeyCode::Up:
    case KeyCode::Left: value -= bar.smallChange_; break;
    case KeyCode::Down:
    case KeyCode::Right: value += bar.smallChange_; break;
    case KeyCode::PageUp: value -= bar.largeChange_; break;
    case KeyCode::PageDown: value += bar.largeChange_; break;
    case KeyCode::Home: value = bar.min_; break;
    case KeyCode::End: value = bar.max_; break;
    default: return false;
  }
  scrollTo(bar, value);
  return true;
}

void Runtime::scrollTo(Control& bar, int value) {
  // A bar whose Max lies below its Min has nowhere to move.
  if (bar.max_ < bar.min_) return;
  // Keys and clicks stop at the limits instead of failing in setValue: 95 plus 10 with Max 100
  // gives 100, and at 100 no further Change is raised. The test above also keeps std::clamp's
  // limits in order.
  bar.setValue(std::clamp(value, bar.min_, bar.max_));
}

void Runtime::openDropDown(Control& drive_list) {
  drive_list.dropDownItems_.clear();
  drive_list.dropDownIndex_ = 0;
  for (const DriveInfo& info : platform_.dos.drives()) {
    // The size before the push is the index the item is about to get, so the list opens on the
    // current drive.
    if (info.letter == drive_list.drive_) drive_list.dropDownIndex_ = static_cast<int>(drive_list.dropDownItems_.size());
    drive_list.dropDownItems_.push_back(std::string(1, static_cast<char>(std::tolower(info.letter))) + ":");
  }
  drive_list.dropDownOpen_ = !drive_list.dropDownItems_.empty();
}

void Runtime::chooseFromDropDown(Control& drive_list, int row) {
  // A copy, because closing the list clears the items. It is closed before setDrive so that a
  // Change handler finds it closed.
  const std::string chosen = drive_list.dropDownItems_.at(static_cast<std::size_t>(row));
  closeDropDown(drive_list);
  drive_list.setDrive(chosen);
}

void Runtime::dropDownKey(Control& drive_list, const KeyInput& key) {
  const int last = static_cast<int>(drive_list.dropDownItems_.size()) - 1;
  // A reference, so the arrow keys move the mark in the control itself; the drive changes only on
  // Enter or Space.
  int& row = drive_list.dropDownIndex_;
  switch (key.code) {
    case KeyCode::Up: row = std::max(0, row - 1); break;
    case KeyCode::Down: row = std::min(last, row + 1); break;
    case KeyCode::Home:
    case KeyCode::PageUp: row = 0; break;
    case KeyCode::End:
    case KeyCode::PageDown: row = last; break;
    case KeyCode::Enter: chooseFromDropDown(drive_list, row); break;
    case KeyCode::Escape: closeDropDown(drive_list); break;
    case KeyCode::Tab:
      closeDropDown(drive_list);
      focusNext(drive_list.form_, key.shift);
      break;
    default:
      if (key.code == KeyCode::Character && key.character == ' ') chooseFromDropDown(drive_list, row);
      break;
  }
}

void Runtime::stepDrive(Control& drive_list, int step) {
  const auto drives = platform_.dos.drives();
  if (drives.empty()) return;
  int at = 0;
  for (std::size_t i = 0; i < drives.size(); ++i)
    if (drives[i].letter == drive_list.drive_) at = static_cast<int>(i);
  // Does not wrap. At the last drive, Down chooses the same drive again, and setDrive then raises
  // no Change.
  const int next = std::clamp(at + step, 0, static_cast<int>(drives.size()) - 1);
  drive_list.setDrive(std::string(1, drives[static_cast<std::size_t>(next)].letter));
}

// ---------------------------------------------------------------- mouse

Form* Runtime::formAt(int row, int column) const {
  // From the back, which is the top of the stack, so the form on top gets the click where forms
  // overlap.
  for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it)
    if ((*it)->visible_ && (*it)->rect().contains(row, column)) return *it;
  return nullptr;
}

Control* Runtime::controlAt(Form& form, int row, int column) const {
  // Backwards through the drawing order, so that a button is found before the frame it lies in.
  for (auto it = form.controls_.rbegin(); it != form.controls_.rend(); ++it) {
    Control& c = **it;
    if (c.kind_ != ControlKind::Timer && c.shown() && c.visibleRect().contains(row, column)) return &c;
  }
  return nullptr;
}

void Runtime::handleMouse(const MouseInput& mouse) {
  if (mouse.action != MouseAction::Press) return;
  if (formsHidden_) return;
  // An open drop-down list lies on top of everything.
  if (Form* active = activeForm(); active != nullptr && active->focused_ != nullptr && active->focused_->dropDownOpen_) {
    Control& list = *active->focused_;
    const CellRect items = list.dropDownRect();
    if (items.contains(mouse.row, mouse.column)) {
      chooseFromDropDown(list, mouse.row - items.top);
      return;
    }
    closeDropDown(list);
    // A press on the list's own box only closes it. Going on would reach controlClick, which would
    // open it again at once. A press elsewhere closes the list and then acts as usual.
    if (list.rect().contains(mouse.row, mouse.column)) return;
  }

  Form* form = formAt(mouse.row, mouse.column);
  if (form == nullptr || !form->enabled_) return;
  // While a modal form is open, presses on other forms are ignored and do not bring them to the
  // top.
  if (!modalStack_.empty() && form != modalStack_.back()) return;
  if (form != activeForm()) activate(form);

  EventArgs args;
  args.button = static_cast<int>(mouse.button);
  args.shift = shiftOf(mouse.shift, mouse.ctrl, mouse.alt);
  Control* control = controlAt(*form, mouse.row, mouse.column);
  if (control == nullptr) {
    // Positions are counted from the form's outer corner here, and from the control's corner when
    // a control was hit.
    args.x = mouse.column - form->left_;
    args.y = mouse.row - form->top_;
    raise(*form, "", Event::MouseDown, args);
    if (mouse.button == MouseButton::Left) raise(*form, "", Event::Click, args);
    return;
  }
  // A disabled control still covers the form, so the press is lost rather than passed to what lies
  // beneath.
  if (!control->usable()) return;
  const CellRect box = control->rect();
  args.x = mouse.column - box.left;
  args.y = mouse.row - box.top;
  control->raise(Event::MouseDown, args);
  if (mouse.button != MouseButton::Left) return;
  if (canTakeFocus(*control)) moveFocus(*form, control);
  // A focus handler may have moved the focus elsewhere, and then the click is dropped. Labels and
  // other kinds that take no focus pass this test and are still clicked.
  if (form->focused_ != control && canTakeFocus(*control)) return;
  controlClick(*control, args.y, args.x);
}

void Runtime::controlClick(Control& control, int row, int column) {
  switch (control.kind_) {
    case ControlKind::CommandButton:
    case ControlKind::Label:
    case ControlKind::Frame:
    case ControlKind::PictureBox:
      control.raise(Event::Click);
      return;
    case ControlKind::CheckBox:
      toggle(control);
      return;
    case ControlKind::OptionButton:
      control.setValue(-1);
      return;
    case ControlKind::TextBox:
      // With offset 5, a press in column 3 sets the caret to 8, or to the end of the text if that
      // is shorter.
      control.caret_ = std::min(static_cast<int>(control.text_.size()), control.scrollOffset_ + column);
      control.keepCaretInView();
      return;
    case ControlKind::DriveList:
      if (control.dropDownOpen_) closeDropDown(control);
      else openDropDown(control);
      return;
    case ControlKind::VScrollBar:
      clickScrollBar(control, row, control.height_, [&](int delta) { scrollTo(control, control.value_ + delta); },
                     control.smallChange_, control.largeChange_);
      return;
    case ControlKind::ListBox:
    case ControlKind::DirectoryList:
      clickList(control, row, column);
      return;
    case ControlKind::Timer:
      return;
  }
}

void Runtime::clickScrollBar(const Control& bar, int row, int height, const std::function<void(int)>& move, int small,
                             int large) {
  // The first and last rows are the arrows and move a small step. The rows between move a large
  // one towards the press, and a press on the thumb itself does nothing. The callback lets scroll
  // bars and lists share this.
  if (row == 0) {
    move(-small);
  } else if (row >= height - 1) {
    move(small);
  } else {
    const int thumb = thumbRow(bar, height);
    if (row < thumb) move(-large);
    else if (row > thumb) move(large);
  }
}

int thumbRow(const Control& bar, int height) {
  const int track = height - 2;
  // Without room between the arrows row 1 is returned, so callers need no special case.
  if (track <= 0) return 1;
  int low = 0, high = 0, at = 0;
  if (bar.kind() == ControlKind::VScrollBar) {
    low = bar.min();
    high = bar.max();
    at = bar.value();
  } else {
    low = 0;
    // For a list the range is that of the top row: 30 rows in a height of 10 can scroll from 0 to
    // 20.
    high = std::max(0, bar.rowCount() - bar.height());
    at = bar.topIndex();
  }
  if (high <= low) return 1;
  const long span = static_cast<long>(high) - low;
  // Adding half the span rounds to the nearest row. With height 10, range 0 to 100 and value 50
  // this is 1 + (50 * 7 + 50) / 100 = 5; value 0 gives row 1 and value 100 gives row 8. The
  // product is formed as long before the division.
  return 1 + static_cast<int>((static_cast<long>(at - low) * (track - 1) + span / 2) / span);
}

void Runtime::clickList(Control& list, int row, int column) {
  if (list.hasScrollBar() && column == list.width_ - 1) {
    const int page = std::max(1, list.height_ - 1);
    const int most = std::max(0, list.rowCount() - list.height_);
    // The bar scrolls the view only. The selection stays, even out of sight, and no Click is
    // raised.
    clickScrollBar(list, row, list.height_, [&](int delta) { list.topIndex_ = std::clamp(list.topIndex_ + delta, 0, most); }, 1,
                   page);
    return;
  }
  const int clicked = list.topIndex_ + row;
  // A press on the blank rows below the last entry changes nothing.
  if (clicked >= list.rowCount()) return;
  const int entry = list.kind_ == ControlKind::DirectoryList ? clicked - list.ancestorCount() : clicked;
  const milliseconds now = platform_.clock.monotonic();
  // Both presses must hit the same entry of the same list; a second press on another entry starts
  // a new count.
  const bool double_click = lastClickControl_ == &list && lastClickEntry_ == entry && now - lastClick_ < kDoubleClickTime;
  lastClickControl_ = &list;
  lastClickEntry_ = entry;
  lastClick_ = now;
  list.setListIndex(entry);
  if (double_click && list.kind_ == ControlKind::DirectoryList) {
    // Forgotten so that a third quick press does not count as another double click on the entry
    // now at that place.
    lastClickControl_ = nullptr;
    list.setPath(list.list(entry));
  }
}

// ---------------------------------------------------------------- screen

void Runtime::hideAllForms() {
  formsHidden_ = true;
  present();
}

void Runtime::showAllForms() {
  formsHidden_ = false;
  // A copy, because a Paint handler may show, load or unload forms and so change zOrder_ during
  // the loop. A form unloaded meanwhile is invisible and is skipped.
  for (Form* form : std::vector<Form*>(zOrder_)) {
    if (!form->visible_) continue;
    EventArgs args;
    raise(*form, "", Event::Paint, args);
  }
  present();
}

int Runtime::screenHeight() const { return platform_.screen.rows(); }
int Runtime::screenWidth() const { return TextScreen::kColumns; }

std::int16_t Runtime::desktopSetting(int entry) const { return desktop_.at(static_cast<std::size_t>(entry)); }

void Runtime::setDesktopSetting(int entry, std::int16_t value) {
  // The at() call rejects entries out of range, negative ones too, since the cast makes them very
  // large.
  desktop_.at(static_cast<std::size_t>(entry)) = value;
  present();
}

// ---------------------------------------------------------------- message box

int Runtime::messageBox(std::string_view text, int buttons, std::string_view title) {
  struct Choice {
    const char* caption;
    int answer;
  };
  // Only the value 3 gives three buttons; every other value gives a single OK that answers 1.
  const std::vector<Choice> choices = buttons == 3
                                          ? std::vector<Choice>{{" &Ja ", 6}, {" &Nein ", 7}, {" Abbrechen ", 2}}
                                          : std::vector<Choice>{{" OK ", 1}};
  constexpr int kButtonGap = 2;
  int buttons_width = 0;
  // Each button is 2 wider than its caption, ampersand included. The three captions of 5, 7 and 11
  // characters make 7 + 9 + 13 = 29, and 33 with two gaps.
  for (const Choice& choice : choices) buttons_width += static_cast<int>(std::string_view(choice.caption).size()) + 2;
  buttons_width += kButtonGap * static_cast<int>(choices.size() - 1);
  // The box grows with the longest of text, title and buttons but no wider than the screen; a
  // longer text is cut off, not wrapped.
  const int width = std::min(screenWidth(), std::max({static_cast<int>(text.size()) + 4, buttons_width + 4,
                                                      static_cast<int>(title.size()) + 4, 24}));
  const int height = 8;
  // Keeps the low four bits, as the setting may hold any 16-bit value: 23 becomes 7.
  const int background = desktopSetting(desktop::MessageBoxBackground) & 15;

  FormLayout layout{"MessageBox",
                    (screenHeight() - height) / 2,
                    (screenWidth() - width) / 2,
                    height,
                    width,
                    std::string(title),
                    background,
                    0};
  layout.controls.push_back({"Title", ControlKind::Label, 0, 0, 1, width, std::string(title), 0, 14, 4, Centred});
  layout.controls.push_back({"Message", ControlKind::Label, 2, 2, 1, width - 4, std::string(text), 1, background, 0});
  // With three buttons in a box 37 wide they start at (37 - 33) / 2 = 2, and then at 11 and 22.
  int left = (width - buttons_width) / 2;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const int button_width = static_cast<int>(std::string_view(choices[i].caption).size()) + 2;
    Option role = None;
    if (i == 0) role = role | DefaultButton;
    // The last button also answers Escape. A single OK is both first and last and so answers Enter
    // and Escape alike.
    if (i + 1 == choices.size()) role = role | CancelButton;
    ControlLayout button{"Answer", ControlKind::CommandButton, 4, left, 3, button_width, choices[i].caption,
                         static_cast<int>(i) + 2, background, 0, role};
    // All buttons share the name "Answer" and thus one handler; the index leads it to the matching
    // entry in choices.
    button.extras.index = static_cast<int>(i);
    layout.controls.push_back(button);
    left += button_width + kButtonGap;
  }

  // Starts as the last button's answer, which is what the caller gets if the box closes without a
  // click.
  int answer = choices.back().answer;
  const std::string previous_key = foldName(layout.name);
  FormDefinition definition{layout, [&](Form& box) {
                              box.on("Answer", Event::Click, [&answer, &box, &choices](EventArgs& args) {
                                answer = choices[static_cast<std::size_t>(args.index)].answer;
                                box.unload();
                              });
                            }};
  define(std::move(definition));
  // The box's handlers refer to this call's locals: it must not outlive it.
  const auto close = [&] {
    // The click has normally unloaded the box already. The test is needed because form() would
    // otherwise load it anew.
    if (isLoaded(layout.name)) form(layout.name).unload();
    definitions_.erase(previous_key);
  };
  try {
    // Returns only when the box is closed, since it is shown as a modal form; until then the rest
    // of the program runs on through its timers.
    form(layout.name).show(true);
  } catch (...) {
    // Also taken when the program ends while the box is open, so that the definition with its
    // references to the locals is removed first.
    close();
    throw;
  }
  close();
  return answer;
}

}  // namespace korax::forms
