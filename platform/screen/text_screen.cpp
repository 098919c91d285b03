// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/text_screen.h"

#include <algorithm>

#include "platform/dos/errors.h"

namespace korax {

// Keeps each page as one flat vector of cells, row after row, sized by setRows, which the
// constructor calls so that every later index has a cell behind it. print and clear write to the
// output page while renderInto reads the display page, so text can be built up unseen when the two
// differ. One cursor and one pair of colours serve all pages and stay as they are when setPages
// switches.
TextScreen::TextScreen() { setRows(25); }

void TextScreen::setRows(int rows) {
  if (rows != 25 && rows != 43 && rows != 50) throw DosError(ErrorCode::IllegalFunctionCall, "screen rows");
  rows_ = rows;
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  for (auto& page : pages_) page.assign(static_cast<std::size_t>(rows_ * kColumns), blank);
  outputPage_ = displayPage_ = 0;
  row_ = column_ = 1;
}

void TextScreen::setColor(int foreground, int background) {
  // Only the low four bits count, so 17 becomes 1; cells already written keep their colours.
  if (foreground >= 0) foreground_ = foreground & 15;
  if (background >= 0) background_ = background & 15;
}

Cell& TextScreen::at(int page, int row, int column) {
  return pages_[static_cast<std::size_t>(page)][static_cast<std::size_t>(row * kColumns + column)];
}

const Cell& TextScreen::cell(int page, int row, int column) const {
  if (page < 0 || page >= kPages || row < 0 || row >= rows_ || column < 0 || column >= kColumns)
    throw DosError(ErrorCode::IllegalFunctionCall, "screen cell");
  return pages_[static_cast<std::size_t>(page)][static_cast<std::size_t>(row * kColumns + column)];
}

void TextScreen::clear() {
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  std::fill(pages_[static_cast<std::size_t>(outputPage_)].begin(), pages_[static_cast<std::size_t>(outputPage_)].end(),
            blank);
  row_ = column_ = 1;
}

void TextScreen::locate(int row, int column) {
  if (row < 1 || row > rows_ || column < 1 || column > kColumns)
    throw DosError(ErrorCode::IllegalFunctionCall, "cursor position");
  row_ = row;
  column_ = column;
}

// A full row has column_ at 81 but reports 80. Passing that 80 back to locate drops the pending
// wrap, and the next character overwrites the last cell.
int TextScreen::cursorColumn() const { return std::min(column_, kColumns); }

void TextScreen::scrollUp() {
  auto& page = pages_[static_cast<std::size_t>(outputPage_)];
  // Moving front to back is right for this overlap, as each row lands 80 cells earlier. The last
  // row is then stale and must be blanked.
  std::move(page.begin() + kColumns, page.end(), page.begin());
  const Cell blank{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  std::fill(page.end() - kColumns, page.end(), blank);
}

void TextScreen::newLine() {
  if (row_ == rows_) {
    scrollUp();
  } else {
    ++row_;
  }
  column_ = 1;
}

void TextScreen::print(std::string_view text, bool line_end) {
  for (const char ch : text) {
    // The wrap waits for a character that needs the room: 80 characters from column 1 of row 25
    // leave column_ at 81 unscrolled, and the 81st scrolls and lands in column 1.
    if (column_ > kColumns) newLine();
    at(outputPage_, row_ - 1, column_ - 1) = Cell{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(foreground_),
                                                  static_cast<std::uint8_t>(background_)};
    ++column_;
  }
  // A line end right after a full row only ends that row: the wrap and the
  // line end are one and the same step.
  if (line_end) newLine();
}

void TextScreen::tab(int column) {
  column = std::clamp(column, 1, kColumns);
  // From column 30, tab(10) starts a new row and prints nine blanks. The clamp to 80 keeps the
  // filling from wrapping.
  if (column_ > column) newLine();
  while (column_ < column) print(" ");
}

void TextScreen::setPages(int output_page, int display_page) {
  if (output_page < 0 || output_page >= kPages || display_page < 0 || display_page >= kPages)
    throw DosError(ErrorCode::IllegalFunctionCall, "text page");
  outputPage_ = output_page;
  displayPage_ = display_page;
}

void TextScreen::copyPage(int from, int to) {
  if (from < 0 || from >= kPages || to < 0 || to >= kPages) throw DosError(ErrorCode::IllegalFunctionCall, "text page");
  pages_[static_cast<std::size_t>(to)] = pages_[static_cast<std::size_t>(from)];
}

void TextScreen::renderInto(Frame& frame) const {
  frame.rows = rows_;
  frame.columns = kColumns;
  frame.cells = pages_[static_cast<std::size_t>(displayPage_)];
  // cursorVisible is left as the caller set it.
  frame.cursorRow = std::min(row_, rows_) - 1;
  frame.cursorColumn = cursorColumn() - 1;
}

}  // namespace korax
