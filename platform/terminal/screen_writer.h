// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes that bring the terminal from the picture it shows to the next
// one: only the cells that changed, each reached by the shortest cursor
// move, with a look switched only where it differs from the one in force.
// Knows no terminal of its own; the words it writes come from the terminal's
// description (TerminalWords), so that it runs, and is tested, without one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/screen/frame.h"
#include "platform/terminal/terminal_tables.h"

namespace korax {

// The terminal's own sequences.  An empty string: the terminal lacks it.
struct TerminalWords {
  std::function<std::string(int row, int column)> moveTo;  // 0-based, always present
  std::function<std::string(int column)> moveToColumn;     // in the cursor's row
  std::function<std::string(int count)> moveRight;
  std::function<std::string(int colour)> foreground;       // empty function: no colours
  std::function<std::string(int colour)> background;
  std::string plain;  // all attributes off; may also end the line drawing
  std::string bold;
  std::string blink;
  std::string reverse;
  std::string lineDrawingOn;
  std::string lineDrawingOff;
  std::string showCursor;
  std::string hideCursor;
  std::string clear;  // the whole terminal in the look in force, cursor home
  // The terminal moves on as soon as its last column is written and so
  // would scroll at the bottom-right cell, which is then left out.
  bool scrollsAtCorner = false;
};

// How one code page 437 byte is written.
struct GlyphBytes {
  std::string bytes;
  bool lineDrawing = false;  // in the terminal's line drawing set
};

class ScreenWriter {
 public:
  ScreenWriter(TerminalWords words, Palette palette, std::array<GlyphBytes, 256> glyphs);

  // The bytes from what the terminal shows now to `next`: the whole
  // picture after forget() or a change of size, else the changed cells.
  std::string update(const Frame& next);

  // What the terminal shows is unknown from now on (another program had
  // it, or something else was written to it).
  void forget();

 private:
  struct Position {
    int row;
    int column;
  };

  std::string moveTo(Position target, const Frame& next);
  std::string switchLook(const Look& look);
  std::string switchLookOf(const Cell& cell);
  std::string glyph(const GlyphBytes& glyph);

  TerminalWords words_;
  Palette palette_;
  std::array<GlyphBytes, 256> glyphs_;
  std::optional<Frame> shown_;           // empty: unknown
  std::optional<Position> cursor_;       // empty: unknown (after the last column, say)
  std::optional<Look> look_;             // in force; empty: unknown
  std::optional<bool> lineDrawing_;      // in force; empty: unknown
  std::optional<bool> cursorVisible_;
};

}  // namespace korax
