// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_tables.h"

#include <array>
#include <climits>
#include <cwchar>
#include <string_view>

#include "platform/dos/cp437.h"

namespace korax {
namespace {

// The VT100 line drawing letter for the box and block characters.
char lineDrawing(char32_t glyph) {
  switch (glyph) {
    case U'┌': case U'╔': case U'╒': case U'╓': return 'l';
    case U'┐': case U'╗': case U'╕': case U'╖': return 'k';
    case U'└': case U'╚': case U'╘': case U'╙': return 'm';
    case U'┘': case U'╝': case U'╛': case U'╜': return 'j';
    case U'├': case U'╠': case U'╞': case U'╟': return 't';
    case U'┤': case U'╣': case U'╡': case U'╢': return 'u';
    case U'┬': case U'╦': case U'╤': case U'╥': return 'w';
    case U'┴': case U'╩': case U'╧': case U'╨': return 'v';
    case U'┼': case U'╬': case U'╪': case U'╫': return 'n';
    case U'─': case U'═': return 'q';
    case U'│': case U'║': return 'x';
    case U'░': case U'▒': case U'▓': return 'a';
    case U'█': case U'▄': case U'▀': case U'▌': case U'▐': case U'■': return '0';
    case U'↑': case U'▲': return '-';
    case U'↓': case U'▼': return '.';
    case U'→': case U'►': return '+';
    case U'←': case U'◄': return ',';
    case U'♦': return '`';
    case U'•': case U'∙': case U'·': return '~';
    case U'°': return 'f';
    case U'±': return 'g';
    case U'≤': return 'y';
    case U'≥': return 'z';
    case U'π': return '{';
    case U'£': return '}';
    default: return 0;
  }
}

// The glyph in the character set of the locale, or empty when the locale
// lacks it or it would not fill exactly one cell.
std::string inLocale(char32_t glyph) {
  const auto wide = static_cast<wchar_t>(glyph);
  if (wcwidth(wide) != 1) return {};
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  const std::size_t length = std::wcrtomb(bytes, wide, &state);
  if (length == static_cast<std::size_t>(-1)) return {};
  return std::string(bytes, length);
}

// PC colours 0-7 in terminal numbering; the bright ones are 8 higher.
constexpr std::array<int, 8> kTerminalOfPc = {kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kYellow, kWhite};

int terminalColour(int pc_colour) { return kTerminalOfPc[static_cast<std::size_t>(pc_colour & 7)] + (pc_colour & 8); }

bool isBright(int pc_colour) { return pc_colour >= 8; }
bool isLightBackground(int pc_colour) { return pc_colour == 7 || pc_colour >= 9; }

// Black reads on the light ones of the eight colours, white on the dark ones.
int contrastingColour(int terminal_colour) {
  switch (terminal_colour) {
    case kGreen: case kCyan: case kYellow: case kWhite: return kBlack;
    default: return kWhite;
  }
}

}  // namespace

GlyphPlan glyphPlan(std::uint8_t byte) {
  const char32_t unicode = cp437::glyph(byte);
  GlyphPlan plan;
  const std::string_view spelling = cp437::asciiSpelling(byte);
  plan.standIn = spelling[0];
  plan.local = inLocale(unicode);
  if (plan.local.empty()) {
    plan.lineDrawing = lineDrawing(unicode);
    if (spelling.size() == 2) plan.spelling = spelling;
  }
  return plan;
}

SpelledFrame spelledOut(const Frame& picture, const std::array<std::string, 256>& spellings) {
  SpelledFrame spelled{picture, std::vector<int>(picture.cells.size())};
  const int width = picture.columns;
  std::vector<int> spares_from(static_cast<std::size_t>(width) + 1);
  for (int row = 0; row < picture.rows; ++row) {
    const auto in = [&](int column) -> const Cell& { return picture.at(row, column); };
    const auto in_run = [&](int column) { return column + 1 < width && in(column + 1).background == in(column).background; };
    // A blank can be given up where another blank follows it in its
    // background, or where its background ends: the text then runs up to
    // the next field, which stays in its place.
    const auto spare = [&](int column) {
      return in(column).character == ' ' && (!in_run(column) || in(column + 1).character == ' ');
    };
    // How many of them the rest of each cell's background run holds.
    spares_from[static_cast<std::size_t>(width)] = 0;
    for (int column = width - 1; column >= 0; --column) {
      const int after = in_run(column) ? spares_from[static_cast<std::size_t>(column) + 1] : 0;
      spares_from[static_cast<std::size_t>(column)] = after + (spare(column) ? 1 : 0);
    }
    int out = 0;
    int owed = 0;  // cells taken by spelt letters that blanks further on give back
    const auto put = [&](Cell cell, int source) {
      spelled.frame.at(row, out) = cell;
      spelled.sourceColumns[static_cast<std::size_t>(row * width + out)] = source;
      ++out;
    };
    for (int column = 0; column < width; ++column) {
      if (row == picture.cursorRow && column == picture.cursorColumn) spelled.frame.cursorColumn = out;
      const Cell& cell = in(column);
      if (owed > 0 && spare(column)) {
        --owed;
        continue;
      }
      const std::string& spelling = spellings[cell.character];
      if (!spelling.empty() && spares_from[static_cast<std::size_t>(column)] > owed) {
        ++owed;
        put({static_cast<std::uint8_t>(spelling[0]), cell.foreground, cell.background}, column);
        put({static_cast<std::uint8_t>(spelling[1]), cell.foreground, cell.background}, column);
        continue;
      }
      put(cell, column);
    }
  }
  return spelled;
}

Look lookOf(Palette palette, int foreground, int background) {
  Look look;
  look.bold = isBright(foreground);
  switch (palette) {
    case Palette::Sixteen:
      look.foreground = terminalColour(foreground);
      look.background = terminalColour(background);
      look.bold = false;
      break;
    case Palette::LinuxConsole:
      look.foreground = terminalColour(foreground) & 7;
      look.background = terminalColour(background) & 7;
      look.blink = isBright(background);
      break;
    case Palette::Eight:
      look.foreground = terminalColour(foreground) & 7;
      look.background = terminalColour(background) & 7;
      // Text that differs from its background stays readable.
      if (look.foreground == look.background && foreground != background) {
        look.foreground = contrastingColour(look.background);
      }
      break;
    case Palette::None:
      look.reverse = isLightBackground(background);
      break;
  }
  return look;
}

}  // namespace korax
