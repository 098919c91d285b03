// The program as a user meets it, on the headless screen: the main menu,
// the options form, the Info form, the drive-not-ready notice, start-up
// and the exit sequence.
#include "shell/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/forms.h"
#include "platform/headless_backend.h"
#include "platform/platform.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using forms::ControlKind;

constexpr std::chrono::milliseconds kStartTime = 12h + 34min + 56s;

// A prefix with C: on drive_c (and C:\WORK, C:\UTIL in it), A: a floppy
// without a disk, and D: on a CD-ROM when a test maps it.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() : clock_(kStartTime), backend_(&clock_) {}

  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::path(::testing::TempDir()) /
            ("korax-program-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "prefix" / "dosdevices");
    fs::create_directories(root_ / "drive_c" / "WORK");
    fs::create_directories(root_ / "drive_c" / "UTIL");
    fs::create_directories(root_ / "cdrom");
    mapDrive("c:", root_ / "drive_c");
    mapDrive("a:", root_ / "no-disk");
  }
  void TearDown() override {
    runtime_.reset();
    platform_.reset();
    fs::remove_all(root_);
  }

  void mapDrive(const std::string& entry, const fs::path& target) {
    fs::create_directory_symlink(target, root_ / "prefix" / "dosdevices" / entry);
  }
  void mapCdRom() { mapDrive("d:", root_ / "cdrom"); }

  // Starts the program as `korax` does, from a host working directory, and
  // runs it until the queued input is used up.
  void startIn(const fs::path& working_directory) {
    runtime_.reset();
    platform_.reset();
    program_ = Program{};
    const fs::path cd_rom = fs::canonical(root_ / "cdrom");
    platform_ = std::make_unique<Platform>(backend_, clock_, root_ / "prefix", [cd_rom](const fs::path& target) {
      std::error_code ignored;
      return fs::equivalent(target, cd_rom, ignored) ? DriveType::CdRom : DriveType::Fixed;
    });
    platform_->dos.enterHostDirectory(working_directory);
    runtime_ = std::make_unique<forms::Runtime>(*platform_);
    defineForms(*runtime_, program_);
    runtime_->run("start");
  }
  void start() { startIn(root_ / "drive_c"); }

  // Runs the queued input; false once the program has ended.
  bool run() { return runtime_->runUntilIdle(); }

  forms::Form& form(std::string_view name) { return runtime_->form(name); }
  bool visible(std::string_view name) const { return runtime_->isLoaded(name) && runtime_->form(name).visible(); }
  std::string focused(std::string_view name) {
    const forms::Control* control = form(name).focused();
    return control == nullptr ? "" : control->name();
  }
  // What the screen shows in a row from a column on, as UTF-8.
  std::string shown(int row, int column, int width) const { return backend_.text(row, column, width); }

  fs::path root_;
  ManualClock clock_;
  HeadlessBackend backend_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<forms::Runtime> runtime_;
  Program program_;
};

std::string utf8(std::string_view cp437_text) { return cp437::toUtf8(cp437_text); }

// ------------------------------------------------------------------ layouts

struct LayoutRow {
  const char* form;
  const char* control;  // nullptr: the form itself
  ControlKind kind;
  int top, left, height, width;
  const char* caption;
  int tabIndex;
  int backColor, foreColor;
  std::string_view other;  // words: centred, border1, border2, default, cancel, disabled, in:<frame>
};

bool has(std::string_view words, std::string_view word) {
  for (std::size_t at = words.find(word); at != std::string_view::npos; at = words.find(word, at + 1)) {
    const bool starts = at == 0 || words[at - 1] == ' ';
    const bool ends = at + word.size() == words.size() || words[at + word.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

std::string containerIn(std::string_view words) {
  const auto at = words.find("in:");
  if (at == std::string_view::npos) return "";
  const auto end = words.find(' ', at);
  return std::string(words.substr(at + 3, end == std::string_view::npos ? std::string_view::npos : end - at - 3));
}

// Each form is checked right after its first loading, before start-up
// moves it: the menu comes last because its Load loads the options form.
const LayoutRow kLayoutRows[] = {
    {"Pfadang", nullptr, ControlKind::Label, 3, 8, 18, 64, "option", 0, 7, 8, ""},
    {"Pfadang", "Bezeichnung5", ControlKind::Label, 0, 0, 1, 70, "Allgemeine Optionen", 6, 14, 4, "centred"},
    {"Pfadang", "Bezeichnung2", ControlKind::Label, 3, 6, 1, 18, "Verzeichnispfade:", 7, 7, 4, ""},
    {"Pfadang", "Bezeichnung3", ControlKind::Label, 5, 6, 1, 7, "&KORAX:", 1, 7, 0, ""},
    {"Pfadang", "Text2", ControlKind::TextBox, 5, 13, 1, 44, "", 2, 8, 15, ""},
    {"Pfadang", "Bezeichnung1", ControlKind::Label, 7, 7, 1, 5, "&SCAN:", 3, 7, 0, ""},
    {"Pfadang", "Text1", ControlKind::TextBox, 7, 13, 1, 44, "", 4, 8, 15, ""},
    {"Pfadang", "Rahmen3", ControlKind::Frame, 10, 5, 3, 54, "Report-Datei", 8, 7, 0, ""},
    {"Pfadang", "Bezeichnung7", ControlKind::Label, 0, 2, 1, 14, "KORAXREP.DAT", 9, 8, 14, "centred in:Rahmen3"},
    {"Pfadang", "Kontroll1", ControlKind::CheckBox, 0, 20, 1, 31, "Datei beim Beenden &l\x94schen", 10, 7, 0,
     "in:Rahmen3"},
    {"Pfadang", "Befehl2", ControlKind::CommandButton, 14, 4, 3, 17, " &Info.. ", 5, 7, 0, ""},
    {"Pfadang", "Befehl6", ControlKind::CommandButton, 14, 24, 3, 17, " &DeskTop ", 11, 7, 0, ""},
    {"Pfadang", "Befehl1", ControlKind::CommandButton, 14, 44, 3, 16, " &OK ", 0, 7, 0, "default cancel"},

    {"Info", nullptr, ControlKind::Label, 6, 8, 10, 63, "Info", 0, 7, 0, ""},
    {"Info", "Bezeichnung1", ControlKind::Label, 0, 0, 1, 63, "Info...", 2, 14, 4, "centred"},
    {"Info", "Bild1", ControlKind::PictureBox, 2, 4, 7, 39, "", 1, 7, 4, "border2"},
    {"Info", "Befehl1", ControlKind::CommandButton, 6, 47, 3, 12, " OK ", 0, 7, 0, "default cancel"},

    {"Fehler1", nullptr, ControlKind::Label, 11, 23, 3, 32, "Fehler1", 0, 7, 0, "disabled"},
    {"Fehler1", "Bezeichnung1", ControlKind::Label, 0, 0, 3, 32, "   Laufwerk nicht bereit !!", 0, 4, 14,
     "border1 disabled"},

    {"start", nullptr, ControlKind::Label, 4, 23, 18, 31, "* *  KORAX  ", 0, 7, 14, ""},
    {"start", "Bezeichnung2", ControlKind::Label, 0, 0, 1, 31, " \xC4=\xF0 KORAX \xF0=\xC4", 5, 14, 4, "centred"},
    {"start", "Bezeichnung1", ControlKind::Label, 2, 8, 3, 15, nullptr, 4, 7, 4, "border2 centred"},
    {"start", "Befehl2", ControlKind::CommandButton, 5, 4, 3, 23, " &SCAN ", 0, 7, 0, ""},
    {"start", "Befehl3", ControlKind::CommandButton, 8, 4, 3, 23, " &OPTION ", 1, 7, 0, ""},
    {"start", "Befehl5", ControlKind::CommandButton, 11, 4, 3, 23, " &CLEAN ", 3, 7, 0, ""},
    {"start", "Befehl4", ControlKind::CommandButton, 14, 4, 3, 23, " &BEENDEN ", 2, 7, 0, "cancel"},
};

TEST_F(ProgramTest, FormsAreLaidOutAsDesigned) {
  platform_ = std::make_unique<Platform>(backend_, clock_, root_ / "prefix");
  runtime_ = std::make_unique<forms::Runtime>(*platform_);
  defineForms(*runtime_, program_);
  for (const LayoutRow& row : kLayoutRows) {
    SCOPED_TRACE(std::string(row.form) + "." + (row.control ? row.control : "(form)"));
    forms::Form& f = form(row.form);
    if (row.control == nullptr) {
      EXPECT_EQ(f.top(), row.top);
      EXPECT_EQ(f.left(), row.left);
      EXPECT_EQ(f.height(), row.height);
      EXPECT_EQ(f.width(), row.width);
      EXPECT_EQ(f.caption(), row.caption);
      EXPECT_EQ(f.backColor(), row.backColor);
      EXPECT_EQ(f.foreColor(), row.foreColor);
      EXPECT_EQ(f.borderStyle(), 0);
      EXPECT_EQ(f.enabled(), !has(row.other, "disabled"));
      continue;
    }
    const forms::Control& c = f.control(row.control);
    EXPECT_EQ(c.kind(), row.kind);
    EXPECT_EQ(c.top(), row.top);
    EXPECT_EQ(c.left(), row.left);
    EXPECT_EQ(c.height(), row.height);
    EXPECT_EQ(c.width(), row.width);
    // The clock label's caption is the time, set at start-up.
    if (row.caption != nullptr) {
      EXPECT_EQ(row.kind == ControlKind::TextBox ? c.text() : c.caption(), row.caption);
    }
    EXPECT_EQ(c.tabIndex(), row.tabIndex);
    EXPECT_EQ(c.backColor(), row.backColor);
    EXPECT_EQ(c.foreColor(), row.foreColor);
    EXPECT_EQ(c.alignment(), has(row.other, "centred") ? 2 : 0);
    EXPECT_EQ(c.borderStyle(), has(row.other, "border2") ? 2 : has(row.other, "border1") ? 1 : 0);
    EXPECT_EQ(c.isDefault(), has(row.other, "default"));
    EXPECT_EQ(c.isCancel(), has(row.other, "cancel"));
    EXPECT_EQ(c.enabled(), !has(row.other, "disabled"));
    EXPECT_EQ(c.container() == nullptr ? "" : c.container()->name(), containerIn(row.other));
    EXPECT_TRUE(c.visible());
    if (row.kind == ControlKind::CheckBox) {
      EXPECT_EQ(c.value(), 0);
    }
  }
  const forms::Control& timer = form("start")["Zeit1"];
  EXPECT_EQ(timer.kind(), ControlKind::Timer);
  EXPECT_EQ(timer.interval(), 1000);
  EXPECT_TRUE(timer.enabled());
  EXPECT_FALSE(timer.visible());
}

TEST_F(ProgramTest, StartUpPlacesTheFormsAndShowsOnlyTheMenu) {
  start();
  EXPECT_EQ(form("start").top(), 4);
  EXPECT_EQ(form("Pfadang").top(), 4);
  EXPECT_TRUE(runtime_->isLoaded("Pfadang"));
  EXPECT_FALSE(runtime_->isLoaded("Info"));
  EXPECT_TRUE(visible("start"));
  EXPECT_FALSE(visible("Pfadang"));
  EXPECT_EQ(program_.informationText.size(), 56u);
}

TEST_F(ProgramTest, MenuShowsTitleClockAndButtons) {
  start();
  // The menu fills columns 23 to 53 from row 4 on.
  EXPECT_NE(shown(4, 23, 31).find("\u2500=\u2261 KORAX \u2261=\u2500"), std::string::npos);
  EXPECT_EQ(backend_.cell(4, 23).background, 14);
  EXPECT_NE(shown(7, 32, 13).find("12:34:56"), std::string::npos);
  const struct {
    int row;
    const char* text;
  } buttons[] = {{10, "SCAN"}, {13, "OPTION"}, {16, "CLEAN"}, {19, "BEENDEN"}};
  for (const auto& button : buttons) {
    SCOPED_TRACE(button.text);
    EXPECT_NE(shown(button.row, 27, 23).find(button.text), std::string::npos);
  }
}

TEST_F(ProgramTest, OptionsFormShowsItsControls) {
  start();
  backend_.pressAlt('O');
  run();
  // From row 4 and column 8 on; the frame's inside starts a cell within it.
  const struct {
    int row, column, width;
    const char* text;
  } pieces[] = {
      {4, 8, 64, "Allgemeine Optionen"},  {7, 14, 18, "Verzeichnispfade:"},
      {9, 14, 7, "KORAX:"},               {11, 15, 5, "SCAN:"},
      {14, 13, 54, "Report-Datei"},       {15, 16, 14, "KORAXREP.DAT"},
      {15, 34, 31, "Datei beim Beenden l\u00f6schen"}, {19, 12, 17, "Info.."},
      {19, 32, 17, "DeskTop"},            {19, 52, 16, "OK"},
  };
  for (const auto& piece : pieces) {
    SCOPED_TRACE(piece.text);
    EXPECT_NE(shown(piece.row, piece.column, piece.width).find(piece.text), std::string::npos);
  }
  EXPECT_EQ(backend_.cell(4, 8).background, 14);
  EXPECT_EQ(backend_.cell(9, 21).background, 8);  // the program directory box
}

// ------------------------------------------------------------------ start-up

TEST_F(ProgramTest, CdRomStartFollowsTheCurrentDrive) {
  const struct {
    const char* name;
    bool cd_rom_mapped;
    bool current_on_cd_rom;
    std::int16_t flag;
    std::uint16_t last_function;  // AX handed to the last call
  } cases[] = {
      {"no CD-ROM extension (no CD-ROM drive)", false, false, 0, 0x1500},
      {"CD-ROM drive present, hard disk current", true, false, 0, 0x150B},
      {"CD-ROM drive current", true, true, 1, 0x150B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "prefix" / "dosdevices" / "d:");
    if (c.cd_rom_mapped) mapCdRom();
    startIn(c.current_on_cd_rom ? root_ / "cdrom" : root_ / "drive_c" / "WORK");
    EXPECT_EQ(program_.cdRomStart, c.flag);
    EXPECT_EQ(program_.registersIn.ax, c.last_function);
    EXPECT_EQ(program_.registersIn.bx, 0);
    if (c.last_function == 0x150B) {
      EXPECT_EQ(program_.registersIn.cx, c.current_on_cd_rom ? 3 : 2);
    }
  }
}

TEST_F(ProgramTest, ClockShowsTheTimeAtOnceAndKeepsGoing) {
  start();
  EXPECT_EQ(form("start")["Bezeichnung1"].caption(), "12:34:56");
  EXPECT_NE(shown(7, 32, 13).find("12:34:56"), std::string::npos);
  clock_.advance(1s);
  run();
  EXPECT_NE(shown(7, 32, 13).find("12:34:57"), std::string::npos);
  clock_.advance(2500ms);
  run();
  EXPECT_NE(shown(7, 32, 13).find("12:34:59"), std::string::npos);
}

// ------------------------------------------------------------------ menu

TEST_F(ProgramTest, TabRunsScanOptionExitClean) {
  start();
  EXPECT_EQ(focused("start"), "Befehl2");
  for (const char* next : {"Befehl3", "Befehl4", "Befehl5", "Befehl2"}) {
    backend_.pressKey(KeyCode::Tab);
    run();
    EXPECT_EQ(focused("start"), next);
  }
  backend_.pressKey(KeyCode::Tab, /*shift=*/true);
  run();
  EXPECT_EQ(focused("start"), "Befehl5");
}

TEST_F(ProgramTest, ScanAndCleanDoNothingYet) {
  start();
  backend_.pressAlt('S');
  backend_.pressAlt('C');
  EXPECT_TRUE(run());
  EXPECT_TRUE(visible("start"));
}

TEST_F(ProgramTest, EveryWayToTheExitEndsTheProgram) {
  const struct {
    const char* name;
    void (*press)(HeadlessBackend&);
  } ways[] = {
      {"Esc", [](HeadlessBackend& b) { b.pressKey(KeyCode::Escape); }},
      {"Alt+B", [](HeadlessBackend& b) { b.pressAlt('B'); }},
      {"click on BEENDEN", [](HeadlessBackend& b) { b.click(19, 35); }},
      {"Enter on BEENDEN", [](HeadlessBackend& b) {
         b.pressKey(KeyCode::Tab);
         b.pressKey(KeyCode::Tab);
         b.pressKey(KeyCode::Enter);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    start();
    way.press(backend_);
    EXPECT_FALSE(run());
    EXPECT_TRUE(runtime_->ended());
    EXPECT_EQ(shown(1, 6, 5), "KORAX");
  }
}

TEST_F(ProgramTest, ExitBannerStandsOnTheTextScreen) {
  start();
  backend_.pressKey(KeyCode::Escape);
  ASSERT_FALSE(run());
  const struct {
    int column;
    std::string_view text;
    int color;
  } spans[] = {
      {6, "KORAX", 15},
      {11, "    Telko's  Kalidrom", 12},
      {32, "              ", 7},  // up to the tab stop at column 47
      {46, "Programm beendet.", 7},
  };
  for (const auto& span : spans) {
    SCOPED_TRACE(span.text);
    const int width = static_cast<int>(span.text.size());
    EXPECT_EQ(shown(1, span.column, width), span.text);
    for (int column = span.column; column < span.column + width; ++column) {
      if (span.text[static_cast<std::size_t>(column - span.column)] == ' ') continue;
      EXPECT_EQ(backend_.cell(1, column).foreground, span.color) << "column " << column;
      EXPECT_EQ(backend_.cell(1, column).background, 0) << "column " << column;
    }
  }
  const std::string blank_row(80, ' ');
  EXPECT_EQ(shown(1, 63, 17), std::string(17, ' '));
  for (int row = 0; row < 25; ++row) {
    if (row == 1) continue;
    EXPECT_EQ(backend_.rowText(row), blank_row) << "row " << row;
  }
  EXPECT_EQ(backend_.screen().cursorRow, 3);
  EXPECT_EQ(backend_.screen().cursorColumn, 0);
}

TEST_F(ProgramTest, ExitRemovesTheReportFileAsTold) {
  // Report files lying about; each case removes at most one of them.
  const std::vector<std::string> reports = {"drive_c/KORAXREP.DAT", "drive_c/WORK/koraxrep.dat",
                                            "drive_c/UTIL/KoraxRep.dat", "cdrom/koraxrep.dat"};
  const struct {
    const char* name;
    bool cd_rom_start;
    int box;
    const char* program_directory;
    const char* removed;  // nullptr: none
  } cases[] = {
      {"CD-ROM start, box clear", true, 0, "", "drive_c/KORAXREP.DAT"},
      {"CD-ROM start, box ticked", true, 1, "C:\\UTIL", "drive_c/KORAXREP.DAT"},
      {"box ticked, program directory empty", false, 1, "", "drive_c/WORK/koraxrep.dat"},
      {"box ticked, C:\\UTIL", false, 1, "C:\\UTIL", "drive_c/UTIL/KoraxRep.dat"},
      {"box ticked, c:\\util", false, 1, "c:\\util", "drive_c/UTIL/KoraxRep.dat"},
      {"box ticked, trailing backslash", false, 1, "C:\\UTIL\\", nullptr},
      {"box clear", false, 0, "C:\\UTIL", nullptr},
      {"box greyed", false, 2, "", nullptr},
      {"box ticked, no report in the directory", false, 1, "C:\\EMPTY", nullptr},
      {"box ticked, directory missing", false, 1, "C:\\NOWHERE", nullptr},
      {"box ticked, drive not ready", false, 1, "A:", nullptr},
  };
  mapCdRom();
  fs::create_directories(root_ / "drive_c" / "EMPTY");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& report : reports) std::ofstream(root_ / report) << "Bericht\r\n";
    startIn(c.cd_rom_start ? root_ / "cdrom" : root_ / "drive_c" / "WORK");
    ASSERT_EQ(program_.cdRomStart, c.cd_rom_start ? 1 : 0);
    forms::Form& options = form("Pfadang");
    options["Kontroll1"].setValue(c.box);
    options["Text2"].setText(c.program_directory);
    backend_.pressKey(KeyCode::Escape);
    EXPECT_FALSE(run());
    EXPECT_EQ(shown(1, 6, 5), "KORAX");
    for (const std::string& report : reports)
      EXPECT_EQ(fs::exists(root_ / report), c.removed == nullptr || report != c.removed) << report;
  }
}

// ------------------------------------------------------------------ options form

TEST_F(ProgramTest, OptionsOpenFromTheMenuAndCloseBackToIt) {
  const struct {
    const char* name;
    void (*open)(HeadlessBackend&);
  } openings[] = {
      {"Alt+O", [](HeadlessBackend& b) { b.pressAlt('O'); }},
      {"click on OPTION", [](HeadlessBackend& b) { b.click(13, 35); }},
  };
  const struct {
    const char* name;
    void (*close)(HeadlessBackend&);
  } closings[] = {
      {"Esc", [](HeadlessBackend& b) { b.pressKey(KeyCode::Escape); }},
      {"Enter", [](HeadlessBackend& b) { b.pressKey(KeyCode::Enter); }},
      {"Enter in a text box", [](HeadlessBackend& b) {
         b.pressAlt('K');
         b.pressKey(KeyCode::Enter);
       }},
      {"Alt+O", [](HeadlessBackend& b) { b.pressAlt('O'); }},
      {"click on OK", [](HeadlessBackend& b) { b.click(19, 58); }},
  };
  start();
  for (const auto& opening : openings) {
    for (const auto& closing : closings) {
      SCOPED_TRACE(std::string(opening.name) + ", then " + closing.name);
      opening.open(backend_);
      run();
      EXPECT_TRUE(visible("Pfadang"));
      EXPECT_FALSE(visible("start"));
      EXPECT_EQ(runtime_->activeForm(), &form("Pfadang"));
      closing.close(backend_);
      EXPECT_TRUE(run());
      EXPECT_TRUE(visible("start"));
      EXPECT_FALSE(visible("Pfadang"));
      EXPECT_EQ(runtime_->activeForm(), &form("start"));
    }
  }
}

TEST_F(ProgramTest, OptionsAccessKeysReachTheirBoxes) {
  start();
  backend_.pressAlt('O');
  run();
  EXPECT_EQ(focused("Pfadang"), "Befehl1");
  backend_.pressAlt('K');
  backend_.type("C:\\KORAX");
  backend_.pressAlt('S');
  backend_.type("C:\\SCANNER");
  backend_.pressAlt('L');
  run();
  forms::Form& options = form("Pfadang");
  EXPECT_EQ(options["Text2"].text(), "C:\\KORAX");
  EXPECT_EQ(options["Text1"].text(), "C:\\SCANNER");
  EXPECT_EQ(options["Kontroll1"].value(), 1);
  // Closing with Esc keeps the edits.
  backend_.pressKey(KeyCode::Escape);
  backend_.pressAlt('O');
  run();
  EXPECT_EQ(options["Text2"].text(), "C:\\KORAX");
  EXPECT_EQ(options["Text1"].text(), "C:\\SCANNER");
}

TEST_F(ProgramTest, ReportFileLabelOnlySoundsATone) {
  start();
  backend_.pressAlt('O');
  run();
  const Frame before = backend_.screen();
  const std::string focus_before = focused("Pfadang");
  backend_.click(15, 22);  // on "KORAXREP.DAT"
  run();
  ASSERT_EQ(backend_.tones().size(), 1u);
  EXPECT_EQ(backend_.tones()[0].hertz, 1500);
  EXPECT_DOUBLE_EQ(backend_.tones()[0].ticks, 0.5);
  EXPECT_EQ(backend_.bells(), 0);
  EXPECT_EQ(form("Pfadang")["Kontroll1"].value(), 0);
  EXPECT_EQ(focused("Pfadang"), focus_before);
  EXPECT_TRUE(visible("Pfadang"));
  EXPECT_EQ(backend_.screen().cells, before.cells);
}

// ------------------------------------------------------------------ Info

// The three pieces of the information text and where the Info form prints
// them inside the picture box: each centred in its 37 columns.
struct InfoLine {
  int first, length;  // 1-based position in the text
  int column;
  int color;
};
constexpr InfoLine kInfoLines[] = {{1, 17, 10, 4}, {18, 33, 2, 0}, {51, 6, 15, 0}};

TEST_F(ProgramTest, InformationTextSplitsIntoThreeCentredPieces) {
  start();
  const std::string& text = program_.informationText;
  ASSERT_EQ(text.size(), 56u);
  for (const InfoLine& line : kInfoLines) {
    const std::string piece = text.substr(static_cast<std::size_t>(line.first - 1), static_cast<std::size_t>(line.length));
    SCOPED_TRACE(utf8(piece));
    EXPECT_NE(piece.front(), ' ');
    EXPECT_NE(piece.back(), ' ');
    for (const char ch : piece) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
  }
}

TEST_F(ProgramTest, InfoPrintsTheInformationTextAfreshEachTime) {
  start();
  backend_.pressAlt('O');
  backend_.pressAlt('I');
  run();
  ASSERT_TRUE(visible("Info"));
  EXPECT_FALSE(visible("Pfadang"));
  EXPECT_FALSE(visible("start"));

  const auto check_picture = [this] {
    const forms::Control& picture = form("Info")["Bild1"];
    const std::string& text = program_.informationText;
    for (int row = 0; row < 5; ++row) {
      std::string expected(37, ' ');
      int color = 0;
      if (row < 3) {
        const InfoLine& line = kInfoLines[row];
        expected.replace(static_cast<std::size_t>(line.column), static_cast<std::size_t>(line.length),
                         text.substr(static_cast<std::size_t>(line.first - 1), static_cast<std::size_t>(line.length)));
        color = line.color;
      }
      std::string drawn;
      for (int column = 0; column < 37; ++column) {
        const Cell& cell = picture.drawn(row, column);
        drawn += static_cast<char>(cell.character);
        if (cell.character != ' ') {
          EXPECT_EQ(cell.foreground, color) << "row " << row << " column " << column;
        }
      }
      EXPECT_EQ(drawn, expected) << "row " << row;
      // The picture box's inside starts at row 9, column 13 of the screen.
      EXPECT_EQ(shown(9 + row, 13, 37), utf8(expected)) << "row " << row;
    }
  };
  check_picture();
  backend_.pressKey(KeyCode::Enter);
  run();
  EXPECT_FALSE(runtime_->isLoaded("Info"));
  backend_.pressAlt('I');
  run();
  check_picture();
}

TEST_F(ProgramTest, InfoClosesBackToTheOptions) {
  const struct {
    const char* name;
    void (*close)(HeadlessBackend&);
  } closings[] = {
      {"Esc", [](HeadlessBackend& b) { b.pressKey(KeyCode::Escape); }},
      {"Enter", [](HeadlessBackend& b) { b.pressKey(KeyCode::Enter); }},
      {"click on OK", [](HeadlessBackend& b) { b.click(13, 60); }},
  };
  start();
  backend_.pressAlt('O');
  run();
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.name);
    backend_.pressAlt('I');
    run();
    ASSERT_TRUE(visible("Info"));
    closing.close(backend_);
    EXPECT_TRUE(run());
    EXPECT_FALSE(runtime_->isLoaded("Info"));
    EXPECT_TRUE(visible("Pfadang"));
    EXPECT_FALSE(visible("start"));
    EXPECT_EQ(runtime_->activeForm(), &form("Pfadang"));
  }
}

// ------------------------------------------------------------------ Fehler1

TEST_F(ProgramTest, DriveNotReadyNoticeTakesNoFocus) {
  start();
  form("Fehler1").show();
  backend_.pressKey(KeyCode::Tab);
  run();
  EXPECT_EQ(runtime_->activeForm(), &form("start"));
  EXPECT_EQ(focused("start"), "Befehl3");
  EXPECT_EQ(form("Fehler1").focused(), nullptr);
  // Yellow on red in a frame, the text after three blanks in the middle row.
  EXPECT_EQ(shown(12, 24, 27), "   Laufwerk nicht bereit !!");
  EXPECT_EQ(backend_.cell(12, 27).foreground, 14);
  EXPECT_EQ(backend_.cell(12, 27).background, 4);
}

}  // namespace
}  // namespace korax
