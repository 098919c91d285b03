// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_capabilities.h"

#include <string_view>

// Without the function-like macros (move, clear, timeout, ...), which would
// clash with the standard library.
#define NCURSES_NOMACROS
#include <curses.h>

namespace korax {
namespace {

// tigetstr gives a null pointer for a missing capability and -1 for a name
// that is no string capability.
bool isPresent(const char* capability) { return capability != nullptr && capability != reinterpret_cast<const char*>(-1); }

// The bytes of a capability without its padding ("$<5>"): a terminal
// emulator needs no delays.
std::string expanded(const char* capability) {
  // Each round copies the text before a padding mark and drops the mark itself: "ab$<5>cd" yields
  // "ab", then "cd" is left, which holds no mark and is added whole. A "$<" that no '>' closes
  // counts as ordinary text and is kept.
  std::string bytes;
  if (!isPresent(capability)) return bytes;
  for (std::string_view rest = capability; !rest.empty();) {
    const std::size_t padding = rest.find("$<");
    const std::size_t padding_end = padding == std::string_view::npos ? padding : rest.find('>', padding);
    if (padding_end == std::string_view::npos) {
      bytes += rest;
      break;
    }
    bytes += rest.substr(0, padding);
    rest.remove_prefix(padding_end + 1);
  }
  return bytes;
}

}  // namespace

bool hasCapability(const char* name) { return isPresent(tigetstr(name)); }

std::string capability(const char* name) { return expanded(tigetstr(name)); }

std::string withNumber(const char* name, int number) {
  const char* pattern = tigetstr(name);
  // The check has to come before tiparm, which would otherwise read a null or -1 pointer as its
  // pattern. expanded copies the result at once, since tiparm hands back a buffer of its own that
  // a later call overwrites.
  return isPresent(pattern) ? expanded(tiparm(pattern, number)) : std::string();
}

std::string cursorTo(int row, int column) { return expanded(tiparm(tigetstr("cup"), row, column)); }

TerminalWords terminalWords(bool colours) {
  TerminalWords words;
  words.moveTo = cursorTo;
  // These functions, like cursorTo, look their capability up anew at each call, so the description
  // must stay loaded for as long as the words are in use. The plain strings below are copies and
  // do not depend on it.
  if (hasCapability("hpa")) words.moveToColumn = [](int column) { return withNumber("hpa", column); };
  if (hasCapability("cuf")) words.moveRight = [](int count) { return withNumber("cuf", count); };
  if (colours) {
    words.foreground = [](int colour) { return withNumber("setaf", colour); };
    words.background = [](int colour) { return withNumber("setab", colour); };
  }
  words.plain = capability("sgr0");
  words.bold = capability("bold");
  words.blink = capability("blink");
  words.reverse = capability("rev");
  words.lineDrawingOn = capability("smacs");
  words.lineDrawingOff = capability("rmacs");
  words.showCursor = capability("cnorm");
  words.hideCursor = capability("civis");
  words.clear = capability("clear");
  // tigetflag gives -1 for a name that is no flag and 0 for one that is absent, hence the
  // comparisons. With "am" alone, a character in the last cell wraps and scrolls the screen;
  // "xenl" puts the wrap off until the next character.
  words.scrollsAtCorner = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  return words;
}

std::string lookSequence(Palette palette, const Look& look) {
  // The reset goes first: it switches off whatever was on before, and placed later it would undo
  // the attributes and colours added below.
  std::string bytes = capability("sgr0");
  if (look.bold) bytes += capability("bold");
  if (look.blink) bytes += capability("blink");
  if (look.reverse) bytes += capability("rev");
  if (palette != Palette::None) bytes += withNumber("setaf", look.foreground) + withNumber("setab", look.background);
  return bytes;
}

}  // namespace korax
