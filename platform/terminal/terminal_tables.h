// How the terminal shows a cell, apart from curses: which glyph a code page
// 437 byte takes in the locale and the terminal, and which colours and
// attributes a pair of PC colours takes on terminals with fewer colours.
#pragma once

#include <cstdint>
#include <string>

namespace korax {

// How one byte is drawn: its glyph in the locale's character set where the
// locale has it and it fills one cell, else the terminal's line drawing,
// else a plain ASCII stand-in of about the same look.
struct GlyphPlan {
  std::string local;      // empty: the locale lacks it
  char lineDrawing = 0;   // the VT100 line drawing letter ('l' is the top-left corner), 0: none
  char standIn = ' ';     // printable ASCII
};

// Uses the character type of the current locale (LC_CTYPE).
GlyphPlan glyphPlan(std::uint8_t byte);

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
