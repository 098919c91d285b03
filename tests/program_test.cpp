// The program as a user meets it, on the headless screen: the main menu,
// the options form, the Info form, the drive-not-ready notice, start-up
// and the exit sequence.
#include "shell/program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/cp437.h"
#include "platform/forms/forms.h"
#include "platform/screen/headless_backend.h"
#include "platform/screen/platform.h"
#include "tests/test_directory.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using forms::ControlKind;

constexpr std::chrono::milliseconds kStartTime = 7h + 5min + 9s;

// A prefix with C: on drive_c (and C:\WORK, C:\UTIL in it), A: a floppy
// without a disk, and D: on a CD-ROM when a test maps it.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() : clock_(kStartTime), backend_(&clock_) {}

  void SetUp() override {
    fs::create_directories(root_ / "drive_c" / "WORK");
    fs::create_directories(root_ / "drive_c" / "UTIL");
    fs::create_directories(root_ / "cdrom" / "TOOLS");
    mapDrive("c:", root_ / "drive_c");
    mapDrive("a:", root_ / "no-disk");
  }

  void mapDrive(const std::string& entry, const fs::path& target) { korax::mapDrive(root_ / "prefix", entry, target); }
  void mapCdRom() { mapDrive("d:", root_ / "cdrom"); }

  // The program as `korax` makes it, from a host working directory, with
  // no form loaded yet.
  void makeProgram(const fs::path& working_directory) {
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
  }
  // Starts the program and runs it until the queued input is used up.
  void startIn(const fs::path& working_directory) {
    makeProgram(working_directory);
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

  // The rows of the screen that a form covers, as UTF-8 text and as its
  // background colours (one hex digit a cell).
  std::vector<std::string> textOf(const forms::Form& f) const {
    std::vector<std::string> rows;
    for (int row = f.top(); row < f.top() + f.height(); ++row) rows.push_back(shown(row, f.left(), f.width()));
    return rows;
  }
  std::vector<std::string> backgroundsOf(const forms::Form& f) const {
    std::vector<std::string> rows;
    for (int row = f.top(); row < f.top() + f.height(); ++row) {
      std::string colours;
      for (int column = f.left(); column < f.left() + f.width(); ++column)
        colours += "0123456789abcdef"[backend_.cell(row, column).background];
      rows.push_back(colours);
    }
    return rows;
  }

  TestDirectory root_;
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
  const char* caption;  // nullptr: not fixed by the design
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
    // Designed red; its Load has printed the last lines in black.
    {"Info", "Bild1", ControlKind::PictureBox, 2, 4, 7, 39, "", 1, 7, 0, "border2"},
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
  makeProgram(root_ / "drive_c");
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
  EXPECT_EQ(timer.tabIndex(), 6);
  EXPECT_EQ(timer.interval(), 1000);
  EXPECT_TRUE(timer.enabled());
  EXPECT_FALSE(timer.visible());
}

// How each form shows on the screen when it is opened as a user opens it.
struct FormPicture {
  const char* form;
  void (*open)(HeadlessBackend&, forms::Runtime&);
  std::vector<std::string> text;
  std::vector<std::string> backgrounds;
};

const FormPicture kFormPictures[] = {
    {"start",
     [](HeadlessBackend&, forms::Runtime&) {},
     {
         "         ─=≡ KORAX ≡=─         ",
         "                               ",
         "        ╔═════════════╗        ",
         "        ║  07:05:09   ║        ",
         "        ╚═════════════╝        ",
         "    ╔═════════════════════╗    ",
         "    ║        SCAN         ║    ",
         "    ╚═════════════════════╝    ",
         "    ┌─────────────────────┐    ",
         "    │       OPTION        │    ",
         "    └─────────────────────┘    ",
         "    ┌─────────────────────┐    ",
         "    │        CLEAN        │    ",
         "    └─────────────────────┘    ",
         "    ┌─────────────────────┐    ",
         "    │       BEENDEN       │    ",
         "    └─────────────────────┘    ",
         "                               ",
     },
     {
         "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777", "7777777777777777777777777777777",
         "7777777777777777777777777777777",
     }},
    {"Pfadang",
     [](HeadlessBackend& b, forms::Runtime&) { b.pressAlt('O'); },
     {
         // The title label is wider than the form: centred in its own 70
         // columns and cut at the form's right edge.
         "                         Allgemeine Optionen                    ",
         "                                                                ",
         "                                                                ",
         "      Verzeichnispfade:                                         ",
         "                                                                ",
         "      KORAX:                                                    ",
         "                                                                ",
         "       SCAN:                                                    ",
         "                                                                ",
         "                                                                ",
         "     ┌Report-Datei────────────────────────────────────────┐     ",
         "     │   KORAXREP.DAT     [ ] Datei beim Beenden löschen  │     ",
         "     └────────────────────────────────────────────────────┘     ",
         "                                                                ",
         "    ┌───────────────┐   ┌───────────────┐   ╔══════════════╗    ",
         "    │    Info..     │   │    DeskTop    │   ║      OK      ║    ",
         "    └───────────────┘   └───────────────┘   ╚══════════════╝    ",
         "                                                                ",
     },
     {
         "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777888888888888888888888888888888888888888888887777777",  // Text2
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777888888888888888888888888888888888888888888887777777",  // Text1
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777788888888888888777777777777777777777777777777777777777777",  // KORAXREP.DAT
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
         "7777777777777777777777777777777777777777777777777777777777777777",
     }},
    {"Info",
     [](HeadlessBackend& b, forms::Runtime&) {
       b.pressAlt('O');
       b.pressAlt('I');
     },
     {
         "                            Info...                            ",
         "                                                               ",
         "    ╔═════════════════════════════════════╗                    ",
         "    ║          KORAX Virenschutz          ║                    ",
         "    ║  Scannen, Säubern, Berichte lesen.  ║                    ",
         "    ║               ≡=──=≡                ║                    ",
         "    ║                                     ║    ╔══════════╗    ",
         "    ║                                     ║    ║    OK    ║    ",
         "    ╚═════════════════════════════════════╝    ╚══════════╝    ",
         "                                                               ",
     },
     {
         "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
         "777777777777777777777777777777777777777777777777777777777777777",
     }},
    {"Fehler1",
     [](HeadlessBackend&, forms::Runtime& runtime) { runtime.form("Fehler1").show(); },
     {
         "┌──────────────────────────────┐",
         "│   Laufwerk nicht bereit !!   │",
         "└──────────────────────────────┘",
     },
     {
         "44444444444444444444444444444444",
         "44444444444444444444444444444444",
         "44444444444444444444444444444444",
     }},
};

TEST_F(ProgramTest, FormsShowAsDesigned) {
  for (const FormPicture& picture : kFormPictures) {
    SCOPED_TRACE(picture.form);
    start();
    picture.open(backend_, *runtime_);
    run();
    const forms::Form& shown_form = form(picture.form);
    ASSERT_TRUE(shown_form.visible());
    EXPECT_EQ(textOf(shown_form), picture.text);
    EXPECT_EQ(backgroundsOf(shown_form), picture.backgrounds);
  }
}

// The text colours that the designs give, one cell of each caption.
TEST_F(ProgramTest, CaptionsShowInTheirDesignedColours) {
  const struct {
    const char* what;
    int row, column;  // on the screen
    int foreground, background;
  } menu_cells[] = {
      {"menu title", 4, 36, 4, 14},
      {"clock", 7, 34, 4, 7},
  }, options_cells[] = {
      {"options title", 4, 33, 4, 14},
      {"Verzeichnispfade:", 7, 14, 4, 7},
      {"KORAX:", 9, 15, 0, 7},  // after the access key K
      {"SCAN:", 11, 16, 0, 7},
      {"program directory typed in", 9, 21, 15, 8},
      {"Report-Datei", 14, 14, 0, 7},
      {"KORAXREP.DAT", 15, 17, 14, 8},
      {"Datei beim Beenden", 15, 38, 0, 7},
  };
  start();
  for (const auto& cell : menu_cells) {
    SCOPED_TRACE(cell.what);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).foreground, cell.foreground);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).background, cell.background);
  }
  backend_.pressAlt('O');
  backend_.pressAlt('K');
  backend_.type("C:\\KORAX");
  run();
  for (const auto& cell : options_cells) {
    SCOPED_TRACE(cell.what);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).foreground, cell.foreground);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).background, cell.background);
  }
}

TEST_F(ProgramTest, StartUpPlacesTheFormsAndShowsOnlyTheMenu) {
  start();
  EXPECT_EQ(form("start").top(), 4);
  EXPECT_EQ(form("Pfadang").top(), 4);
  EXPECT_TRUE(runtime_->isLoaded("Pfadang"));
  EXPECT_FALSE(runtime_->isLoaded("Info"));
  EXPECT_FALSE(runtime_->isLoaded("Fehler1"));
  EXPECT_TRUE(visible("start"));
  EXPECT_FALSE(visible("Pfadang"));
  EXPECT_EQ(runtime_->activeForm(), &form("start"));
}

// ------------------------------------------------------------------ start-up

TEST_F(ProgramTest, CdRomStartFollowsTheCurrentDrive) {
  const struct {
    const char* name;
    bool cd_rom_mapped;
    const char* working_directory;  // under the test's root
    std::int16_t flag;
    std::uint16_t last_function;  // AX handed to the last call
    std::uint16_t drive;          // CX of the drive check
  } cases[] = {
      {"no CD-ROM drive: the extension answers no letters", false, "drive_c/WORK", 0, 0x1500, 0},
      {"CD-ROM drive present, hard disk current", true, "drive_c/WORK", 0, 0x150B, 2},
      {"CD-ROM drive current, in its root", true, "cdrom", 1, 0x150B, 3},
      {"CD-ROM drive current, in a directory of it", true, "cdrom/TOOLS", 1, 0x150B, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "prefix" / "dosdevices" / "d:");
    if (c.cd_rom_mapped) mapCdRom();
    startIn(root_ / c.working_directory);
    EXPECT_EQ(program_.cdRomStart, c.flag);
    EXPECT_EQ(program_.registersIn.ax, c.last_function);
    EXPECT_EQ(program_.registersIn.bx, 0);
    if (c.last_function == 0x150B) {
      EXPECT_EQ(program_.registersIn.cx, c.drive);
    }
  }
}

TEST_F(ProgramTest, ClockShowsTheTimeBeforeTheFirstTimerEvent) {
  // Loading and showing the menu runs start-up but handles no event.
  makeProgram(root_ / "drive_c");
  form("start").show();
  runtime_->doEvents();
  EXPECT_EQ(form("start")["Bezeichnung1"].caption(), "07:05:09");
  EXPECT_EQ(shown(7, 34, 8), "07:05:09");
}

TEST_F(ProgramTest, ClockFollowsTheTimeOfDay) {
  const struct {
    std::chrono::milliseconds start, passed;
    const char* shows;
  } cases[] = {
      {kStartTime, 1s, "07:05:10"},
      {kStartTime, 3500ms, "07:05:12"},
      {13h + 59min + 59s + 400ms, 1s, "14:00:00"},
      {23h + 59min + 59s, 1s, "00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shows);
    clock_.setTimeOfDay(c.start);
    start();
    clock_.advance(c.passed);
    run();
    EXPECT_EQ(shown(7, 34, 8), c.shows);
  }
}

TEST_F(ProgramTest, InformationTextSplitsIntoThreePieces) {
  start();
  const std::string& text = program_.informationText;
  ASSERT_EQ(text.size(), 56u);
  // Each piece stands centred in its line, so none starts or ends blank.
  for (const auto& [first, length] : {std::pair{0, 17}, {17, 33}, {50, 6}}) {
    const std::string piece = text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(length));
    SCOPED_TRACE(utf8(piece));
    EXPECT_NE(piece.front(), ' ');
    EXPECT_NE(piece.back(), ' ');
    for (const char ch : piece) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
  }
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

// ------------------------------------------------------------------ exit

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
    EXPECT_TRUE(backend_.isShutDown());
    EXPECT_EQ(shown(1, 6, 5), "KORAX");
  }
}

TEST_F(ProgramTest, EscOnTheOptionsFormDoesNotEndTheProgram) {
  start();
  backend_.pressAlt('O');
  backend_.pressKey(KeyCode::Escape);
  EXPECT_TRUE(run());
  EXPECT_TRUE(visible("start"));
}

// The screen that stays when the program has ended.
TEST_F(ProgramTest, ExitBannerStaysOnTheTextScreen) {
  start();
  backend_.pressKey(KeyCode::Escape);
  ASSERT_FALSE(run());
  ASSERT_TRUE(backend_.isShutDown());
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
  EXPECT_EQ(shown(1, 0, 6), std::string(6, ' '));
  EXPECT_EQ(shown(1, 63, 17), std::string(17, ' '));
  for (int row = 0; row < 25; ++row) {
    if (row == 1) continue;
    EXPECT_EQ(backend_.rowText(row), std::string(80, ' ')) << "row " << row;
  }
  // No form and no desktop remain: every cell is on black.
  for (const Cell& cell : backend_.screen().cells) EXPECT_EQ(cell.background, 0);
  EXPECT_TRUE(backend_.screen().cursorVisible);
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
      {"CD-ROM start, box ticked, program directory set", true, 1, "C:\\UTIL", "drive_c/KORAXREP.DAT"},
      {"box ticked, program directory empty", false, 1, "", "drive_c/WORK/koraxrep.dat"},
      {"box ticked, C:\\UTIL", false, 1, "C:\\UTIL", "drive_c/UTIL/KoraxRep.dat"},
      {"box ticked, c:\\util", false, 1, "c:\\util", "drive_c/UTIL/KoraxRep.dat"},
      {"box ticked, trailing backslash", false, 1, "C:\\UTIL\\", nullptr},
      {"box clear", false, 0, "C:\\UTIL", nullptr},
      {"box greyed", false, 2, "", nullptr},
      {"box ticked, no report in the directory", false, 1, "C:\\EMPTY", nullptr},
      {"box ticked, directory missing", false, 1, "C:\\NOWHERE", nullptr},
      {"box ticked, drive not ready", false, 1, "A:", nullptr},
      {"box ticked, no such drive", false, 1, "Q:\\UTIL", nullptr},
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
    // The banner comes first and stays, whatever the removal does.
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

TEST_F(ProgramTest, OptionsTabOrderStartsOnOk) {
  start();
  backend_.pressAlt('O');
  run();
  EXPECT_EQ(focused("Pfadang"), "Befehl1");
  for (const char* next : {"Text2", "Text1", "Befehl2", "Kontroll1", "Befehl6", "Befehl1"}) {
    backend_.pressKey(KeyCode::Tab);
    run();
    EXPECT_EQ(focused("Pfadang"), next);
  }
}

TEST_F(ProgramTest, OptionsAccessKeysReachTheirBoxes) {
  start();
  backend_.pressAlt('O');
  backend_.pressAlt('K');
  backend_.type("C:\\KORAX\\");
  backend_.pressAlt('S');
  backend_.type(" C:\\SCANNER ");
  backend_.pressAlt('L');
  run();
  forms::Form& options = form("Pfadang");
  // Taken exactly as typed: blanks and the trailing backslash stay.
  EXPECT_EQ(options["Text2"].text(), "C:\\KORAX\\");
  EXPECT_EQ(options["Text1"].text(), " C:\\SCANNER ");
  EXPECT_EQ(options["Kontroll1"].value(), 1);
  // Closing with Esc keeps the edits.
  backend_.pressKey(KeyCode::Escape);
  backend_.pressAlt('O');
  run();
  EXPECT_EQ(options["Text2"].text(), "C:\\KORAX\\");
  EXPECT_EQ(options["Text1"].text(), " C:\\SCANNER ");
  EXPECT_EQ(options["Kontroll1"].value(), 1);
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
      {"Space on OK", [](HeadlessBackend& b) { b.type(" "); }},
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

TEST_F(ProgramTest, InfoOkHasNoAccessKey) {
  start();
  backend_.pressAlt('O');
  backend_.pressAlt('I');
  backend_.pressAlt('O');
  run();
  EXPECT_TRUE(visible("Info"));
  EXPECT_FALSE(visible("Pfadang"));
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
  for (const int column : {27, 36, 42, 50}) {  // L, n, b, !
    SCOPED_TRACE(column);
    EXPECT_EQ(backend_.cell(12, column).foreground, 14);
    EXPECT_EQ(backend_.cell(12, column).background, 4);
  }
  form("Fehler1").hide();
  run();
  EXPECT_EQ(shown(12, 24, 27).find("Laufwerk"), std::string::npos);
}

}  // namespace
}  // namespace korax
