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

}  // namespace korax::cp437
