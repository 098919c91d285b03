// SPDX-License-Identifier: GPL-2.0-or-later
// A cell of the screen and a whole picture of it, as handed to a backend.
#pragma once

#include <cstdint>
#include <vector>

namespace korax {

struct Cell {
  std::uint8_t character = ' ';  // code page 437
  std::uint8_t foreground = 7;   // 0-15, PC order
  std::uint8_t background = 0;   // 0-15, PC order

  friend bool operator==(const Cell&, const Cell&) = default;
};

// What the terminal must show: rows x columns cells and the cursor.
struct Frame {
  int rows = 25;
  int columns = 80;
  std::vector<Cell> cells = std::vector<Cell>(static_cast<std::size_t>(rows * columns));
  int cursorRow = 0;     // 0-based
  int cursorColumn = 0;  // 0-based
  bool cursorVisible = false;

  Cell& at(int row, int column) { return cells[static_cast<std::size_t>(row * columns + column)]; }
  const Cell& at(int row, int column) const { return cells[static_cast<std::size_t>(row * columns + column)]; }
};

}  // namespace korax
