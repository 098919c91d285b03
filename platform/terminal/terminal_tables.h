// SPDX-License-Identifier: GPL-2.0-or-later
// How the terminal shows a cell, apart from curses: which glyph a code page
// 437 byte takes in the locale and the terminal, and which colours and
// attributes a pair of PC colours takes on terminals with fewer colours.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen/frame.h"

namespace korax {

// How one byte is drawn: its glyph in the locale's character set where the
// locale has it and it fills one cell, else the terminal's line drawing,
// else a plain ASCII stand-in of about the same look.  A German letter
// that the locale lacks is spelt with two letters where its row has room
// (spelledOut).
struct GlyphPlan {
  std::string local;      // empty: the locale lacks it
  char lineDrawing = 0;   // the VT100 line drawing letter ('l' is the top-left corner), 0: none
  char standIn = ' ';     // printable ASCII
  std::string spelling;   // the two letters for ä and the like that the locale lacks ("ae"), else empty
};

// Uses the character type of the current locale (LC_CTYPE).
GlyphPlan glyphPlan(std::uint8_t byte);

// The picture with the letters of `spellings` (a byte's two letters, empty
// for one shown as it is) spelt out where their rows have room: the text
// after such a letter moves one cell to the right, up to the next blank
// that its background can spare (one of two blanks, or its last blank),
// which goes.  So fields and frames keep their places, and text that fills
// its field keeps the letter's one-letter stand-in.  The cursor moves with
// the cell it stands on.
struct SpelledFrame {
  Frame frame;
  std::vector<int> sourceColumns;  // for each cell of `frame`, row by row: the picture's column it shows
};
SpelledFrame spelledOut(const Frame& picture, const std::array<std::string, 256>& spellings);

enum class Palette {
  Sixteen,       // every PC colour as itself
  LinuxConsole,  // eight colours: bright ones as bold and blinking, which the console shows bright
  Eight,         // bright foregrounds bold, bright backgrounds dark
  None,          // no colours: light backgrounds reversed, bright foregrounds bold
};

// The terminal's (ANSI) colour numbers.
enum TerminalColour : int { kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6, kWhite = 7 };

// How a cell's two PC colours are shown.
struct Look {
  int foreground = 0;  // terminal colour numbers (0-15 with sixteen colours); unused without colours
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const Look&, const Look&) = default;
};

// `foreground` and `background` are PC colours 0-15.
Look lookOf(Palette palette, int foreground, int background);

}  // namespace korax
