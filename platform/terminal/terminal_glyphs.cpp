// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_glyphs.h"

#include <string>

#include "platform/terminal/terminal_capabilities.h"
#include "platform/terminal/terminal_tables.h"

#define NCURSES_NOMACROS
#include <curses.h>

namespace korax {
namespace {

// The terminal's character for each VT100 line drawing letter, from its
// description ("acsc": pairs of letter and character); 0: none.
std::array<char, 128> lineDrawingMap() {
  std::array<char, 128> map{};
  // Without "smacs" there is no way to switch to the line drawing set, so its letters would be of
  // no use and the map stays empty.
  if (!hasCapability("acsc") || !hasCapability("smacs")) return map;
  const char* pairs = tigetstr("acsc");
  // "qqxx" maps q to q and x to x. A last letter without a partner ends the loop, because both
  // halves are tested before the step of two.
  for (const char* pair = pairs; pair[0] != '\0' && pair[1] != '\0'; pair += 2) {
    const auto letter = static_cast<unsigned char>(pair[0]);
    if (letter < map.size()) map[letter] = pair[1];
  }
  return map;
}

}  // namespace

GlyphTables glyphTables() {
  GlyphTables tables;
  const std::array<char, 128> line_drawing = lineDrawingMap();
  for (int byte = 0; byte < 256; ++byte) {
    const GlyphPlan plan = glyphPlan(static_cast<std::uint8_t>(byte));
    const auto index = static_cast<std::size_t>(byte);
    tables.printed[index].bytes = plan.local.empty() ? std::string(1, plan.standIn) : plan.local;
    tables.live[index] = tables.printed[index];
    tables.spellings[index] = plan.spelling;
    tables.spells = tables.spells || !plan.spelling.empty();
    // The mask keeps the index inside the 128 entries. A plan without a letter reads entry 0,
    // which lineDrawingMap never fills, as a zero byte ends its loop.
    const char terminal_character = line_drawing[static_cast<unsigned char>(plan.lineDrawing) & 127];
    if (plan.local.empty() && plan.lineDrawing != 0 && terminal_character != 0) {
      tables.live[index] = {std::string(1, terminal_character), true};
    }
  }
  return tables;
}

}  // namespace korax
