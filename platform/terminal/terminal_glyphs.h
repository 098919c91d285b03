// SPDX-License-Identifier: GPL-2.0-or-later
// How each code page 437 byte is written to the terminal: its own line
// drawing where its description has it and the locale has no glyph.
#pragma once

#include <array>
#include <string>

#include "platform/terminal/screen_writer.h"

namespace korax {

// How each byte is written on the screen (`live`) and on the normal screen
// after the end (`printed`, with no line drawing set).
struct GlyphTables {
  std::array<GlyphBytes, 256> live;
  std::array<GlyphBytes, 256> printed;
  // The two letters of a letter that is spelt out where there is room
  // (spelledOut), and whether there is any.
  std::array<std::string, 256> spellings;
  bool spells = false;
};

// Read from the terminal's description, once it is loaded.
GlyphTables glyphTables();

}  // namespace korax
