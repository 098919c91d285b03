// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/screen_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace korax {
namespace {

// Words of a made-up terminal that read plainly in the expected bytes:
// "<1,17>" moves to row 1, column 17, "<17>" to column 17 of the row, "<f1>"
// and "<b7>" set the colours, "<0>" switches all attributes off.
TerminalWords readableWords() {
  // The "<+n>" form of moveRight stands in none of the expected strings below, so a writer that
  // chose it over a column move would fail the cases that compare whole updates.
  TerminalWords words;
  words.moveTo = [](int row, int column) { return "<" + std::to_string(row) + "," + std::to_string(column) + ">"; };
  words.moveToColumn = [](int column) { return "<" + std::to_string(column) + ">"; };
  words.moveRight = [](int count) { return "<+" + std::to_string(count) + ">"; };
  words.foreground = [](int colour) { return "<f" + std::to_string(colour) + ">"; };
  words.background = [](int colour) { return "<b" + std::to_string(colour) + ">"; };
  words.plain = "<0>";
  words.bold = "<B>";
  words.blink = "<K>";
  words.reverse = "<R>";
  words.lineDrawingOn = "<(>";
  words.lineDrawingOff = "<)>";
  words.showCursor = "<S>";
  words.hideCursor = "<H>";
  words.clear = "<C>";
  return words;
}

constexpr std::uint8_t kHorizontalLine = 0xC4;

// Every byte as itself, the horizontal line in the line drawing set.
std::array<GlyphBytes, 256> readableGlyphs() {
  std::array<GlyphBytes, 256> glyphs;
  // The count-and-character constructor makes a string of exactly one byte even for byte 0, which
  // a C string would lose.
  for (int byte = 0; byte < 256; ++byte) glyphs[static_cast<std::size_t>(byte)] = {std::string(1, static_cast<char>(byte)), false};
  // This must follow the loop, which would otherwise overwrite it. In the line drawing set of
  // VT100-like terminals the letter q shows as a horizontal line.
  glyphs[kHorizontalLine] = {"q", true};
  return glyphs;
}

constexpr int kClockRow = 1;
// The eight characters of the time fill columns 10 to 17, so its last digit is the cell that
// "<1,17>" addresses.
constexpr int kClockColumn = 10;

// Nothing is clipped or wrapped here: the text must fit in the row from the given column on.
void writeText(Frame& frame, int row, int column, const std::string& text, std::uint8_t foreground, std::uint8_t background) {
  for (const char character : text) {
    frame.at(row, column++) = Cell{static_cast<std::uint8_t>(character), foreground, background};
  }
}

// A small desktop: light grey on blue, with a clock in red on light grey.
Frame desktop() {
  Frame frame;
  frame.rows = 5;
  frame.columns = 20;
  // The cell count must be rows times columns, 5 * 20 = 100.
  frame.cells.assign(100, Cell{' ', 7, 1});
  writeText(frame, kClockRow, kClockColumn, "12:34:56", 4, 7);
  return frame;
}

// The colours are those desktop() uses, so a digit that stays the same leaves its cell equal and
// only the differing ones count as changes.
void setClock(Frame& frame, const std::string& time) { writeText(frame, kClockRow, kClockColumn, time, 4, 7); }

struct UpdateCase {
  const char* what;
  std::vector<std::function<void(Frame&)>> changes;  // one update each, after the desktop is shown
  // Colours appear here in the terminal's numbering, not the cell's: red is 4 in a cell but
  // "<f1>", blue is 1 but "<b4>".
  std::string expected;                              // the bytes of the last update
  // With eight colours a bright foreground is its dark partner plus bold: 14 is 6 + 8, sent as
  // "<B><f3>".
  Palette palette = Palette::Sixteen;
  bool scrollsAtCorner = false;  // the terminal moves on once its last column is written
};

TEST(ScreenWriter, SendsOnlyWhatChanged) {
  const std::vector<UpdateCase> cases = {
      {"nothing changed", {[](Frame&) {}}, ""},
      {"a clock tick: the digit in its colours", {[](Frame& f) { setClock(f, "12:34:57"); }}, "<1,17><f1><b7>7"},
      {"the next tick: the digit alone, reached within the row",
       {[](Frame& f) { setClock(f, "12:34:57"); }, [](Frame& f) { setClock(f, "12:34:58"); }},
       "<17>8"},
      {"a new minute: the colon between is written again, not moved over",
       {[](Frame& f) { setClock(f, "12:35:00"); }},
       "<1,14><f1><b7>5:00"},
      {"two cells far apart in a row: moved over, the row not written again",
       {[](Frame& f) {
         // No colour words are expected, because the first drawing ended on a cell with these same
         // colours, 7 on 1.
         f.at(3, 0).character = 'x';
         f.at(3, 15).character = 'y';
       }},
       "<3,0>x<15>y"},
      {"a new background alone: the foreground is not sent again",
       {[](Frame& f) { f.at(2, 2).background = 2; }},
       "<2,2><b2> "},
      {"line drawing switched on for a line and off for a letter after it",
       {[](Frame& f) {
         f.at(4, 5).character = kHorizontalLine;
         // The set has to be switched back before this letter, or the terminal would draw it as a
         // graphic.
         f.at(4, 6).character = 'a';
       }},
       "<4,5><(>q<)>a"},
      {"a shown cursor goes back to its place after the change",
       {[](Frame& f) {
         setClock(f, "12:34:57");
         f.cursorVisible = true;
         f.cursorRow = 2;
         f.cursorColumn = 3;
       }},
       "<1,17><f1><b7>7<2,3><S>"},
      {"a cursor hidden again is not moved",
       {[](Frame& f) {
          // This update only shows and places the cursor. It leaves the terminal in row 2, so the
          // next one needs the full move "<1,17>".
          f.cursorVisible = true;
          f.cursorRow = 2;
        },
        [](Frame& f) {
          f.cursorVisible = false;
          setClock(f, "12:34:57");
        }},
       "<1,17><f1><b7>7<H>"},
      {"eight colours: bold added for a bright letter",
       {[](Frame& f) { f.at(3, 3) = Cell{'x', 14, 1}; }},
       "<3,3><B><f3>x",
       Palette::Eight},
      {"eight colours: bold taken away switches everything off, colours and the character set again",
       {[](Frame& f) { f.at(3, 3) = Cell{'x', 14, 1}; }, [](Frame& f) { f.at(3, 3) = Cell{'y', 7, 1}; }},
       "<3><0><f7><b4><)>y",
       Palette::Eight},
      {"a terminal that scrolls at the last cell: the bottom-right cell is left out",
       {[](Frame& f) {
         // The first drawing stopped in this bottom row, so a column move is enough to reach the
         // cell.
         f.at(4, 18).character = 'x';
         f.at(4, 19).character = 'y';
       }},
       "<18>x",
       Palette::Sixteen,
       true},
      {"a terminal that scrolls at the last cell: the last column of the other rows is written",
       {[](Frame& f) { f.at(3, 19).character = 'x'; }},
       "<3,19>x",
       Palette::Sixteen,
       true},
  };
  for (const UpdateCase& test : cases) {
    SCOPED_TRACE(test.what);
    TerminalWords words = readableWords();
    words.scrollsAtCorner = test.scrollsAtCorner;
    // Each case gets its own writer, since a writer carries the shown picture, colours and cursor
    // position from one update to the next.
    ScreenWriter writer(words, test.palette, readableGlyphs());
    Frame frame = desktop();
    // The result is dropped on purpose: this draws the whole desktop, so that later updates hold
    // differences only.
    writer.update(frame);
    std::string last;
    for (const auto& change : test.changes) {
      change(frame);
      // The same frame is changed in place, so changes add up across updates, and only the bytes
      // of the last one are kept.
      last = writer.update(frame);
    }
    EXPECT_EQ(last, test.expected);
  }
}

TEST(ScreenWriter, DrawsWholeWhenWhatTheTerminalShowsIsUnknown) {
  ScreenWriter writer(readableWords(), Palette::Sixteen, readableGlyphs());
  const Frame frame = desktop();
  const std::string first = writer.update(frame);
  // Cleared in light grey on black, then every cell, row by row.
  EXPECT_EQ(first.substr(0, 14), "<0><f7><b0><C>");
  // After the clear only the background changes, as the foreground is already 7. Row 0 is 20
  // blanks, and row 1 starts with a move of its own instead of relying on the terminal to wrap.
  EXPECT_NE(first.find("<C><b4><)>                    <1,0>"), std::string::npos) << first;

  // Without this call the same frame again would give an empty update, as in the case where
  // nothing changed.
  writer.forget();  // another program had the terminal
  EXPECT_EQ(writer.update(frame), first);

  Frame smaller = frame;
  smaller.rows = 4;
  // The cells shrink along with the rows, 4 * 20 = 80. Those left are unchanged, so only the new
  // size can cause the clear.
  smaller.cells.resize(80);
  EXPECT_NE(writer.update(smaller).find("<C>"), std::string::npos) << "a new size is drawn whole";

  // A terminal that would scroll at the bottom-right cell: the whole
  // picture ends with the cell before it.
  TerminalWords scrolling = readableWords();
  scrolling.scrollsAtCorner = true;
  ScreenWriter corner_writer(scrolling, Palette::Sixteen, readableGlyphs());
  const std::string whole = corner_writer.update(frame);
  // Nineteen blanks, columns 0 to 18, leave out column 19 of the last row.
  const std::string last_row = "<4,0>" + std::string(19, ' ') + "<H>";
  // The sizes are unsigned, so a shorter output would make the subtraction below wrap around; the
  // assertion ends the test first.
  ASSERT_GE(whole.size(), last_row.size());
  EXPECT_EQ(whole.substr(whole.size() - last_row.size()), last_row) << whole;
}

}  // namespace
}  // namespace korax
