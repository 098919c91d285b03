// SPDX-License-Identifier: GPL-2.0-or-later
// The drive list: the current drive ("c:") and an arrow; the arrows step
// through the mapped drives, and Space, F4 or a press opens a drop-down list
// of them over everything else.  While the list is open it takes every key
// and every press: Enter, Space or a press on a row chooses, Esc or a press
// elsewhere closes it.
#include <algorithm>
#include <cctype>

#include "platform/forms/paint.h"
#include "platform/screen/platform.h"

namespace korax::forms {

namespace {

std::string driveText(char letter) {
  return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))) + ":";
}

class DriveList final : public ControlBase {
 public:
  DriveList(Form& form, const ControlLayout& layout, Control* container)
      : ControlBase(form, layout, container), drive_(runtime().platform().dos.currentDrive()) {}

  std::string text() const override { return drive(); }
  void setText(std::string text) override { setDrive(std::move(text)); }
  std::string drive() const override { return driveText(drive_); }
  void setDrive(std::string drive) override {
    if (drive.empty()) throw DosError(ErrorCode::IllegalFunctionCall, "drive");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
    if (!runtime().platform().dos.drive(letter)) throw DosError(ErrorCode::IllegalFunctionCall, "drive " + drive);
    if (letter == drive_) return;
    drive_ = letter;
    raise(Event::Change);
  }
  std::string list(int index) const override {
    const auto drives = runtime().platform().dos.drives();
    if (index < 0 || index >= static_cast<int>(drives.size())) return {};
    return driveText(drives[static_cast<std::size_t>(index)].letter);
  }
  int listCount() const override { return static_cast<int>(runtime().platform().dos.drives().size()); }

  bool takesFocus() const override { return true; }
  void dismiss() override {
    open_ = false;
    items_.clear();
  }

  bool captureKey(const KeyInput& key) override {
    if (!open_) return false;
    const int last = static_cast<int>(items_.size()) - 1;
    switch (key.code) {
      case KeyCode::Up: highlighted_ = std::max(0, highlighted_ - 1); break;
      case KeyCode::Down: highlighted_ = std::min(last, highlighted_ + 1); break;
      case KeyCode::Home:
      case KeyCode::PageUp: highlighted_ = 0; break;
      case KeyCode::End:
      case KeyCode::PageDown: highlighted_ = last; break;
      case KeyCode::Enter: choose(highlighted_); break;
      case KeyCode::Escape: dismiss(); break;
      case KeyCode::Tab:
        dismiss();
        form().focusNext(key.shift);
        break;
      default:
        if (key.code == KeyCode::Character && key.character == ' ') choose(highlighted_);
        break;
    }
    return true;
  }

  bool key(const KeyInput& key) override {
    if ((key.code == KeyCode::Character && key.character == ' ') || key.code == KeyCode::F4) openList();
    else if (key.code == KeyCode::Up || key.code == KeyCode::Left) step(-1);
    else if (key.code == KeyCode::Down || key.code == KeyCode::Right) step(1);
    else return false;
    return true;
  }

  bool captureMouse(const MouseInput& mouse) override {
    if (!open_) return false;
    const CellRect items = listRect();
    if (items.contains(mouse.row, mouse.column)) {
      choose(mouse.row - items.top);
      return true;
    }
    dismiss();
    return rect().contains(mouse.row, mouse.column);
  }

  bool press(const Press&) override {
    if (open_) dismiss();
    else openList();
    return false;
  }

  // The drive shows in the list's own text colour, with the focus too, so
  // that a form can mark the focused list by its colour as it does the
  // directory list's entries; the cursor at the drive shows the focus.
  void draw(ControlPainter& painter) const override {
    const CellRect box = rect();
    const int fg = painter.textColour(*this, foreColor());
    painter.fill({box.top, box.left, 1, box.width - 1}, fg, backColor());
    painter.text(box.top, box.left + 1, drive(), box.width - 2, fg, backColor());
    painter.put(box.top, box.left + box.width - 1, glyph::DropDownArrow, foreColor(), backColor());
    if (painter.focused(*this)) painter.cursorAt(box.top, box.left + 1);
  }

  bool hasOverlay() const override { return open_; }
  void drawOverlay(ControlPainter& painter) const override {
    const CellRect items = listRect();
    for (int row = 0; row < items.height; ++row) {
      const bool highlighted = row == highlighted_;
      const int foreground = painter.setting(highlighted ? desktop::SelectionForeground : desktop::DropDownForeground);
      const int background = painter.setting(highlighted ? desktop::SelectionBackground : desktop::DropDownBackground);
      painter.fill({items.top + row, items.left, 1, items.width}, foreground, background);
      painter.text(items.top + row, items.left + 1, items_[static_cast<std::size_t>(row)], items.width - 1, foreground,
                   background);
    }
  }

 private:
  // The open list: below the control, one row a drive.
  CellRect listRect() const {
    const CellRect box = rect();
    return {box.top + 1, box.left, static_cast<int>(items_.size()), box.width};
  }

  void openList() {
    items_.clear();
    highlighted_ = 0;
    for (const DriveInfo& info : runtime().platform().dos.drives()) {
      if (info.letter == drive_) highlighted_ = static_cast<int>(items_.size());
      items_.push_back(driveText(info.letter));
    }
    open_ = !items_.empty();
  }

  void choose(int row) {
    const std::string chosen = items_.at(static_cast<std::size_t>(row));
    dismiss();
    setDrive(chosen);
  }

  void step(int by) {
    const auto drives = runtime().platform().dos.drives();
    if (drives.empty()) return;
    int at = 0;
    for (std::size_t i = 0; i < drives.size(); ++i)
      if (drives[i].letter == drive_) at = static_cast<int>(i);
    const int next = std::clamp(at + by, 0, static_cast<int>(drives.size()) - 1);
    setDrive(std::string(1, drives[static_cast<std::size_t>(next)].letter));
  }

  char drive_;
  bool open_ = false;
  std::vector<std::string> items_;  // the open list's rows
  int highlighted_ = 0;
};

}  // namespace

std::unique_ptr<ControlBase> makeDriveList(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<DriveList>(form, layout, container);
}

}  // namespace korax::forms
