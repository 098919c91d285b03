// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_tables.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/dos/cp437.h"
#include "platform/terminal/input_decoder.h"

namespace korax {
namespace {

// Sets the character type of the locale for the lifetime of the object.
class ScopedCharacterType {
 public:
  // Called with a null name, setlocale only reports the current setting. The answer is copied into
  // a string because a later setlocale call may overwrite the buffer it points to, and the
  // destructor needs the old name.
  explicit ScopedCharacterType(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
    // A null result means the system lacks that locale. The setting is then left as it was, so a
    // test that depends on the new one has to ask available() first.
    available_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  // The locale belongs to the whole process, so without this step the next test would run under
  // this one's setting.
  ~ScopedCharacterType() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  ScopedCharacterType(const ScopedCharacterType&) = delete;
  ScopedCharacterType& operator=(const ScopedCharacterType&) = delete;
  bool available() const { return available_; }

 private:
  std::string saved_;
  bool available_ = false;
};

TEST(GlyphPlan, EveryByteShowsAsItsOwnGlyphInUtf8) {
  const ScopedCharacterType utf8("C.UTF-8");
  // Without this stop, a system lacking the locale would report a failure for nearly every byte
  // below instead of one clear cause.
  ASSERT_TRUE(utf8.available());
  for (int byte = 0; byte < 256; ++byte) {
    const auto code = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(glyphPlan(code).local, cp437::encodeUtf8(cp437::glyph(code))) << "byte " << byte;
    EXPECT_EQ(glyphPlan(code).spelling, "") << "byte " << byte;
  }
}

TEST(GlyphPlan, WithoutUtf8LineDrawingOrAPlainStandIn) {
  const ScopedCharacterType plain("C");
  struct Case {
    // An empty `local` means the locale has no character for the byte, and 0 in `lineDrawing`
    // means the terminal's line-drawing set has none either. `standIn` is the plain character that
    // is left for one cell.
    std::uint8_t byte;
    std::string local;
    char lineDrawing;
    char standIn;
    std::string spelling = "";
  };
  const Case cases[] = {
      {'A', "A", 0, 'A'},       {' ', " ", 0, ' '},
      {0xC9, "", 'l', '+'},     {0xBB, "", 'k', '+'},  {0xC8, "", 'm', '+'},  {0xBC, "", 'j', '+'},
      {0xCD, "", 'q', '='},     {0xBA, "", 'x', '|'},  {0xC4, "", 'q', '-'},  {0xB3, "", 'x', '|'},
      {0xC5, "", 'n', '+'},     {0xB0, "", 'a', '#'},  {0xDB, "", '0', '#'},  {0xFE, "", '0', '#'},
      {0x18, "", '-', '^'},     {0x19, "", '.', 'v'},  {0x10, "", '+', '>'},  {0x11, "", ',', '<'},
      {0xF8, "", 'f', 'o'},     {0xF1, "", 'g', '+'},  {0x9C, "", '}', 'L'},
      {0x81, "", 0, 'u', "ue"}, {0x8E, "", 0, 'A', "Ae"}, {0xE1, "", 0, 's', "ss"}, {0x82, "", 0, 'e'},
      {0x84, "", 0, 'a', "ae"}, {0x94, "", 0, 'o', "oe"}, {0x99, "", 0, 'O', "Oe"}, {0x9A, "", 0, 'U', "Ue"},
      {0x00, " ", 0, ' '},      {0xFF, "", 0, ' '},
  };
  for (const Case& c : cases) {
    const GlyphPlan plan = glyphPlan(c.byte);
    // The byte is widened to int for the message, as a uint8_t would be streamed as a character.
    EXPECT_EQ(plan.local, c.local) << "byte " << int{c.byte};
    EXPECT_EQ(plan.lineDrawing, c.lineDrawing) << "byte " << int{c.byte};
    EXPECT_EQ(plan.standIn, c.standIn) << "byte " << int{c.byte};
    EXPECT_EQ(plan.spelling, c.spelling) << "byte " << int{c.byte};
  }
  // Whatever the terminal, every byte has something printable for one cell.
  for (int byte = 0; byte < 256; ++byte) {
    const GlyphPlan plan = glyphPlan(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(plan.standIn >= 0x20 && plan.standIn < 0x7F) << "byte " << byte;
    EXPECT_TRUE(plan.local.empty() || plan.local.size() == 1) << "byte " << byte;
  }
}

// One row: its characters and each cell's background (a digit).
Frame rowOf(const std::string& text, const std::string& backgrounds, int cursor_column = 0) {
  // One byte of text is one cell, so `backgrounds` needs a digit for each byte of `text`.
  Frame frame;
  frame.rows = 1;
  frame.columns = static_cast<int>(text.size());
  frame.cells.resize(text.size());
  for (std::size_t column = 0; column < text.size(); ++column) {
    frame.cells[column].character = static_cast<std::uint8_t>(text[column]);
    // The digit becomes its number: '7' gives background 7. A change of background is what marks
    // the edge of a field in these cases.
    frame.cells[column].background = static_cast<std::uint8_t>(backgrounds[column] - '0');
  }
  frame.cursorColumn = cursor_column;
  return frame;
}

TEST(SpelledOut, GermanLettersTakeABlankTheirFieldCanSpare) {
  // Must come before the spellings are gathered: under a UTF-8 locale they would all be empty and
  // nothing would be spelt out.
  const ScopedCharacterType plain("C");
  std::array<std::string, 256> spellings;
  for (int byte = 0; byte < 256; ++byte) spellings[static_cast<std::size_t>(byte)] = glyphPlan(static_cast<std::uint8_t>(byte)).spelling;
  // The row keeps its width. In the first case 94h becomes "oe", "schen" moves one cell right and
  // one of the two blanks goes, so '|' stays in column 9. The cursor follows its character: it
  // stood on the 'c' in column 3 and ends in column 4. Literals are split after some hex escapes
  // because a following letter such as 'f' would be read as another hex digit.
  const struct {
    const char* name;
    std::string text, backgrounds;
    std::string shown, shownBackgrounds;
    int cursorFrom = 0, cursorTo = 0;
  } cases[] = {
      {"one blank of two goes, the rest stays", "l\x94schen  |ab", "000000000000", "loeschen |ab", "000000000000", 3, 4},
      {"the last blank of a field goes: the next field stays", "f\x81r: FIELD  ", "000007777777", "fuer:FIELD  ",
       "000007777777", 7, 7},
      {"a field without a blank to spare keeps the stand-in", "Pr\x81" "fungXXXXX", "000000077777", "Pr\x81" "fungXXXXX",
       "000000077777"},
      {"each letter its own blank", "S\x81\xE1     abcd", "000000000000", "Suess   abcd", "000000000000", 2, 3},
      {"room for one of two letters: the first is spelt", "\x84\x94 abcdefghi", "000777777777", "ae\x94" "abcdefghi",
       "000777777777", 1, 2},
      {"blanks of another field are not given up", "\x84" "bc   ", "000777", "\x84" "bc   ", "000777"},
      {"capitals", "\x8E\x99\x9A    ", "0000000", "AeOeUe ", "0000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SpelledFrame spelled = spelledOut(rowOf(c.text, c.backgrounds, c.cursorFrom), spellings);
    std::string shown, backgrounds;
    for (const Cell& cell : spelled.frame.cells) {
      shown += static_cast<char>(cell.character);
      backgrounds += static_cast<char>('0' + cell.background);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(backgrounds, c.shownBackgrounds);
    EXPECT_EQ(spelled.frame.cursorColumn, c.cursorTo);
    // Each cell shown names the cell of the picture it shows, for the mouse.
    for (std::size_t column = 0; column < shown.size(); ++column) {
      // Maps a shown column back to the picture, so a click on either half of a spelling finds its
      // letter. In "fuer:FIELD" the 'u' and the 'e' can only pass by naming column 1, which holds
      // 81h.
      const auto source = static_cast<std::size_t>(spelled.sourceColumns[column]);
      const auto byte = static_cast<std::uint8_t>(c.text[source]);
      // A cell either shows its source unchanged, as a letter left unspelt does, or one character
      // of the source's spelling.
      EXPECT_TRUE(shown[column] == c.text[source] || spellings[byte].find(shown[column]) != std::string::npos)
          << "column " << column << " from " << source;
    }
  }
}

TEST(LookOf, PcColoursOnTerminalsWithSixteenEightAndNoColours) {
  // PC colours: 0 black, 1 blue, 6 brown, 7 light grey, 8 dark grey, 9 light blue, 14 yellow, 15 white.
  struct Case {
    Palette palette;
    int foreground;
    int background;
    // The values stand in the order foreground, background, bold, blink, reverse; those left out
    // are false or 0.
    Look look;
  };
  // With eight colours a bright colour loses its brightness, so different PC colours can fall
  // together. 9 on 1 would be blue on blue and becomes bold white; 14 on 6 would be yellow on
  // yellow and becomes bold black. 1 on 1 was already one colour and is kept.
  const Case cases[] = {
      {Palette::Sixteen, 7, 0, {kWhite, kBlack}},
      {Palette::Sixteen, 1, 4, {kBlue, kRed}},
      {Palette::Sixteen, 14, 1, {kYellow + 8, kBlue}},
      {Palette::Sixteen, 15, 9, {kWhite + 8, kBlue + 8}},
      {Palette::Sixteen, 0, 3, {kBlack, kCyan}},
      // The console shows bold text and blinking backgrounds bright.
      {Palette::LinuxConsole, 15, 9, {kWhite, kBlue, true, true}},
      {Palette::LinuxConsole, 6, 0, {kYellow, kBlack}},
      {Palette::LinuxConsole, 8, 7, {kBlack, kWhite, true}},
      // Eight colours: bright text bold; text that would vanish in its background turns readable.
      {Palette::Eight, 14, 1, {kYellow, kBlue, true}},
      {Palette::Eight, 8, 0, {kWhite, kBlack, true}},
      {Palette::Eight, 9, 1, {kWhite, kBlue, true}},
      {Palette::Eight, 14, 6, {kBlack, kYellow, true}},
      {Palette::Eight, 1, 1, {kBlue, kBlue}},  // the same colour stays invisible, as meant
      {Palette::Eight, 0, 15, {kBlack, kWhite}},
      // No colours: light backgrounds reversed, bright text bold.
      {Palette::None, 0, 7, {0, 0, false, false, true}},
      {Palette::None, 15, 1, {0, 0, true, false, false}},
      {Palette::None, 7, 0, {}},
      {Palette::None, 1, 14, {0, 0, false, false, true}},
  };
  for (const Case& c : cases) {
    const Look look = lookOf(c.palette, c.foreground, c.background);
    EXPECT_EQ(look, c.look) << "palette " << static_cast<int>(c.palette) << ", " << c.foreground << " on "
                            << c.background << ": " << look.foreground << " on " << look.background << " bold "
                            << look.bold << " blink " << look.blink << " reverse " << look.reverse;
  }
}

TEST(InputCharset, FollowsTheLocale) {
  {
    // The inner block ends this setting before the "C" locale is set, so the two halves of the
    // test do not mix.
    const ScopedCharacterType utf8("C.UTF-8");
    EXPECT_TRUE(InputCharset::ofLocale().utf8);
  }
  const ScopedCharacterType plain("C");
  const InputCharset charset = InputCharset::ofLocale();
  EXPECT_FALSE(charset.utf8);
  // Plain ASCII has no characters above 7Fh that code page 437 shares.
  for (const char32_t unicode : charset.upperHalf) EXPECT_FALSE(unicode >= 0xA0 && unicode <= 0xFF);
}

}  // namespace
}  // namespace korax
