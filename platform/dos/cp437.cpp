// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/cp437.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstring>
#include <unordered_map>

namespace korax::cp437 {
namespace {

// Glyphs of 00h-1Fh as the text screen shows them, then 80h-FFh.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};

// Indexed by the byte less 80h, so 84h is entry 4, ä. Every entry lies below U+10000, so
// encodeUtf8 needs at most three bytes for one.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0'};

// Each byte's look in one ASCII character; the letters that German spells
// with two where it lacks them are spelt in asciiSpelling.
constexpr std::string_view kAsciiLooks =
    " @@v*+^**oomfdd*><|!PS-|^v><L-^v"   // 00h-1Fh
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 20h-3Fh
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 40h-5Fh
    "`abcdefghijklmnopqrstuvwxyz{|}~^"   // 60h-7Fh
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 80h-9Fh
    "aiounNao?--%%!<>###|++++++|+++++"   // A0h-BFh
    "++++-++++++++=+++++++++++++#####"   // C0h-DFh
    "asGpSsutFOOd8fen=+><()/~o..vn2# ";  // E0h-FFh
// asciiSpelling indexes this text with any byte from 00h to FFh, so a row that is one sign short
// or long must not compile.
static_assert(kAsciiLooks.size() == 256);

// Built from the same glyph tables that glyph reads, on the first call, and kept for the rest of
// the run. 00h is left out because its blank glyph would compete with 20h.
const std::unordered_map<char32_t, std::uint8_t>& reverseTable() {
  static const auto table = [] {
    std::unordered_map<char32_t, std::uint8_t> map;
    // Stops before 7Fh, whose glyph is the house added below and not an ASCII sign.
    for (int byte = 0x20; byte < 0x7F; ++byte) map[static_cast<char32_t>(byte)] = static_cast<std::uint8_t>(byte);
    for (int byte = 1; byte < 0x20; ++byte) map.emplace(kLowGlyphs[byte], static_cast<std::uint8_t>(byte));
    map.emplace(U'⌂', std::uint8_t{0x7F});
    for (int byte = 0x80; byte <= 0xFF; ++byte) map.emplace(kHighGlyphs[byte - 0x80], static_cast<std::uint8_t>(byte));
    return map;
  }();
  return table;
}

}  // namespace

// Between the tables, 20h to 7Eh, the byte value is already the code point.
char32_t glyph(std::uint8_t byte) {
  if (byte < 0x20) return kLowGlyphs[byte];
  if (byte == 0x7F) return U'⌂';
  if (byte >= 0x80) return kHighGlyphs[byte - 0x80];
  return byte;
}

// Control code points such as U+000A are not among the keys and give nullopt; a screen glyph such
// as ♥ gives its low byte, 03h.
std::optional<std::uint8_t> fromUnicode(char32_t code_point) {
  const auto& table = reverseTable();
  const auto found = table.find(code_point);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

// The lead byte's high bits tell the length, and each further byte carries six bits under the mark
// 80h. U+00E4 gives C3h (C0h | 3) and A4h (80h | 24h); U+2502 gives E2h 94h 82h.
std::string encodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string toUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<std::uint8_t>(ch);
    // Does not go through glyph, which would turn a line feed (0Ah) into ◙.
    out += byte < 0x80 ? std::string(1, ch) : encodeUtf8(kHighGlyphs[byte - 0x80]);
  }
  return out;
}

std::optional<std::string> fromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // A continuation byte (80h-BFh) in the lead position gets length 0 and is refused.
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // The length check comes before the loop below, which reads up to length - 1 bytes past the
    // lead.
    if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) return std::nullopt;
    // The mask keeps the payload bits of the lead: 1Fh for two bytes, 0Fh for three, 07h for four.
    // C3h A4h gives 3, then 3 << 6 | 24h = E4h, which is ä.
    char32_t code_point = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    const auto byte = fromUnicode(code_point);
    // Accepting ♥ as 03h would break the way back, since toUtf8 writes 03h as a control character.
    // ASCII spelt in two bytes, such as C1h 81h for A, is refused here too.
    if (!byte || *byte < 0x80) return std::nullopt;  // screen glyphs are no name characters
    out += static_cast<char>(*byte);
  }
  return out;
}

// Only letters with a capital in the code page change; à (85h) has none there and stays as it is.
std::uint8_t toUpper(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 'a' + 'A');
  switch (byte) {
    case 0x81: return 0x9A;  // ü
    case 0x82: return 0x90;  // é
    case 0x84: return 0x8E;  // ä
    case 0x86: return 0x8F;  // å
    case 0x87: return 0x80;  // ç
    case 0x91: return 0x92;  // æ
    case 0x94: return 0x99;  // ö
    case 0xA4: return 0xA5;  // ñ
    default: return byte;
  }
}

std::string toUpper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(toUpper(static_cast<std::uint8_t>(ch)));
  return out;
}

// The switch goes before the table, which holds just one letter for these bytes. The views point
// into constant text and stay valid for the whole run.
std::string_view asciiSpelling(std::uint8_t byte) {
  switch (byte) {
    case 0x84: return "ae";
    case 0x94: return "oe";
    case 0x81: return "ue";
    case 0x8E: return "Ae";
    case 0x99: return "Oe";
    case 0x9A: return "Ue";
    case 0xE1: return "ss";
    default: return kAsciiLooks.substr(byte, 1);
  }
}

// The result can be longer than the input: 81h alone becomes "ue".
std::string toAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte < 0x20 || byte == 0x7F) out += ch;
    else out += asciiSpelling(byte);
  }
  return out;
}

std::string forLocaleOfEnvironment(std::string_view text) {
  // Read once, apart from the program's own locale, which stays as it is.
  static const bool utf8 = [] {
    // The empty name takes the locale from the environment into an object of its own; setlocale is
    // not involved.
    const locale_t environment = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (environment == locale_t{}) return false;  // a locale the machine lacks counts as C
    // The codeset text belongs to the locale object, so it is compared before freelocale.
    const bool is_utf8 = std::strcmp(nl_langinfo_l(CODESET, environment), "UTF-8") == 0;
    freelocale(environment);
    return is_utf8;
  }();
  return utf8 ? toUtf8(text) : toAscii(text);
}

}  // namespace korax::cp437
