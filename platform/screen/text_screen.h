// SPDX-License-Identifier: GPL-2.0-or-later
// The plain text screen that lies behind the forms: 80 columns, 25, 43 or
// 50 rows, several pages with an output page and a display page, and a
// cursor that writes, wraps and scrolls as a PC text screen does.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "platform/screen/frame.h"

namespace korax {

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kPages = 2;

  TextScreen();

  int rows() const { return rows_; }
  int columns() const { return kColumns; }
  // Sets 25, 43 or 50 rows (other values: DosError IllegalFunctionCall);
  // clears every page, page 0 becomes output and display page.
  void setRows(int rows);

  // A negative colour keeps the current one.
  void setColor(int foreground, int background = -1);
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  // Clears the output page in the current colours; cursor to row 1, column 1.
  void clear();
  // Rows and columns counted from 1.
  void locate(int row, int column);
  int cursorRow() const { return row_; }
  int cursorColumn() const;  // 1 to 80
  // Writes code page 437 text at the cursor in the current colours.  Writing
  // past column 80 wraps; a line end or a wrap below the last row scrolls.
  // Filling the bottom-right cell does not scroll: only the next character
  // or line end does.
  void print(std::string_view text, bool line_end = false);
  void newLine();
  // Moves to an absolute column (1-based) of the current row, filling with
  // blanks; a column left of the cursor goes to the next row first.
  void tab(int column);

  int outputPage() const { return outputPage_; }
  int displayPage() const { return displayPage_; }
  // Throws DosError(IllegalFunctionCall) for a page outside 0 to kPages-1.
  void setPages(int output_page, int display_page);
  void copyPage(int from, int to);

  // 0-based access for drawing and tests; DosError(IllegalFunctionCall)
  // outside the pages and the screen.
  const Cell& cell(int page, int row, int column) const;
  // Copies the display page into a frame of the same size, with the cursor.
  void renderInto(Frame& frame) const;

 private:
  Cell& at(int page, int row, int column);
  void scrollUp();

  int rows_ = 25;
  std::array<std::vector<Cell>, kPages> pages_;
  int outputPage_ = 0;
  int displayPage_ = 0;
  int foreground_ = 7;
  int background_ = 0;
  int row_ = 1;
  int column_ = 1;  // 81: the row is full, the next character wraps
};

}  // namespace korax
