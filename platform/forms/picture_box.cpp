// SPDX-License-Identifier: GPL-2.0-or-later
// The picture box: a drawing area of cells that Print writes into at the
// print position (CurrentX, CurrentY) in the box's colours.  With TabStop
// on it takes the focus like any control; the cursor then stands in its
// first cell.  A press clicks it.  With a key handler it keeps its plain
// letters, as a text box does.
#include <algorithm>

#include "platform/forms/paint.h"

namespace korax::forms {

namespace {

class PictureBox final : public ControlBase {
 public:
  PictureBox(Form& form, const ControlLayout& layout, Control* container) : ControlBase(form, layout, container) {
    cls();
  }

  int currentX() const override { return currentX_; }
  int currentY() const override { return currentY_; }
  void setCurrentX(int x) override { currentX_ = x; }
  void setCurrentY(int y) override { currentY_ = y; }

  void cls() override {
    drawing_.assign(static_cast<std::size_t>(drawingWidth() * drawingHeight()),
                    Cell{' ', colour(foreColor()), colour(backColor())});
    currentX_ = 0;
    currentY_ = 0;
  }

  void print(std::string_view text, bool line_end) override {
    const int width = drawingWidth();
    for (const char ch : text) {
      if (currentY_ >= 0 && currentY_ < drawingHeight() && currentX_ >= 0 && currentX_ < width)
        drawing_[static_cast<std::size_t>(currentY_ * width + currentX_)] = {static_cast<std::uint8_t>(ch),
                                                                            colour(foreColor()), colour(backColor())};
      ++currentX_;
    }
    if (line_end) {
      currentX_ = 0;
      ++currentY_;
    }
  }

  int drawingWidth() const override { return std::max(0, borderStyle() != 0 ? width() - 2 : width()); }
  int drawingHeight() const override { return std::max(0, borderStyle() != 0 ? height() - 2 : height()); }
  const Cell& drawn(int row, int column) const override {
    if (column < 0 || column >= drawingWidth()) throw std::out_of_range("column outside the drawing area");
    return drawing_.at(static_cast<std::size_t>(row * drawingWidth() + column));
  }

  bool takesFocus() const override { return true; }
  // A box that its form gives keys to has its letters for itself.
  bool keepsLetters() const override {
    return form().handles(name(), Event::KeyDown) || form().handles(name(), Event::KeyPress);
  }

  bool press(const Press&) override {
    raise(Event::Click);
    return false;
  }

  void draw(ControlPainter& painter) const override {
    painter.fill(rect(), foreColor(), backColor());
    painter.border(*this);
    const CellRect area = innerRect();
    for (int row = 0; row < drawingHeight(); ++row)
      for (int column = 0; column < drawingWidth(); ++column) {
        const Cell& cell = drawn(row, column);
        painter.put(area.top + row, area.left + column, cell.character, cell.foreground, cell.background);
      }
    if (painter.focused(*this)) painter.cursorAt(area.top, area.left);
  }

 protected:
  void resized() override { cls(); }

 private:
  std::vector<Cell> drawing_;
  int currentX_ = 0, currentY_ = 0;
};

}  // namespace

std::unique_ptr<ControlBase> makePictureBox(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<PictureBox>(form, layout, container);
}

}  // namespace korax::forms
