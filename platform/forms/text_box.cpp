// SPDX-License-Identifier: GPL-2.0-or-later
// The text box: one line of text edited at the caret, inserting or (after
// Insert) overwriting, scrolled sideways to keep the caret in view.  While
// it has the focus the terminal cursor stands at the caret.
#include <algorithm>

#include "platform/forms/paint.h"

namespace korax::forms {

namespace {

// Caret and scroll offset are both character indexes into the text, kept so that 0 <=
// scrollOffset_ <= caret_ <= length().
class TextBox final : public ControlBase {
 public:
  TextBox(Form& form, const ControlLayout& layout, Control* container)
      : ControlBase(form, layout, container), text_(layout.caption) {
    // The layout's caption has become the initial text, so the control's own caption is emptied.
    setCaption("");
  }

  std::string text() const override { return text_; }
  // The caret stays where it was unless the new text is shorter: from 8 it drops to 5 in a text of
  // 5 characters.
  void setText(std::string text) override {
    if (text == text_) return;
    text_ = std::move(text);
    caret_ = std::min(caret_, length());
    scrollOffset_ = std::min(scrollOffset_, caret_);
    raise(Event::Change);
  }

  bool takesFocus() const override { return true; }
  bool keepsLetters() const override { return true; }

  void focusArrives() override {
    caret_ = length();
    keepCaretInView();
  }

  // Edits copies and stores them before raising Change, so a handler sees the text and caret
  // already in step. False leaves keys such as Tab, Enter and Escape to the form.
  bool key(const KeyInput& key) override {
    std::string text = text_;
    int caret = caret_;
    switch (key.code) {
      case KeyCode::Character:
        if (key.character < ' ' || key.character == 0x7F) return false;
        // At the end of the text there is nothing to overwrite, so the character is added even in
        // overwrite mode.
        if (overwrite_ && caret < length()) text[static_cast<std::size_t>(caret)] = static_cast<char>(key.character);
        else text.insert(text.begin() + caret, static_cast<char>(key.character));
        ++caret;
        break;
      case KeyCode::Backspace:
        if (caret == 0) return true;
        // Steps back first, then erases: with the caret at 3 the character at index 2 goes and the
        // caret ends at 2.
        text.erase(static_cast<std::size_t>(--caret), 1);
        break;
      case KeyCode::Delete:
        if (caret < length()) text.erase(static_cast<std::size_t>(caret), 1);
        break;
      case KeyCode::Insert: overwrite_ = !overwrite_; return true;
      case KeyCode::Home: caret = 0; break;
      case KeyCode::End: caret = length(); break;
      case KeyCode::Left: caret = std::max(0, caret - 1); break;
      case KeyCode::Right: caret = std::min(length(), caret + 1); break;
      default: return false;
    }
    caret_ = caret;
    keepCaretInView();
    // Caret moves raise no Change, nor does overwriting a character with the same one.
    if (text != text_) {
      text_ = std::move(text);
      raise(Event::Change);
    }
    return true;
  }

  bool press(const Press& at) override {
    // A press beyond the text puts the caret at its end.
    caret_ = std::min(length(), scrollOffset_ + at.column);
    keepCaretInView();
    return false;
  }

  void draw(ControlPainter& painter) const override {
    painter.fill(rect(), foreColor(), backColor());
    painter.border(*this);
    const CellRect inside = innerRect();
    // Keeps substr from throwing, which it does for a start past the end.
    const auto offset = static_cast<std::size_t>(std::clamp(scrollOffset_, 0, length()));
    painter.text(inside.top, inside.left, std::string_view(text_).substr(offset), inside.width,
                 painter.textColour(*this, foreColor()), backColor());
    if (painter.focused(*this)) painter.cursorAt(inside.top, inside.left + caret_ - scrollOffset_);
  }

 private:
  int length() const { return static_cast<int>(text_.size()); }

  // Scrolls no further than needed: with 10 columns and offset 0, a caret at 10 makes the offset
  // 1.
  void keepCaretInView() {
    const int columns = std::max(1, width());
    if (caret_ < scrollOffset_) scrollOffset_ = caret_;
    if (caret_ >= scrollOffset_ + columns) scrollOffset_ = caret_ - columns + 1;
  }

  std::string text_;
  int caret_ = 0;
  int scrollOffset_ = 0;
  // Switched by the Insert key and kept when the focus leaves.
  bool overwrite_ = false;
};

}  // namespace

std::unique_ptr<ControlBase> makeTextBox(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<TextBox>(form, layout, container);
}

}  // namespace korax::forms
