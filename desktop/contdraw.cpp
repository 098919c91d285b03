// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/contdraw.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/dos/cp437.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"

namespace korax {
namespace {

// Box-drawing characters of code page 437.
constexpr char kHorizontal = '\xC4', kDownJoint = '\xC2';
constexpr std::string_view kUpJoint = "\xC1";

// Logo: a unit of eleven characters written 174 times fills rows 1 to 23
// and 74 columns of row 24; each row starts three characters further into
// the unit than the one above.  Row 25 has a line of its own.
constexpr int kLogoUnits = 174;
constexpr std::string_view kLogoLetters = "KORAX";
constexpr std::string_view kLogoLastRow = "   KORAX      KORAX      KORAX      KORAX      KORAX      KORAX      KORAX";

constexpr std::string_view kBrickTitle = "T e l k o' s  K a l i d r o m";
constexpr std::string_view kRandomTitleLeft = "T e l k o' s", kRandomTitleRight = "K a l i d r o m";

// The random pattern, row by row, as UTF-8 for reading; turned into code
// page 437 on first use.
constexpr std::array<std::string_view, 25> kRandomRowsUtf8 = {
    "└├├┤┤┘└├┴┘┴┤┤└┴┘┤┌┴┬┘┐┴└┤├┴┬┴┬├┬└┌┘┤├├┴┴┘└├┘┬┐┌┴┌┬┤└└┘┴┘┐┤┴┬└┬┬┴┴┤├┘┘┬├┴┴┤┘┐├┤┤┬",
    "┬┐┤└├┘┴├├┤┘┌└┘┤├┤┐┴┴└├┌┘┬┌┴└┘┌┘┬┌┘┬┤┘┐└┘┴├┤┤├┌├├┤┴┴┤┌┤┴┬┐┘┐┬┘└┘┘├┴┘┴┌└┤┬┐└┘├└┘┌└",
    "┘├├└┤├┘┤┬├┬┘└┌┐┤┘┐└┐┌┘┴┬┌┬┬┴┤└┘┴┬┌┤┬├├┴┐┌├┴┴├┬┌┐└┐┐├┬┬┬┬├┴└┌┬┬┌┐┴└┌┬┴└┤└┬├┴┤└┘┤┘",
    "┘┤┴├┬├┤┐┤┌├┌└┬┐┐┬┐┴└┐┐┐┘┴┤├├└└├┤┌├┌└┴┬┤┌└┴┤┘┤└└┬┬┤┘┘┤┴┘┴┬┤┤┬┬┘┌┘┤├┴┘┤┌┐┬┘└└┐┬├┤┴",
    "┴├┘┴┘┤┘┌└┌┌└┬└┘┬┌└┘┌├└└┴└┘┘┬┬┤┌└┐├┬┬┴└┬├┐└┤┤┌┤┐┴┤┘┌┌├├┴┴└├┌└├├├┌┬┐┬┬┬┘┌┴├├└┐┴└┤┐",
    "└├└┐├└┤├└┴┘├┌┐┬┐┴┘┘┤├┌┤├┐┬└┬└┤├┬┤├┐┤┘┴┐└├┘┘┌┴┴┌┴┌└┘├┴┤┴┘┴┘┌┤┬┘├┬┴┬┬┤└├┘┌┘┘└┘├┤┌┌",
    "┬├├┴├├┌└└└┐└┐┌┐┬┤┘┐├┴└┐┌┐┌├┌┌┬┌┬┴┬┐└┐┴┌┤┘┴┤┘┌┐├└┴├└┬┌└┌┌┐┘┬├┤┤┴└┬┐└┴┬└└┌└├┌┌┬┌├└",
    "├┌┴├┤└┬├┐┤┤┌┌┐├┬├┴┤┤┬├┬┬┐┘┬├┴┴┤┐┐┌├┘┌┌┌┐┬┬┤└┌┬┴┌├└┬┤┴┬┘┘┘┴┬└┌┬┤┬└┤┬┴└┘┐┴└┬┤┤┬┌┌┐",
    "┌├┬┤┤┤┐┐┌┤┘┤└┐┘┘┘┴┤┐└┴┌├┤┘┴└┬┘┬┤┘└┤┴┬┤┬└┘┴┤┌└├┘┐├┐└┤┤┴┬┐└┴└┐┬┤┐└┘├└┤┬┬┴└┤┤┌┌┴└┐┬",
    "┤┬┌┴┬┴┬┬┤┬┤└└┘┐├┘┘┘┐┴┤┤┬└└└┤└┬┘┤└┘┤┤└┴┬┌┤┘┘┤┬├┐┴├┬┤┤┬┬┴┤┤┴┌┬┴┘┌├└┐┤└┬├┤┘└┴┘┌┌┘└┴",
    "└└┴┌┘├┬┬├┐┤├┬┬└┐┤┘┌┐└┌┌┬┴┬┤┬└┴├┘┌┬┴├┴└┌└├└┤├┤┌┤┬└└┘┴┘┤└┌┘┘┐┌└┐┴└├┴┴┴└┐├┌┐┐┘┤┘┘┤┐",
    "┤┘┐┤┴┘├┤┬┴└┐┴└┤┐┐┐┤┬┬┤└┤┴└├├┌┤┤┬┬┴├┴┤┬┤┤┴┴┌└┐┤┘┘└┐┤┐┐┘└├└┘┌├└┘┐├┤┴┬├┐┌┤├└├┐└├┤┌┤",
    "┌┘┤┴┌┴┬┴┐┬├┘┌┬┬└┴┐┴┘├└┘└┌┐┘├┐┘┘┴┬└┤┐├┴┴┘┬├┘┐└┘┐┴┴┴┴┴├└┤┐┴└├┤┐┐┴┬┘┐┬┤┬┴└┘┴┤┴┐└┴┤└",
    "┴├┬├┤┌┤├┤└┐└┐└┬┌┌┌└┬┌┤┴└┤┘┐┌┴┘┴┤┘┤└├├┌┐┤├└┬└┤┐┤└└┘┤┬└┴└├┘┴┤┬┘┘└┴┐┐┤┤┴┐┴┌┤┤└┴┤┬┐├",
    "└┤┘┌└┐┤┌┬┤┐┐┘┬└├┌┌┐├┴├┴┐┐┘├┬┌├┘┌┐┬┐┴┤┐├┬┤┘┬┌┴├┌┤┤└┐┴┤┴┴└┴├┌┐┤┬┤┐└┴┘┘├┴┤┌┤├┴┤├├┴├",
    "┌┴┘├┌┴┘┤┤┐┤├└┴┘┌┴├┬┘┤┐└├┌┬┴┘┐┬┐┴├├┬┌┌└├├├┌┌┬┐┤┐┴┴┐┴┴┤┤┬┴┐┬┬┴├├┌├┴┤┴┘┐├┘┴┌┴├┴┌┤┴┐",
    "┬└┬└┐└┤├┌┌┘┴┘┐┘┘┌└├┐┴┤┬┐┬┘┘┴└├┘┤└┐┘┴├┬┴└├┘├└┤└├┐┐┐┤└┘└├├├┐┌┌┐├┴├├┐┘┐┬└┬┴┤┐├┬└┌└├",
    "┤┤┴└┌┤┘┘┤┬┘└└┌┘└┌├┴┴┌┬┘└└┬┘┴└┤┘┬┌├┐┬┐┐┌┤┘├└┌┐├┤└┘┬┴├┴┘├┴┐┤└├├┤├┤┌├┐┘├┐├┘┐┐┬┘┬┘┐┌",
    "┘┴└├┐┬└├┴┌┐└┬┴┴┐┤└┴┌├┴┐┬├┐┘┬└├┴┤└└└┤└┘┘└┌┬┴┐├├├┌┘└┬┐┤┴┴┤┐┴┬┴┐┬┤├┴┴┤┴┤└└┴┘┌┴┘┬┴┌┤",
    "┴┴┤┌├┤┐├├┐┘┬┴└┐├┤┐┴┐└└└┐┬└┐└┤├┤├┌┤├├┘┌└┘┬┤┬┘┬└┘├┬┘┌└┬┴┴┬├┐┐┤┌┬┬└┘┐┬┬┐┘┬┐┤┐┘┬┤┴┌┘",
    "└┤├┐┐└┤┐┌┴┴┴┬┤┬┘┐┌┤├┴┤└┬┐├├┌┤┘├┌└┤└┌┐┐┐┤├├┬┘├┘├└┤┬├┐┐┐┌┬┐┌┴└├└┌┬┴┐├┬┘┐├┘┌┴┤┘└┘├┴",
    "┤└└┘┬┘┐┘┤┘┌┌├├┤├┴├┤└├┤┴└┤┬└┴┤┌┘┬┬┬├┌└┐└├├┐┌┴├┘┴├┬┤├┐└└┤├┐┴└┐┴┐┌┌├┴┴┘└└┤└┐┴┤┤┐┐┌┌",
    "┬┴┐┐┐┐┌┤└└┬├┤┤├┌└┘┐└└┬┐└┐┴└├├┬┘┬┤┬┘┴┌┬┴┐├┴┌┤┴┴┘┬┴┌┴┘┌├┌┘┌┤┴├┌┐├┌┬┬┘├┘┐┬┌┴└┴┐┐┴┐┐",
    "┴┴├┐┌┘┬┐├└┤┐└┴┴┬┘┐┘┤┬┤┌┌├├┬┴┌├└└├┴┘┌┌┐├┐┌├┬┬└┘┐└├┴┐┴┌└└┬┴├┴├┴┘┘┤└┐┌└┤┴┌┴┴┬┌┴┤┘├├",
    "┘└└└┌┬┐┬┌┬┤┬┐└┤┐┬┴┴├┐└┤└┤┘┌┤┐┬┌┴┘┴├┴└┬┘├┐└┐┘┘┌┌┤┐├├├┤┌└┬┴└┬┤├┬┘┴┴┌┬┌┤┤└┤┴┌┬┐┐┤┌┬",
};

const std::array<std::string, 25>& randomRows() {
  static const std::array<std::string, 25> rows = [] {
    std::array<std::string, 25> converted;
    for (std::size_t row = 0; row < converted.size(); ++row) converted[row] = cp437::fromUtf8(kRandomRowsUtf8[row]).value();
    return converted;
  }();
  return rows;
}

// 84 characters: a down joint at positions 7, 15, ..., 79, a line
// everywhere else.  Odd rows show its first 80 characters, even rows its
// last 80, so the joints shift by four columns from row to row.
std::string brickLine() {
  std::string line(84, kHorizontal);
  for (std::size_t position = 7; position <= 79; position += 8) line[position - 1] = kDownJoint;
  return line;
}

void drawLogoPattern(TextScreen& screen) {
  screen.clear();
  screen.setPages(1, 0);
  screen.setColor(8, 0);
  screen.clear();
  for (int unit = 0; unit < kLogoUnits; ++unit) {
    screen.print("   ");
    for (const char letter : kLogoLetters) screen.print(std::string(1, letter));
    screen.print("   ");
  }
  screen.locate(25, 1);
  screen.print(kLogoLastRow);
  screen.setPages(0, 0);
  screen.copyPage(1, 0);
}

// A row of bricks at `row`: its part of the brick line and the up joints
// where the bricks of the row above end.
void drawBrickRow(TextScreen& screen, int row, bool odd) {
  static const std::string line = brickLine();
  screen.locate(row, 1);
  screen.print(std::string_view(line).substr(odd ? 0 : 4, 80));
  for (int column = odd ? 3 : 7; column <= 79; column += 8) {
    screen.locate(row, column);
    screen.print(kUpJoint);
  }
}

// Drawn straight onto the page on view, in pairs of rows; a screen with an
// odd number of rows gets one more odd row at the bottom.
void drawBrickPattern(TextScreen& screen, int height) {
  screen.setColor(7, 0);
  screen.clear();
  screen.setColor(0, 4);
  for (int row = 1; row <= height - 1; row += 2) {
    drawBrickRow(screen, row, true);
    drawBrickRow(screen, row + 1, false);
  }
  if (height < 50) drawBrickRow(screen, height, true);
  screen.setColor(14);
  screen.locate(1, 27);
  screen.print(kBrickTitle, true);
}

// Always on a 25-row screen.  The rows fill the page completely, so the
// last two are written without a line end, or the page would scroll.
void drawRandomPattern(TextScreen& screen) {
  screen.setRows(25);
  screen.setPages(1, 0);
  screen.clear();
  screen.setColor(9, 1);
  const auto& rows = randomRows();
  for (std::size_t row = 0; row < 23; ++row) screen.print(rows[row], true);
  screen.print(rows[23]);
  screen.locate(25, 1);
  screen.print(rows[24]);
  screen.setColor(14);
  screen.locate(1, 25);
  screen.print(kRandomTitleLeft, true);
  screen.locate(1, 40);
  screen.print(kRandomTitleRight, true);
  screen.setPages(0, 0);
  screen.copyPage(1, 0);
}

}  // namespace

void DrawWallpaper(forms::Runtime& runtime, std::int16_t pattern) {
  TextScreen& screen = runtime.platform().screen;
  runtime.hideAllForms();
  runtime.doEvents();
  switch (pattern) {
    case kLogoPattern: drawLogoPattern(screen); break;
    case kBrickPattern: drawBrickPattern(screen, runtime.screenHeight()); break;
    case kRandomPattern: drawRandomPattern(screen); break;
    default: break;
  }
  runtime.setDesktopSetting(forms::desktop::DesktopPattern, 0);
  runtime.showAllForms();
  runtime.doEvents();
}

}  // namespace korax
