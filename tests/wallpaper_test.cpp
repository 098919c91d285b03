// SPDX-License-Identifier: GPL-2.0-or-later
// The three wallpapers against their pictures (tests/golden), on the
// screen heights they are drawn on, and how drawing leaves the forms, the
// text pages and the desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/contdraw.h"
#include "tests/forms_fixture.h"
#include "tests/golden_screen.h"

namespace korax {
namespace {

class WallpaperTest : public forms::FormsFixture {
 protected:
  // Something on both pages, so that a pattern that leaves a cell alone
  // shows up.
  void scribble() {
    TextScreen& screen = platform.screen;
    for (const int page : {1, 0}) {
      screen.setPages(page, 0);
      screen.setColor(2, 5);
      screen.clear();
      screen.print("scribble on page " + std::to_string(page));
    }
  }
};

TEST_F(WallpaperTest, EachPatternShowsItsPicture) {
  const struct {
    const char* name;
    int rows_before;
    std::vector<std::int16_t> patterns;  // drawn in this order
    const char* golden;
  } cases[] = {
      {"Logo", 25, {kLogoPattern}, "wallpaper-logo-25.txt"},
      {"bricks, 25 rows: the last row an odd one", 25, {kBrickPattern}, "wallpaper-brick-25.txt"},
      {"bricks, 43 rows: pairs, then an odd row", 43, {kBrickPattern}, "wallpaper-brick-43.txt"},
      {"bricks, 50 rows: pairs only", 50, {kBrickPattern}, "wallpaper-brick-50.txt"},
      {"random", 25, {kRandomPattern}, "wallpaper-random-25.txt"},
      {"random sets 25 rows first", 43, {kRandomPattern}, "wallpaper-random-25.txt"},
      {"random from 50 rows", 50, {kRandomPattern}, "wallpaper-random-25.txt"},
      {"bricks after Logo", 25, {kLogoPattern, kBrickPattern}, "wallpaper-brick-25.txt"},
      {"Logo after random", 25, {kRandomPattern, kLogoPattern}, "wallpaper-logo-25.txt"},
      {"random after bricks", 25, {kBrickPattern, kRandomPattern}, "wallpaper-random-25.txt"},
      {"the same pattern twice", 25, {kLogoPattern, kLogoPattern}, "wallpaper-logo-25.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.screen.setRows(c.rows_before);
    scribble();
    runtime.setDesktopSetting(forms::desktop::DesktopPattern, 176);
    for (const std::int16_t pattern : c.patterns) DrawWallpaper(runtime, pattern);
    expectGoldenScreen(backend, c.golden, c.name);
    EXPECT_EQ(runtime.desktopSetting(forms::desktop::DesktopPattern), 0);
    EXPECT_EQ(platform.screen.outputPage(), 0);
    EXPECT_EQ(platform.screen.displayPage(), 0);
    EXPECT_FALSE(runtime.formsHidden());
  }
}

TEST_F(WallpaperTest, OtherNumbersDrawNothingButTheDesktopStillShowsTheTextScreen) {
  for (const std::int16_t pattern : std::vector<std::int16_t>{0, 4, -1, 32767}) {
    SCOPED_TRACE(pattern);
    scribble();
    runtime.setDesktopSetting(forms::desktop::DesktopPattern, 176);
    runtime.doEvents();
    EXPECT_EQ(backend.text(0, 0, 8), "\u2591\u2591\u2591\u2591\u2591\u2591\u2591\u2591");
    DrawWallpaper(runtime, pattern);
    EXPECT_EQ(backend.text(0, 0, 17), "scribble on page ");
    EXPECT_EQ(backend.cell(0, 0).background, 5);
    EXPECT_EQ(runtime.desktopSetting(forms::desktop::DesktopPattern), 0);
    EXPECT_EQ(platform.screen.outputPage(), 0);
  }
}

// The forms go out of sight while the pattern is drawn and come back over
// it as they were, the focus where it was.
TEST_F(WallpaperTest, FormsShowAgainOverTheWallpaper) {
  runtime.define({{"Vorn", 5, 10, 4, 20, "", 7, 0, forms::None,
                   {{"Befehl1", forms::ControlKind::CommandButton, 0, 0, 3, 10, "&Eins", 0, 7, 0},
                    {"Befehl2", forms::ControlKind::CommandButton, 0, 10, 3, 10, "&Zwei", 1, 7, 0}}},
                  {}});
  forms::Form& front = runtime.form("Vorn");
  front.show();
  front["Befehl2"].setFocus();
  DrawWallpaper(runtime, kBrickPattern);
  EXPECT_TRUE(front.visible());
  EXPECT_EQ(runtime.activeForm(), &front);
  EXPECT_EQ(front.focused(), &front["Befehl2"]);
  EXPECT_EQ(backend.text(6, 10, 10), "\u2502  Eins  \u2502");
  EXPECT_EQ(backend.text(4, 10, 4), "\u2534\u2500\u2500\u2500");  // the bricks above the form
}

}  // namespace
}  // namespace korax
