// SPDX-License-Identifier: GPL-2.0-or-later
// The glyphs of code page 437 against the standard mapping (80h-FFh) and the
// glyphs the PC text screen shows for the control bytes 01h-1Fh and 7Fh.
#include "platform/dos/cp437.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace korax {
namespace {

// Indexed by the byte itself, so the order of the entries is the mapping: entry 1Bh is 0x2190, the
// left arrow. Entry 00h holds 0x0020, the value that 20h has too, so this blank cannot lead back
// to 00h.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h-07h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h-0Fh
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h-17h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h-1Fh
};
constexpr char32_t kHouse = 0x2302;  // 7Fh

// The index is the byte minus 80h: byte E1h is entry 61h, 0x00DF. The last entry gives FFh the
// no-break space 0x00A0, which differs from 0x0020, so this second blank still leads back to its
// own byte.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Takes 0 to 255; a negative value would pass the first test and index far outside the table. 7Fh
// needs its own test ahead of the last line, which would return it unchanged as if it were a
// printable character.
char32_t standardGlyph(int byte) {
  if (byte < 0x20) return kControlGlyphs[static_cast<std::size_t>(byte)];
  if (byte == 0x7F) return kHouse;
  if (byte >= 0x80) return kHighGlyphs[static_cast<std::size_t>(byte - 0x80)];
  return static_cast<char32_t>(byte);  // ASCII
}

TEST(Cp437Glyph, EveryByteShowsItsStandardGlyph) {
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(static_cast<std::uint32_t>(cp437::glyph(static_cast<std::uint8_t>(byte))),
              static_cast<std::uint32_t>(standardGlyph(byte)))
        << "byte " << std::hex << byte;
  }
}

TEST(Cp437Glyph, EveryGlyphNamesItsByteAgain) {
  // 00h shows as a blank, which is 20h.
  for (int byte = 1; byte < 256; ++byte) {
    EXPECT_EQ(cp437::fromUnicode(standardGlyph(byte)), std::optional<std::uint8_t>(static_cast<std::uint8_t>(byte)))
        << "byte " << std::hex << byte;
  }
  EXPECT_EQ(cp437::fromUnicode(U' '), std::optional<std::uint8_t>(0x20));
}

TEST(Cp437Glyph, CharactersOutsideTheCodePageHaveNoByte) {
  // Near relatives are refused, not replaced: ö and ÿ are in the table, ő and Ÿ are not. The emoji
  // lies above FFFFh, so a lookup that cut the code point to 16 bits would be wrong here.
  for (const char32_t code_point : {U'€', U'ő', U'Ÿ', U'™', U'😀', U'╿'}) {
    EXPECT_EQ(cp437::fromUnicode(code_point), std::nullopt) << std::hex << static_cast<std::uint32_t>(code_point);
  }
}

TEST(Cp437Glyph, HighBytesConvertToUtf8AndBack) {
  for (int byte = 0x80; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const std::string utf8 = cp437::toUtf8(text);
    // The expected text comes from encodeUtf8, which EncodesUtf8OfEveryLength checks against
    // literal bytes.
    EXPECT_EQ(utf8, cp437::encodeUtf8(kHighGlyphs[static_cast<std::size_t>(byte - 0x80)])) << "byte " << std::hex << byte;
    EXPECT_EQ(cp437::fromUtf8(utf8), std::optional<std::string>(text)) << "byte " << std::hex << byte;
  }
}

TEST(Cp437Glyph, ControlBytesStayControlCharactersInUtf8) {
  // Here toUtf8 differs from glyph: 1Bh stays the escape character and does not become the arrow
  // 0x2190.
  EXPECT_EQ(cp437::toUtf8("a\x01\x0F\x1B\x7F"), "a\x01\x0F\x1B\x7F");
}

struct Utf8Case {
  char32_t codePoint;
  const char* bytes;
};

TEST(Cp437Glyph, EncodesUtf8OfEveryLength) {
  // One code point for each length from one to four bytes. 0x00FC, for example, splits into the
  // bits 00011 and 111100, giving C3h and BCh.
  for (const Utf8Case& c : {Utf8Case{U'A', "A"}, Utf8Case{0x00FC, "\xC3\xBC"}, Utf8Case{0x2550, "\xE2\x95\x90"},
                            Utf8Case{0x1F600, "\xF0\x9F\x98\x80"}}) {
    EXPECT_EQ(cp437::encodeUtf8(c.codePoint), c.bytes) << std::hex << static_cast<std::uint32_t>(c.codePoint);
  }
}

TEST(Cp437Glyph, Utf8ThatCannotBeNamedInDosIsRefused) {
  // One bad character refuses the whole string, even after valid text. The last entry is 0x263A,
  // which fromUnicode does map to 01h, so fromUtf8 is the stricter of the two.
  for (const char* utf8 : {
           "\xC3",              // cut short
           "\xC3\x28",          // no continuation byte
           "\x80",              // a continuation byte first
           "Preis in \xE2\x82\xAC",  // the euro sign is missing in code page 437
           "\xE2\x98\xBA",      // the face of 01h is a screen glyph, no name character
       }) {
    EXPECT_EQ(cp437::fromUtf8(utf8), std::nullopt) << utf8;
  }
}

}  // namespace
}  // namespace korax
