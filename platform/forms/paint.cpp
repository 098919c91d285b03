// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/forms/paint.h"

#include <algorithm>

namespace korax::forms {

// Alignment 1 is right, 2 is centred, anything else left. In 10 columns a text of 5 is moved by 5
// or by 2, the odd column staying on the right. A text wider than the space starts at `left`,
// never before it.
int alignedColumn(int left, int width, int text_width, int alignment) {
  if (alignment == 1) return left + std::max(0, width - text_width);
  if (alignment == 2) return left + std::max(0, (width - text_width) / 2);
  return left;
}

// Cutting the clip to the frame here lets put() and recolour() make a single test before they
// index a cell.
Painter::Painter(Frame& frame, CellRect clip) : frame_(frame), clip_(clip.intersect({0, 0, frame.rows, frame.columns})) {}

// Fills, texts and boxes all end here, and cells outside the clip are dropped silently, so callers
// may pass positions that are partly off the screen.
void Painter::put(int row, int column, std::uint8_t character, int foreground, int background) {
  if (!clip_.contains(row, column)) return;
  frame_.at(row, column) = {character, colour(foreground), colour(background)};
}

// Leaves the character alone, which lets a shadow or an access key change colours over what is
// already drawn.
void Painter::recolour(int row, int column, int foreground, int background) {
  if (!clip_.contains(row, column)) return;
  Cell& cell = frame_.at(row, column);
  cell.foreground = colour(foreground);
  cell.background = colour(background);
}

void Painter::fill(const CellRect& area, int foreground, int background) {
  for (int row = area.top; row < area.top + area.height; ++row)
    for (int column = area.left; column < area.left + area.width; ++column) put(row, column, ' ', foreground, background);
}

// Writes one cell per byte and does not pad: cells after a short text keep their content, so
// callers fill the background first. A width of zero or less draws nothing.
void Painter::text(int row, int column, std::string_view text, int width, int foreground, int background) {
  const int count = std::min(static_cast<int>(text.size()), width);
  for (int i = 0; i < count; ++i)
    put(row, column + i, static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]), foreground, background);
}

// The first colour takes the top and left edges with three of the corners, the second the bottom
// and right edges with the bottom right corner. An area under 2 by 2 has no room for corners and
// is skipped; at exactly 2 by 2 both loops are empty.
void Painter::box(const CellRect& area, const BoxLines& lines, int top_left_colour, int bottom_right_colour,
                  int background) {
  if (area.width < 2 || area.height < 2) return;
  const int bottom = area.top + area.height - 1, right = area.left + area.width - 1;
  for (int column = area.left + 1; column < right; ++column) {
    put(area.top, column, lines.horizontal, top_left_colour, background);
    put(bottom, column, lines.horizontal, bottom_right_colour, background);
  }
  for (int row = area.top + 1; row < bottom; ++row) {
    put(row, area.left, lines.vertical, top_left_colour, background);
    put(row, right, lines.vertical, bottom_right_colour, background);
  }
  put(area.top, area.left, lines.topLeft, top_left_colour, background);
  put(area.top, right, lines.topRight, top_left_colour, background);
  put(bottom, area.left, lines.bottomLeft, top_left_colour, background);
  put(bottom, right, lines.bottomRight, bottom_right_colour, background);
}

ControlPainter::ControlPainter(Frame& frame, const Runtime& runtime, CellRect clip)
    : Painter(frame, clip), runtime_(runtime) {}

int ControlPainter::setting(int entry) const { return runtime_.desktopSetting(entry); }

bool ControlPainter::active(const Form& form) const { return runtime_.activeForm() == &form; }

// A form can have a focused control without being the active one, so both tests are needed before
// a control is drawn as focused.
bool ControlPainter::focused(const Control& control) const {
  return active(control.form()) && control.form().focused() == &control;
}

int ControlPainter::textColour(const Control& control, int normal) const {
  return control.usable() ? normal : setting(desktop::DisabledColor);
}

void ControlPainter::caption(int row, int column, const ShownCaption& shown, int width, int foreground,
                             int background, bool usable) {
  text(row, column, shown.text, width, foreground, background);
  // The key is recoloured after the text, which would otherwise overwrite it. An index below 0
  // means no key to mark, and one at or past `width` lies in the part cut off.
  if (usable && shown.accessKey >= 0 && shown.accessKey < width)
    recolour(row, column + shown.accessKey, setting(desktop::AccessKeyColor), background);
}

void ControlPainter::border(const Control& control) {
  if (control.borderStyle() == 0) return;
  box(control.rect(), boxLines(control.borderStyle()), control.foreColor(), control.foreColor(),
      control.backColor());
}

void ControlPainter::cursorAt(int row, int column) {
  // Renderer::compose() starts with the cursor off whenever a form is on view, so it shows only if
  // a control asks for it here; the last call decides the position.
  frame_.cursorVisible = true;
  frame_.cursorRow = row;
  frame_.cursorColumn = column;
}

}  // namespace korax::forms
