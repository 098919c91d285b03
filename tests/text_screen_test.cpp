// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/errors.h"
#include "tests/error_of.h"

namespace korax {
namespace {

// Checks how the text screen moves its cursor, wraps, scrolls, colours cells and keeps its pages
// apart. Each test drives a fresh TextScreen and reads the result back through cell(), the cursor
// or a rendered Frame. Cursor positions count from 1 but cells from 0, so text printed at
// locate(2, 7) is found in row 1 from column 6.
std::string rowText(const TextScreen& screen, int row, int page = 0) {
  std::string out;
  for (int column = 0; column < TextScreen::kColumns; ++column)
    out += static_cast<char>(screen.cell(page, row, column).character);
  return out;
}

TEST(TextScreen, WritesWithAndWithoutLineEnd) {
  TextScreen screen;
  screen.locate(2, 7);
  screen.print("KORAX");
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorColumn(), 12);
  screen.print("!", true);
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(rowText(screen, 1).substr(0, 13), "      KORAX! ");
}

// Filling column 80 leaves the wrap pending, and the line end uses it up. Were both to advance,
// 'b' would land in cell row 2.
TEST(TextScreen, FullRowFollowedByLineEndAdvancesOnce) {
  TextScreen screen;
  screen.print(std::string(80, 'a'), true);
  screen.print("b");
  EXPECT_EQ(screen.cell(0, 1, 0).character, 'b');
  EXPECT_EQ(screen.cursorRow(), 2);
}

TEST(TextScreen, WrapsAtColumn80) {
  TextScreen screen;
  screen.locate(1, 78);
  screen.print("12345");
  // Columns 78 to 80 take "123"; the other two characters go to the next row and leave the cursor
  // in column 3.
  EXPECT_EQ(rowText(screen, 0).substr(77), "123");
  EXPECT_EQ(rowText(screen, 1).substr(0, 2), "45");
  EXPECT_EQ(screen.cursorRow(), 2);
  EXPECT_EQ(screen.cursorColumn(), 3);
}

TEST(TextScreen, BottomRightCellDoesNotScrollUntilTheNextCharacter) {
  struct Case {
    const char* name;
    std::string after;  // what follows filling the bottom-right cell
    bool line_end;
    bool scrolled;
  };
  const Case cases[] = {
      {"nothing", "", false, false},
      {"next character", "x", false, true},
      {"line end", "", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen screen;
    screen.print("top");
    screen.locate(25, 1);
    screen.print(std::string(80, 'z'));
    screen.print(c.after, c.line_end);
    // One comparison serves both outcomes: "top" must still be in the first row exactly when no
    // scroll is expected.
    EXPECT_EQ(rowText(screen, 0).substr(0, 3) == "top", !c.scrolled);
    EXPECT_EQ(screen.cursorRow(), 25);
  }
}

TEST(TextScreen, ScrolledInRowTakesCurrentColours) {
  TextScreen screen;
  screen.locate(25, 1);
  screen.setColor(9, 1);
  // A line end on row 25 has no row below to go to, so the screen scrolls.
  screen.newLine();
  EXPECT_EQ(screen.cell(0, 24, 0).background, 1);
  EXPECT_EQ(screen.cell(0, 24, 79).foreground, 9);
}

TEST(TextScreen, TabFillsToAnAbsoluteColumn) {
  TextScreen screen;
  screen.setColor(7, 0);
  screen.locate(2, 7);
  screen.print("KORAX    Telko's  Kalidrom");
  // The 26 characters from column 7 leave the cursor in column 33, so 14 more columns are passed
  // to reach 47.
  screen.tab(47);
  EXPECT_EQ(screen.cursorColumn(), 47);
  EXPECT_EQ(screen.cursorRow(), 2);
  screen.tab(10);  // left of the cursor: next row
  EXPECT_EQ(screen.cursorRow(), 3);
  EXPECT_EQ(screen.cursorColumn(), 10);
}

TEST(TextScreen, PagesAreSeparateAndCopiedWhole) {
  TextScreen screen;
  screen.print("zero");
  // Output goes to page 1 while page 0 stays on display, so the first rendered frame still shows
  // "zero".
  screen.setPages(1, 0);
  screen.setColor(8, 0);
  screen.clear();
  screen.print("one");
  Frame frame;
  screen.renderInto(frame);
  EXPECT_EQ(frame.at(0, 0).character, 'z');
  screen.setPages(0, 0);
  // The source page comes first; colours are copied along with the characters.
  screen.copyPage(1, 0);
  screen.renderInto(frame);
  EXPECT_EQ(frame.at(0, 0).character, 'o');
  EXPECT_EQ(frame.at(0, 0).foreground, 8);
  EXPECT_THROW(screen.setPages(2, 0), DosError);
}

TEST(TextScreen, CellsOutsideThePagesAndTheScreenAreRefused) {
  TextScreen screen;
  const struct {
    int page, row, column;
  } outside[] = {{2, 0, 0}, {-1, 0, 0}, {0, 25, 0}, {0, -1, 0}, {0, 0, 80}, {0, 0, -1}, {1, 24, 80}};
  for (const auto& at : outside) {
    SCOPED_TRACE(testing::Message() << at.page << " " << at.row << " " << at.column);
    EXPECT_EQ(errorOf([&] { screen.cell(at.page, at.row, at.column); }), ErrorCode::IllegalFunctionCall);
  }
  EXPECT_EQ(errorOf([&] { screen.cell(1, 24, 79); }), std::nullopt);
  // The row limit follows the current height: row 49 is valid only after this call.
  screen.setRows(50);
  EXPECT_EQ(errorOf([&] { screen.cell(0, 49, 0); }), std::nullopt);
}

TEST(TextScreen, HeightsClearAllPages) {
  for (const int rows : {25, 43, 50}) {
    TextScreen screen;
    screen.print("x");
    screen.setRows(rows);
    EXPECT_EQ(screen.rows(), rows);
    EXPECT_EQ(screen.cell(0, 0, 0).character, ' ');
    // The last row and column must be accepted; an exception here would fail the test.
    screen.locate(rows, 80);
    EXPECT_THROW(screen.locate(rows + 1, 1), DosError);
  }
  TextScreen screen;
  EXPECT_THROW(screen.setRows(30), DosError);
}

}  // namespace
}  // namespace korax
