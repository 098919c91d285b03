// SPDX-License-Identifier: GPL-2.0-or-later
// Code page 437: the character set of the text screen, the files and the
// captions.  Text inside KORAX is always a std::string of code page 437 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korax::cp437 {

// The glyph a byte shows on the text screen: the standard table for 80h-FFh,
// the screen glyphs for 01h-1Fh and 7Fh, a blank for 00h.
char32_t glyph(std::uint8_t byte);

// The byte whose glyph is `code_point` (00h for U+0020 is not returned: blank
// is 20h); nullopt when code page 437 has no such glyph.
std::optional<std::uint8_t> fromUnicode(char32_t code_point);

// Host names and terminal text are UTF-8.  A byte string converts to UTF-8
// glyph by glyph; 00h-1Fh and 7Fh stay the control characters they are.
std::string toUtf8(std::string_view text);
// nullopt when the UTF-8 text is malformed or holds a character that code
// page 437 lacks (such a host name cannot be named in DOS).
std::optional<std::string> fromUtf8(std::string_view utf8);

// Upper case as DOS does it, umlauts included (ä -> Ä, ü -> Ü, ...).
std::uint8_t toUpper(std::uint8_t byte);
std::string toUpper(std::string_view text);

// Encodes one code point as UTF-8 (used for the terminal and for names).
std::string encodeUtf8(char32_t code_point);

// How a byte reads where only ASCII can be shown: the German letters spelt
// out as German writes them without the letters themselves (ä "ae", Ä "Ae",
// ß "ss"), other letters without their accents, line drawing in plain
// ASCII, else a printable sign of about the same shape.  One or two
// characters.
std::string_view asciiSpelling(std::uint8_t byte);
// Text spelt so, byte by byte; as in toUtf8, 00h-1Fh and 7Fh stay the
// control characters they are.
std::string toAscii(std::string_view text);

// Text for a terminal in the character set of the environment's locale
// (LC_ALL, LC_CTYPE, LANG, whatever the program's own locale): UTF-8 where
// that is UTF-8, else spelt in ASCII, which every other character set holds.
std::string forLocaleOfEnvironment(std::string_view text);

}  // namespace korax::cp437
