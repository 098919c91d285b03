#include "platform/terminal/terminal_tables.h"

#include <array>
#include <climits>
#include <cwchar>
#include <string_view>

#include "platform/dos/cp437.h"

namespace korax {
namespace {

// What a byte looks like where the terminal cannot show its glyph: the
// letter without its accent, the line drawing in plain ASCII, else a sign
// of about the same shape.
constexpr std::string_view kAsciiStandIns =
    " @@v*+^**oomfdd*><|!PS-|^v><L-^v"   // 00h-1Fh
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 20h-3Fh
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 40h-5Fh
    "`abcdefghijklmnopqrstuvwxyz{|}~^"   // 60h-7Fh
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 80h-9Fh
    "aiounNao?--%%!<>###|++++++|+++++"   // A0h-BFh
    "++++-++++++++=+++++++++++++#####"   // C0h-DFh
    "asGpSsutFOOd8fen=+><()/~o..vn2# ";  // E0h-FFh
static_assert(kAsciiStandIns.size() == 256);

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
  plan.standIn = kAsciiStandIns[byte];
  plan.local = inLocale(unicode);
  if (plan.local.empty()) plan.lineDrawing = lineDrawing(unicode);
  return plan;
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
