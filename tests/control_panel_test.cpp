// SPDX-License-Identifier: GPL-2.0-or-later
// The control panel as a user meets it, on the headless screen: reached
// through " &DeskTop " of the options form, controlp.ini read at start-up
// and written by "&OK", the swatch grid, the element and wallpaper lists,
// "&Abbrechen" and "&Voreinstellung", and the question when the panel is
// unloaded with changes pending.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/all_forms.h"
#include "platform/dos/clock.h"
#include "platform/forms/forms.h"
#include "platform/screen/headless_backend.h"
#include "platform/screen/platform.h"
#include "tests/test_directory.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using Entries = std::array<std::int16_t, forms::kDesktopSettings>;

// The desktop settings as the run time starts with them.
constexpr Entries kInitial = {15, 15, 8, -1, 4, 15, 1, 176, 7, 8, 15, 0, 8, 0, 15, -1, 7, 1};

// Where the panel's controls lie on an 80 x 25 screen: the panel is
// centred at row 6, column 8.
constexpr int kPanelTop = 6, kPanelLeft = 8;
struct Spot {
  int row, column;
};
constexpr Spot kOk{kPanelTop + 4, kPanelLeft + 52}, kCancel{kPanelTop + 7, kPanelLeft + 52},
    kDefaults{kPanelTop + 10, kPanelLeft + 52}, kShadow{kPanelTop + 10, kPanelLeft + 3},
    kThreeD{kPanelTop + 11, kPanelLeft + 3};
Spot elementItem(int position) { return {kPanelTop + 3 + position, kPanelLeft + 6}; }
Spot wallpaperItem(int position) { return {kPanelTop + 3 + position, kPanelLeft + 30}; }
// Swatches lie inside the frame at row 3, column 26, two cells each way.
Spot swatchCell(int n) { return {kPanelTop + 4 + (n / 8) * 2, kPanelLeft + 27 + (n % 8) * 2}; }

// A prefix with C: on drive_c, C:\WORK as the current directory and
// C:\KORAX as a program directory to name.
class ControlPanelTest : public ::testing::Test {
 protected:
  ControlPanelTest() : clock_(std::chrono::hours(9)), backend_(&clock_) {}

  void SetUp() override {
    fs::create_directories(root_ / "drive_c" / "WORK");
    fs::create_directories(root_ / "drive_c" / "KORAX");
    mapDrive(root_ / "prefix", "c:", root_ / "drive_c");
  }

  // The program as `korax` makes it, in C:\WORK, with no form loaded yet.
  void makeProgram() {
    runtime_.reset();
    platform_.reset();
    program_ = Program{};
    platform_ = std::make_unique<Platform>(backend_, clock_, root_ / "prefix");
    platform_->dos.enterHostDirectory(root_ / "drive_c" / "WORK");
    runtime_ = std::make_unique<forms::Runtime>(*platform_);
    failures_.clear();
    runtime_->setFailureObserver([this](const forms::HandlerFailure& failure) { failures_.push_back(failure.code); });
    defineForms(*runtime_, program_);
  }
  // Starts the program afresh and runs it until the queued input is used up.
  void start() {
    makeProgram();
    runtime_->run("start");
  }
  bool run() { return runtime_->runUntilIdle(); }
  void click(Spot spot) { backend_.click(spot.row, spot.column); }
  void openPanel() {
    backend_.pressAlt('O');
    backend_.pressAlt('D');
    run();
  }

  forms::Form& panel() { return runtime_->form("frmControlPanel"); }
  bool visible(std::string_view name) const { return runtime_->isLoaded(name) && runtime_->form(name).visible(); }
  Entries entries() const {
    Entries now;
    for (int i = 0; i < forms::kDesktopSettings; ++i) now[static_cast<std::size_t>(i)] = runtime_->desktopSetting(i);
    return now;
  }
  // The wallpaper on view, told by the bottom-left cell, which no form
  // covers: "none" while the desktop shows its pattern byte.
  std::string wallpaperOnView() const {
    const Cell& corner = backend_.cell(24, 0);
    if (runtime_->desktopSetting(forms::desktop::DesktopPattern) != 0) return "none";
    if (corner.foreground == 8 && corner.background == 0) return "Logo";
    if (corner.character == 0xC4 && corner.background == 4) return "Ziegelsteine";
    if (corner.character == 0xD9 && corner.foreground == 9 && corner.background == 1) return "Zufall";
    return "something else";
  }
  // The swatch that shows the mark.
  std::optional<int> markedSwatch() {
    std::optional<int> marked;
    for (int n = 0; n < 16; ++n) {
      const forms::Control& swatch = panel().control("picFColor", n);
      const bool mark = swatch.drawn(0, 0).character == 0xDA && swatch.drawn(0, 1).character == 0xBF &&
                        swatch.drawn(1, 0).character == 0xC0 && swatch.drawn(1, 1).character == 0xD9;
      if (!mark) continue;
      EXPECT_FALSE(marked.has_value()) << "a second mark on swatch " << n;
      marked = n;
    }
    return marked;
  }

  fs::path hostPath(const std::string& relative) const { return root_ / "drive_c" / relative; }
  void writeFile(const std::string& relative, const std::string& content) const {
    std::ofstream(hostPath(relative), std::ios::binary) << content;
  }
  std::optional<std::string> readFile(const std::string& relative) const {
    std::ifstream in(hostPath(relative), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  TestDirectory root_;
  ManualClock clock_;
  HeadlessBackend backend_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<forms::Runtime> runtime_;
  Program program_;
  std::vector<ErrorCode> failures_;  // what handlers swallowed
};

// controlp.ini as the panel writes it: one number a line.
std::string iniText(const std::vector<int>& numbers, std::string_view line_end = "\r\n") {
  std::string text;
  for (const int number : numbers)
    text += (number < 0 ? "" : " ") + std::to_string(number) + " " + std::string(line_end);
  return text;
}

// 18 entries unlike the run time's own, then the bricks.
const std::vector<int> kSample = {14, 12, 7, 0, 2, 11, 3, 5, 9, 1, 12, 8, 6, 15, 9, 0, 3, 6, 1};

Entries entriesFrom(const std::vector<int>& numbers, std::size_t count) {
  Entries result = kInitial;
  for (std::size_t i = 0; i < count; ++i) result[i] = static_cast<std::int16_t>(numbers[i]);
  return result;
}

std::vector<int> sampleWith(std::size_t line, int value) {
  std::vector<int> numbers = kSample;
  numbers[line - 1] = value;
  return numbers;
}

// ------------------------------------------------------------------ reading

TEST_F(ControlPanelTest, StartUpAppliesControlpIni) {
  const auto with_button_red = [](Entries e) {
    e[4] = 4;
    return e;
  };
  const auto drawn = [](Entries e) {
    e[7] = 0;
    return e;
  };
  std::string bad_line_three = iniText(kSample);
  bad_line_three.replace(bad_line_three.find(" 7 "), 3, "sieben");
  // What the reading swallows at the line that fails.
  constexpr std::optional<ErrorCode> kNone, kMissing = ErrorCode::FileNotFound, kShort = ErrorCode::InputPastEnd,
                                            kBad = ErrorCode::InvalidPropertyValue;
  const struct {
    const char* name;
    std::optional<std::string> file;  // nullopt: none
    Entries expected;
    int wallpaper;  // list position
    const char* on_view;
    std::optional<ErrorCode> failure;
  } cases[] = {
      {"no file: the random wallpaper and red button texts", std::nullopt, drawn(kInitial), 2, "Zufall", kMissing},
      {"all 19 lines", iniText(kSample), drawn(entriesFrom(kSample, 18)), 1, "Ziegelsteine", kNone},
      {"blanks around the numbers, LF alone", "  14\n12  \n\t7\n0\n2\n11\n3\n5\n9\n1\n12\n8\n6\n15\n9\n0\n3\n6\n1\n",
       drawn(entriesFrom(kSample, 18)), 1, "Ziegelsteine", kNone},
      {"more than 19 lines: the rest is not read", iniText(kSample) + "99\r\nzwanzig\r\n",
       drawn(entriesFrom(kSample, 18)), 1, "Ziegelsteine", kNone},
      {"Logo", iniText(sampleWith(19, 0)), drawn(entriesFrom(kSample, 18)), 0, "Logo", kNone},
      {"ten lines: entry 4 overridden", iniText({14, 12, 7, 0, 2, 11, 3, 5, 9, 1}),
       drawn(with_button_red(entriesFrom(kSample, 10))), 2, "Zufall", kShort},
      {"line 19 missing", iniText(std::vector<int>(kSample.begin(), kSample.end() - 1)),
       drawn(with_button_red(entriesFrom(kSample, 18))), 2, "Zufall", kShort},
      {"an empty file", "", drawn(kInitial), 2, "Zufall", kShort},
      {"line 3 no number", bad_line_three, drawn(with_button_red(entriesFrom(kSample, 2))), 2, "Zufall", kBad},
      {"an empty line 2", " 14 \r\n\r\n 7 \r\n", drawn(with_button_red(entriesFrom(kSample, 1))), 2, "Zufall", kBad},
      {"a number beyond 16 bits", iniText(sampleWith(2, 40000)), drawn(with_button_red(entriesFrom(kSample, 1))), 2,
       "Zufall", kBad},
      {"access-key colour 16: no swatch for it", iniText(sampleWith(1, 16)), drawn(kInitial), 2, "Zufall", kBad},
      {"button colour -1", iniText(sampleWith(5, -1)), drawn(with_button_red(entriesFrom(kSample, 4))), 2, "Zufall",
       kBad},
      {"desktop colour 20", iniText(sampleWith(18, 20)), drawn(with_button_red(entriesFrom(kSample, 17))), 2,
       "Zufall", kBad},
      {"other entries take any number", iniText(sampleWith(2, -300)), drawn(entriesFrom(sampleWith(2, -300), 18)), 1,
       "Ziegelsteine", kNone},
      {"wallpaper position 3", iniText(sampleWith(19, 3)), drawn(with_button_red(entriesFrom(kSample, 18))), 2,
       "Zufall", kBad},
      {"wallpaper position -1: nothing drawn", iniText(sampleWith(19, -1)), entriesFrom(kSample, 18), -1, "none",
       kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(hostPath("WORK/controlp.ini"));
    if (c.file) writeFile("WORK/controlp.ini", *c.file);
    start();
    EXPECT_EQ(entries(), c.expected);
    EXPECT_EQ(panel()["lstWallpaper"].listIndex(), c.wallpaper);
    EXPECT_EQ(wallpaperOnView(), c.on_view);
    // The panel is loaded but not shown; the menu is.
    EXPECT_FALSE(panel().visible());
    EXPECT_TRUE(visible("start"));
    // The controls show what was applied.
    EXPECT_EQ(panel()["chkShadow"].value(), c.expected[3] != 0 ? 1 : 0);
    EXPECT_EQ(panel()["chkThreeD"].value(), c.expected[15] != 0 ? 1 : 0);
    EXPECT_EQ(markedSwatch(), c.expected[0]);
    // Reading writes nothing.
    EXPECT_EQ(readFile("WORK/controlp.ini"), c.file);
    EXPECT_EQ(failures_, c.failure ? std::vector<ErrorCode>{*c.failure} : std::vector<ErrorCode>{});
  }
}

// The menu's load, which loads the other forms, has the wallpaper drawn
// before the menu is first shown.
TEST_F(ControlPanelTest, WallpaperIsDrawnBeforeTheMenuShows) {
  writeFile("WORK/controlp.ini", iniText(kSample));
  makeProgram();
  runtime_->load("start");
  EXPECT_FALSE(runtime_->form("start").visible());
  EXPECT_TRUE(runtime_->isLoaded("frmControlPanel"));
  EXPECT_EQ(runtime_->desktopSetting(forms::desktop::DesktopPattern), 0);
  EXPECT_EQ(platform_->screen.cell(0, 24, 0).background, 4);  // the bricks
  EXPECT_EQ(runtime_->desktopSetting(forms::desktop::ButtonTextColor), 2);
}

TEST_F(ControlPanelTest, SwitchesAreOnForAnyNumberButZero) {
  const struct {
    int written, kept;
  } cases[] = {{0, 0}, {-1, -1}, {1, -1}, {7, -1}, {-32768, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::vector<int> numbers = sampleWith(4, c.written);
    numbers[15] = c.written;
    writeFile("WORK/controlp.ini", iniText(numbers));
    start();
    EXPECT_EQ(runtime_->desktopSetting(forms::desktop::WindowShadow), c.kept);
    EXPECT_EQ(runtime_->desktopSetting(forms::desktop::ThreeD), c.kept);
    EXPECT_EQ(panel()["chkShadow"].value(), c.kept != 0 ? 1 : 0);
    EXPECT_EQ(panel()["chkThreeD"].value(), c.kept != 0 ? 1 : 0);
    EXPECT_EQ(wallpaperOnView(), "Ziegelsteine");
    // "&Abbrechen" goes back to the same, and "&OK" writes it so.
    openPanel();
    click(kCancel);
    run();
    EXPECT_EQ(runtime_->desktopSetting(forms::desktop::WindowShadow), c.kept);
    EXPECT_EQ(runtime_->desktopSetting(forms::desktop::ThreeD), c.kept);
    backend_.pressAlt('D');
    click(kOk);
    run();
    numbers[3] = numbers[15] = c.kept;
    numbers[7] = 0;  // the wallpaper is drawn
    EXPECT_EQ(readFile("WORK/controlp.ini"), iniText(numbers));
  }
}

// ------------------------------------------------------------------ the form

TEST_F(ControlPanelTest, DeskTopOpensThePanelAndItsButtonsLeadBack) {
  const struct {
    const char* name;
    Spot button;
  } closings[] = {{"OK", kOk}, {"Abbrechen", kCancel}};
  start();
  openPanel();
  // The focus starts on the element list (tab index 1; the label takes none).
  EXPECT_EQ(panel().focused(), &panel()["lstColorElement"]);
  backend_.pressKey(KeyCode::Escape);
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.name);
    openPanel();
    EXPECT_TRUE(visible("frmControlPanel"));
    EXPECT_FALSE(visible("Pfadang"));
    EXPECT_FALSE(visible("start"));
    EXPECT_EQ(runtime_->activeForm(), &panel());
    EXPECT_EQ(panel().top(), kPanelTop);
    EXPECT_EQ(panel().left(), kPanelLeft);
    click(closing.button);
    EXPECT_TRUE(run());
    EXPECT_FALSE(visible("frmControlPanel"));
    EXPECT_TRUE(visible("Pfadang"));
    EXPECT_EQ(runtime_->activeForm(), &runtime_->form("Pfadang"));
    backend_.pressKey(KeyCode::Escape);
    run();
  }
  // Enter is "&OK"; Esc does nothing on the panel.
  openPanel();
  backend_.pressKey(KeyCode::Escape);
  run();
  EXPECT_TRUE(visible("frmControlPanel"));
  backend_.pressKey(KeyCode::Enter);
  run();
  EXPECT_TRUE(visible("Pfadang"));
  EXPECT_TRUE(fs::exists(hostPath("WORK/controlp.ini")));
}

TEST_F(ControlPanelTest, PanelShowsAsDesigned) {
  start();
  openPanel();
  const std::vector<std::string> text = {
      "                         Systemsteuerung                        ",
      "                                                                ",
      "  Bildschirmelement:                                            ",
      "  Zugriffstaste           ┌Vordergrund─────┐  ┌──────────────┐  ",
      "  Befehlsschaltfläche     │                │  │     ►OK◄     │  ",  // the Default button
      "  Desktop                 │                │  └──────────────┘  ",
      "                          │              ┌┐│  ┌──────────────┐  ",
      "                          │              └┘│  │  Abbrechen   │  ",
      "                          └────────────────┘  └──────────────┘  ",
      "                                              ┌──────────────┐  ",
      "  [X] Fensterschattierung                     │Voreinstellung│  ",
      "  [X] Dreidimensional                         └──────────────┘  ",
      "                                                                ",
  };
  // The swatches show their colours: 0 to 7 above, 8 to 15 below.
  const std::vector<std::string> backgrounds = {
      "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",
      "7777777777777777777777777777777777777777777777777777777777777777",
      "7777777777777777777777777777777777777777777777777777777777777777",
      "7711111111111111111111111777777777777777777777777777777777777777",  // the chosen element
      "7777777777777777777777777770011223344556677777777777777777777777",
      "7777777777777777777777777770011223344556677777777777777777777777",
      "7777777777777777777777777778899aabbccddeeff777777777777777777777",
      "7777777777777777777777777778899aabbccddeeff777777777777777777777",
      "7777777777777777777777777777777777777777777777777777777777777777",
      "7777777777777777777777777777777777777777777777777777777777777777",
      "7777777777777777777777777777777777777777777777777777777777777777",
      "7777777777777777777777777777777777777777777777777777777777777777",
      "7777777777777777777777777777777777777777777777777777777777777777",
  };
  for (int row = 0; row < 13; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(backend_.text(kPanelTop + row, kPanelLeft, 64), text[static_cast<std::size_t>(row)]);
    std::string colours;
    for (int column = kPanelLeft; column < kPanelLeft + 64; ++column)
      colours += "0123456789abcdef"[backend_.cell(kPanelTop + row, column).background];
    EXPECT_EQ(colours, backgrounds[static_cast<std::size_t>(row)]);
  }
  // The title in red on yellow; the mark in black on white.
  EXPECT_EQ(backend_.cell(kPanelTop, kPanelLeft + 25).foreground, 4);
  EXPECT_EQ(backend_.cell(swatchCell(15).row, swatchCell(15).column).foreground, 0);
  EXPECT_FALSE(panel()["lblWallpaper"].visible());
  EXPECT_FALSE(panel()["lstWallpaper"].visible());
}

TEST_F(ControlPanelTest, EachElementShowsItsColourOrTheWallpapers) {
  writeFile("WORK/controlp.ini", iniText(kSample));
  start();
  openPanel();
  const struct {
    int element;
    bool grid;
    int marked;  // the swatch of the element's entry (for "Desktop" in the hidden grid)
  } steps[] = {{1, true, 2}, {2, false, 6}, {0, true, 14}, {2, false, 6}, {1, true, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.element);
    click(elementItem(step.element));
    run();
    EXPECT_EQ(panel()["fraFC"].visible(), step.grid);
    EXPECT_EQ(panel()["lblWallpaper"].visible(), !step.grid);
    EXPECT_EQ(panel()["lstWallpaper"].visible(), !step.grid);
    EXPECT_EQ(markedSwatch(), step.marked);
    EXPECT_EQ(backend_.text(kPanelTop + 2, kPanelLeft + 26, 16), step.grid ? "                " : "Hintergrundbild:");
    EXPECT_EQ(backend_.text(kPanelTop + 3, kPanelLeft + 26, 12), step.grid ? "┌Vordergrund" : "Logo        ");
  }
  // Showing an element is no change.
  EXPECT_NO_THROW(panel().unload());
  EXPECT_FALSE(runtime_->isLoaded("frmControlPanel"));
}

// A click on a swatch gives the element its colour at once.
TEST_F(ControlPanelTest, ClickOnASwatchColoursTheElement) {
  start();
  openPanel();
  const struct {
    int element, swatch, entry;
  } cases[] = {{1, 9, 4}, {0, 3, 0}, {1, 0, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swatch);
    click(elementItem(c.element));
    click(swatchCell(c.swatch));
    run();
    EXPECT_EQ(runtime_->desktopSetting(c.entry), c.swatch);
    EXPECT_EQ(markedSwatch(), c.swatch);
  }
  // The button texts in black (entry 4), their access keys in cyan (entry 0).
  EXPECT_EQ(backend_.text(kOk.row, kPanelLeft + 53, 2), "OK");
  EXPECT_EQ(backend_.cell(kOk.row, kPanelLeft + 54).foreground, 0);
  EXPECT_EQ(backend_.cell(kOk.row, kPanelLeft + 53).foreground, 3);
}

TEST_F(ControlPanelTest, OnlyTheMarkedSwatchIsATabStop) {
  start();
  openPanel();
  click(swatchCell(5));
  run();
  for (int n = 0; n < 16; ++n) EXPECT_EQ(panel().control("picFColor", n).tabStop(), n == 5) << "swatch " << n;
}

TEST_F(ControlPanelTest, SwitchesAndWallpapersShowAtOnce) {
  start();
  openPanel();
  click(kShadow);
  click(kThreeD);
  run();
  EXPECT_EQ(runtime_->desktopSetting(forms::desktop::WindowShadow), 0);
  EXPECT_EQ(runtime_->desktopSetting(forms::desktop::ThreeD), 0);
  click(kShadow);
  run();
  EXPECT_EQ(runtime_->desktopSetting(forms::desktop::WindowShadow), -1);
  // The panel's shadow falls on the wallpaper below it.
  EXPECT_EQ(backend_.cell(kPanelTop + 13, kPanelLeft + 10).foreground, 8);
  EXPECT_EQ(backend_.cell(kPanelTop + 13, kPanelLeft + 10).background, 0);

  click(elementItem(2));
  for (const auto& [position, shown] : {std::pair{0, "Logo"}, {1, "Ziegelsteine"}, {2, "Zufall"}, {0, "Logo"}}) {
    SCOPED_TRACE(shown);
    click(wallpaperItem(position));
    run();
    EXPECT_EQ(wallpaperOnView(), shown);
    EXPECT_TRUE(visible("frmControlPanel"));
    EXPECT_EQ(runtime_->activeForm(), &panel());
  }
}

// ------------------------------------------------------------------ swatch keys

// Tab from the element list enters the grid on the marked swatch, its only
// tab stop; the arrow keys move the mark and the colour with it.
TEST_F(ControlPanelTest, ArrowKeysMoveTheMarkThroughTheGrid) {
  const struct {
    int from;
    KeyCode key;
    bool shift;
    int to;
  } cases[] = {
      {15, KeyCode::Right, false, 0}, {0, KeyCode::Left, false, 15}, {7, KeyCode::Right, false, 8},
      {8, KeyCode::Left, false, 7},   {3, KeyCode::Down, false, 11}, {3, KeyCode::Up, false, 11},
      {12, KeyCode::Down, false, 4},  {12, KeyCode::Up, false, 4},   {5, KeyCode::Right, true, 6},
  };
  start();
  openPanel();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    click(swatchCell(c.from));
    backend_.pressAlt('B');
    backend_.pressKey(KeyCode::Tab);
    run();
    ASSERT_EQ(panel().focused(), &panel().control("picFColor", c.from));
    backend_.pressKey(c.key, c.shift);
    run();
    EXPECT_EQ(runtime_->desktopSetting(forms::desktop::AccessKeyColor), c.to);
    EXPECT_EQ(markedSwatch(), c.to);
    EXPECT_EQ(panel().focused(), &panel().control("picFColor", c.to));
    for (int n = 0; n < 16; ++n) EXPECT_EQ(panel().control("picFColor", n).tabStop(), n == c.to) << "swatch " << n;
    EXPECT_EQ(panel()["fraFC"].caption(), "&Vordergrund");
  }
  // The button texts take their colour the same way.
  backend_.pressAlt('B');
  backend_.pressKey(KeyCode::Down);
  backend_.pressKey(KeyCode::Tab);
  backend_.pressKey(KeyCode::Left);
  run();
  EXPECT_EQ(runtime_->desktopSetting(forms::desktop::ButtonTextColor), 3);
}

TEST_F(ControlPanelTest, OtherKeysOnASwatchChangeNothing) {
  const struct {
    const char* name;
    void (*press)(HeadlessBackend&);
  } keys[] = {
      {"Space", [](HeadlessBackend& b) { b.type(" "); }},
      {"Home", [](HeadlessBackend& b) { b.pressKey(KeyCode::Home); }},
      {"End", [](HeadlessBackend& b) { b.pressKey(KeyCode::End); }},
      {"Page Down", [](HeadlessBackend& b) { b.pressKey(KeyCode::PageDown); }},
      {"a letter", [](HeadlessBackend& b) { b.type("x"); }},
      // The swatch keeps its letters: none is an access key here.
      {"the letter of \"Fensterschattierung\"", [](HeadlessBackend& b) { b.type("f"); }},
      {"the letter of \"Abbrechen\"", [](HeadlessBackend& b) { b.type("a"); }},
      {"F1", [](HeadlessBackend& b) { b.pressKey(KeyCode::F1); }},
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.name);
    start();
    openPanel();
    backend_.pressKey(KeyCode::Tab);
    run();
    ASSERT_EQ(panel().focused(), &panel().control("picFColor", 15));
    const auto before = entries();
    key.press(backend_);
    run();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(markedSwatch(), 15);
    EXPECT_TRUE(visible("frmControlPanel"));
    EXPECT_EQ(panel().focused(), &panel().control("picFColor", 15));
    // Nothing pending: unloading asks nothing.
    EXPECT_NO_THROW(panel().unload());
    EXPECT_FALSE(runtime_->isLoaded("frmControlPanel"));
  }
}

// ------------------------------------------------------------------ saving

TEST_F(ControlPanelTest, OkWritesTheEntriesAndTheWallpaper) {
  const struct {
    const char* name;
    std::vector<Spot> clicks;
    std::vector<int> expected;
  } cases[] = {
      {"as loaded without a file", {}, {15, 15, 8, -1, 4, 15, 1, 0, 7, 8, 15, 0, 8, 0, 15, -1, 7, 1, 2}},
      {"shadows off", {kShadow}, {15, 15, 8, 0, 4, 15, 1, 0, 7, 8, 15, 0, 8, 0, 15, -1, 7, 1, 2}},
      {"3-D off", {kThreeD}, {15, 15, 8, -1, 4, 15, 1, 0, 7, 8, 15, 0, 8, 0, 15, 0, 7, 1, 2}},
      {"button colour 13, bricks",
       {elementItem(1), swatchCell(13), elementItem(2), wallpaperItem(1)},
       {15, 15, 8, -1, 13, 15, 1, 0, 7, 8, 15, 0, 8, 0, 15, -1, 7, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(hostPath("WORK/controlp.ini"));
    start();
    openPanel();
    for (const Spot& spot : c.clicks) click(spot);
    click(kOk);
    run();
    EXPECT_EQ(readFile("WORK/controlp.ini"), iniText(c.expected));
    EXPECT_FALSE(visible("frmControlPanel"));
    // Saved: unloading asks nothing.
    EXPECT_NO_THROW(panel().unload());
  }
}

TEST_F(ControlPanelTest, TheFileLivesInTheProgramDirectory) {
  const struct {
    const char* directory;
    const char* file;  // nullptr: none written
  } cases[] = {
      {"", "WORK/controlp.ini"},
      {"C:\\KORAX", "KORAX/controlp.ini"},
      {"c:\\korax", "KORAX/controlp.ini"},
      {"C:\\FEHLT", nullptr},
      {"Q:\\KORAX", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    fs::remove(hostPath("WORK/controlp.ini"));
    fs::remove(hostPath("KORAX/controlp.ini"));
    start();
    runtime_->form("Pfadang")["Text2"].setText(c.directory);
    failures_.clear();  // the missing file at start-up
    openPanel();
    click(kShadow);
    click(kOk);
    run();
    for (const std::string place : {"WORK/controlp.ini", "KORAX/controlp.ini"})
      EXPECT_EQ(fs::exists(hostPath(place)), c.file != nullptr && place == c.file) << place;
    // A failed write is reported to the observer alone; the panel closes
    // in any case.
    EXPECT_EQ(failures_.size(), c.file == nullptr ? 1u : 0u);
    EXPECT_FALSE(visible("frmControlPanel"));
    EXPECT_TRUE(visible("Pfadang"));
    if (c.file != nullptr) {
      // Read from the same place: unload, and load again through DeskTop.
      EXPECT_NO_THROW(panel().unload());
      backend_.pressAlt('D');
      run();
      EXPECT_EQ(runtime_->desktopSetting(forms::desktop::WindowShadow), 0);
    } else {
      // Not saved: the change is still pending, and unloading asks.
      backend_.pressKey(KeyCode::Escape);  // Abbrechen in the question
      panel().unload();
      EXPECT_TRUE(runtime_->isLoaded("frmControlPanel"));
    }
  }
}

// ------------------------------------------------------------------ snapshots

TEST_F(ControlPanelTest, AbbrechenGoesBackToWhatWasLastSaved) {
  writeFile("WORK/controlp.ini", iniText(kSample));
  start();
  const Entries loaded = entries();
  openPanel();
  click(swatchCell(9));  // access keys light blue
  click(kShadow);
  click(elementItem(2));
  click(wallpaperItem(0));
  click(kCancel);
  run();
  EXPECT_EQ(entries(), loaded);
  EXPECT_EQ(wallpaperOnView(), "Ziegelsteine");
  EXPECT_EQ(panel()["chkShadow"].value(), 0);
  EXPECT_EQ(panel()["lstWallpaper"].listIndex(), 1);
  EXPECT_TRUE(visible("Pfadang"));
  EXPECT_FALSE(visible("frmControlPanel"));
  EXPECT_EQ(readFile("WORK/controlp.ini"), iniText(kSample));

  // After "&OK" the saved state is the new one.
  backend_.pressAlt('D');
  click(elementItem(0));
  click(swatchCell(9));
  click(elementItem(2));
  click(wallpaperItem(2));
  click(kOk);
  run();
  const Entries saved = entries();
  EXPECT_EQ(saved[0], 9);
  backend_.pressAlt('D');
  click(elementItem(0));
  click(swatchCell(5));
  click(elementItem(2));
  click(wallpaperItem(0));
  click(kCancel);
  run();
  EXPECT_EQ(entries(), saved);
  EXPECT_EQ(wallpaperOnView(), "Zufall");
  EXPECT_EQ(panel()["lstWallpaper"].listIndex(), 2);
  // The mark follows the restored colour.
  backend_.pressAlt('D');
  click(elementItem(0));
  run();
  EXPECT_EQ(markedSwatch(), 9);
}

TEST_F(ControlPanelTest, VoreinstellungPutsBackTheStartingLook) {
  const struct {
    const char* name;
    std::optional<std::string> file;
    const char* on_view_after_abbrechen;
  } cases[] = {
      {"from the bricks", iniText(kSample), "Ziegelsteine"},
      {"with the random wallpaper on view already", std::nullopt, "Zufall"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(hostPath("WORK/controlp.ini"));
    if (c.file) writeFile("WORK/controlp.ini", *c.file);
    start();
    const Entries loaded = entries();
    openPanel();
    click(swatchCell(2));
    click(kDefaults);
    run();
    Entries expected = kInitial;
    expected[7] = 0;  // the desktop pattern is left alone
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(wallpaperOnView(), "Zufall");
    EXPECT_TRUE(visible("frmControlPanel"));
    EXPECT_EQ(panel()["chkShadow"].value(), 1);
    EXPECT_EQ(panel()["chkThreeD"].value(), 1);
    EXPECT_EQ(markedSwatch(), 15);
    // Pending: "&Abbrechen" goes back to the look that was loaded.
    click(kCancel);
    run();
    EXPECT_EQ(entries(), loaded);
    EXPECT_EQ(wallpaperOnView(), c.on_view_after_abbrechen);
  }
}

// Loaded again after an unload, the panel takes its defaults from the
// entries of that moment, but access keys and button texts still go back
// to white and red.
TEST_F(ControlPanelTest, VoreinstellungAfterAReloadKeepsTheLookOfThatMoment) {
  writeFile("WORK/controlp.ini", iniText(kSample));
  start();
  panel().unload();
  backend_.pressAlt('O');
  backend_.pressAlt('D');
  run();
  click(kDefaults);
  run();
  Entries expected = entriesFrom(kSample, 18);
  expected[0] = 15;
  expected[4] = 4;
  expected[7] = 0;
  EXPECT_EQ(entries(), expected);
}

// ------------------------------------------------------------------ unloading

TEST_F(ControlPanelTest, UnloadingAsksOnlyWithChangesPending) {
  const struct {
    const char* name;
    void (*answer)(HeadlessBackend&);  // nullptr: nothing is asked
    bool stays_loaded;
    bool saved;
    std::int16_t shadow_after;
  } cases[] = {
      {"nothing pending", nullptr, false, false, -1},
      {"Ja saves", [](HeadlessBackend& b) { b.pressAlt('J'); }, false, true, 0},
      {"Nein discards", [](HeadlessBackend& b) { b.pressAlt('N'); }, false, false, -1},
      {"Abbrechen keeps the panel", [](HeadlessBackend& b) { b.pressKey(KeyCode::Escape); }, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(hostPath("WORK/controlp.ini"));
    start();
    openPanel();
    if (c.answer != nullptr) {
      click(kShadow);
      run();
      c.answer(backend_);
    }
    panel().unload();
    run();
    EXPECT_EQ(runtime_->isLoaded("frmControlPanel"), c.stays_loaded);
    EXPECT_EQ(runtime_->desktopSetting(forms::desktop::WindowShadow), c.shadow_after);
    EXPECT_EQ(fs::exists(hostPath("WORK/controlp.ini")), c.saved);
    // Never left without a form on view.
    EXPECT_EQ(visible("frmControlPanel"), c.stays_loaded);
    EXPECT_EQ(visible("Pfadang"), !c.stays_loaded);
    EXPECT_NE(runtime_->activeForm(), nullptr);
  }
}

// ------------------------------------------------------------------ the whole road

TEST_F(ControlPanelTest, ChosenLookIsBackAtTheNextStart) {
  start();
  EXPECT_EQ(wallpaperOnView(), "Zufall");
  openPanel();
  click(elementItem(1));
  click(swatchCell(1));
  click(elementItem(2));
  click(wallpaperItem(1));
  click(kOk);
  backend_.pressKey(KeyCode::Escape);  // OK of the options form
  backend_.pressKey(KeyCode::Escape);  // BEENDEN
  EXPECT_FALSE(run());
  start();
  EXPECT_EQ(wallpaperOnView(), "Ziegelsteine");
  EXPECT_EQ(runtime_->desktopSetting(forms::desktop::ButtonTextColor), 1);
  // The menu's buttons show their text in blue.
  EXPECT_EQ(backend_.text(10, 36, 4), "SCAN");
  EXPECT_EQ(backend_.cell(10, 37).foreground, 1);
}

}  // namespace
}  // namespace korax
