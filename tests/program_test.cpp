// SPDX-License-Identifier: GPL-2.0-or-later
// The program as a user meets it, on the headless screen: the main menu,
// the options form, the Info form, the drive-not-ready notice, start-up
// and the exit sequence.
#include <fstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace korax {
namespace {

// ------------------------------------------------------------------ layouts

// How each form shows on the screen when it is opened as a user opens it.
struct FormPicture {
  // The name the form is looked up by in the runtime, and the label of the case in a failure
  // message.
  const char* form;
  // Brings the form up after start(). Key presses made here are only queued; the run() that
  // follows in the test handles them. The runtime is passed as well for a form that is shown by a
  // direct call and not by a key.
  void (*open)(HeadlessBackend&, forms::Runtime&);
  // One UTF-8 string for each row the form covers, top to bottom, as textOf() reads them.
  std::vector<std::string> text;
  // One hex digit for each cell, so each string is as long as the form is wide. For example, e is
  // colour 14, the title bar, and 7 is the plain form area.
  std::vector<std::string> backgrounds;
};

// The time in the first picture is kStartTime, 7h + 5min + 9s, so it has to change along with that
// constant. The texts hold multi-byte characters and can be longer in bytes than the form is wide;
// the background strings give the true width.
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
       // Info is opened from the options form, not from the menu. Both keys are queued at once,
       // and the second is handled after the first has made the options form the active one.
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

// All pictures share one fixture, so SetUp() runs once while start() builds a new Platform,
// Runtime and Program for each picture. The drawn form is then compared cell by cell.
TEST_F(ProgramTest, FormsShowAsDesigned) {
  for (const FormPicture& picture : kFormPictures) {
    SCOPED_TRACE(picture.form);
    start();
    picture.open(backend_, *runtime_);
    run();
    // The reference belongs to the current runtime_ and ends with the next start(), so it must
    // stay inside the loop.
    const forms::Form& shown_form = form(picture.form);
    ASSERT_TRUE(shown_form.visible());
    // textOf() takes its rows and columns from the form's own position and size, so this
    // comparison also fails when the height or width differs from the picture.
    EXPECT_EQ(textOf(shown_form), picture.text);
    EXPECT_EQ(backgroundsOf(shown_form), picture.backgrounds);
  }
}

// The text colours that the designs give, one cell of each caption.
TEST_F(ProgramTest, CaptionsShowInTheirDesignedColours) {
  // Two tables of one struct type, as the two forms cannot be seen at the same time. Rows and
  // columns count from 0 on the whole screen: the options form begins at row 4, column 8, so the R
  // of Report-Datei, in row 10 and column 6 of its picture, is cell 14, 14.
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
  // The menu has to be checked before Alt+O, because the options form takes its place on the
  // screen.
  for (const auto& cell : menu_cells) {
    SCOPED_TRACE(cell.what);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).foreground, cell.foreground);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).background, cell.background);
  }
  backend_.pressAlt('O');
  // Alt+K puts the focus in the program directory box, so the typed text lands there. Its first
  // letter then stands at row 9, column 21, which gives the table's colour check for typed text a
  // character to look at.
  backend_.pressAlt('K');
  backend_.type("C:\\KORAX");
  run();
  for (const auto& cell : options_cells) {
    SCOPED_TRACE(cell.what);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).foreground, cell.foreground);
    EXPECT_EQ(backend_.cell(cell.row, cell.column).background, cell.background);
  }
}

// The options form is loaded but hidden at start-up, so its position can already be checked. Info
// and Fehler1 are not loaded yet, which is why they are asked about through isLoaded() alone.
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
  // Each case tells which calls start-up made by the registers left over from the last one. The
  // drive number counts from A as 0, so 2 is C: and 3 is D:. Without a CD-ROM drive the last call
  // is 0x1500 and no drive check follows.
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
    // Takes away the D: of the case before. When there is none, remove() just returns false, so
    // the first case passes through here as well.
    fs::remove(root_ / "prefix" / "dosdevices" / "d:");
    if (c.cd_rom_mapped) mapCdRom();
    // The drives must be mapped before this call, because makeProgram() enters the host directory
    // as a DOS one, and the cdrom directories have a drive only while D: exists.
    startIn(root_ / c.working_directory);
    EXPECT_EQ(program_.cdRomStart, c.flag);
    EXPECT_EQ(program_.registersIn.ax, c.last_function);
    EXPECT_EQ(program_.registersIn.bx, 0);
    // CX means a drive only in the drive check. In the case without a CD-ROM drive the table's 0
    // is a filler and is not compared.
    if (c.last_function == 0x150B) {
      EXPECT_EQ(program_.registersIn.cx, c.drive);
    }
  }
}

TEST_F(ProgramTest, ClockShowsTheTimeBeforeTheFirstTimerEvent) {
  // Loading and showing the menu runs start-up but handles no event.
  makeProgram(root_ / "drive_c");
  // start() is not used here, as it would run the program until its input is used up and could let
  // a timer event set the clock.
  form("start").show();
  runtime_->doEvents();
  // The caption shows that start-up set the text, and the screen shows that it was also drawn.
  EXPECT_EQ(form("start")["Bezeichnung1"].caption(), "07:05:09");
  EXPECT_EQ(shown(7, 34, 8), "07:05:09");
}

// The clock label shows whole seconds, cut and not rounded: 07:05:09 plus 3500 ms is 12.5 seconds
// past the minute and shows as 12. The last two cases carry into the hour and over midnight, where
// 23:59:59 plus one second gives 00:00:00.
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
    // The time is set before start(), so that start-up already sees it. The advance comes
    // afterwards and is picked up by run().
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
  // The pieces are 17, 33 and 6 bytes long, together 56, and begin at 0, 17 and 50. The text is in
  // code page 437, where each character, umlauts and line drawing included, is one byte. The check
  // is an ASSERT because substr() throws if the text is shorter than a piece's start.
  ASSERT_EQ(text.size(), 56u);
  // Each piece stands centred in its line, so none starts or ends blank.
  for (const auto& [first, length] : {std::pair{0, 17}, {17, 33}, {50, 6}}) {
    const std::string piece = text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(length));
    SCOPED_TRACE(utf8(piece));
    EXPECT_NE(piece.front(), ' ');
    EXPECT_NE(piece.back(), ' ');
    // The cast matters where char is signed: the ä of the second piece is byte 0x84, which would
    // otherwise compare as a negative number and fail as if it were a control character.
    for (const char ch : piece) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
  }
}

// ------------------------------------------------------------------ menu

TEST_F(ProgramTest, TabRunsScanOptionExitClean) {
  // The focus begins on SCAN. Four Tabs go once round and end there again, so the Shift+Tab after
  // the loop also shows the wrap backwards, from the first button to the last.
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
         // Two Tabs from SCAN are enough: in the Tab order BEENDEN comes before CLEAN, although it
         // stands below it on the screen.
         b.pressKey(KeyCode::Tab);
         b.pressKey(KeyCode::Tab);
         b.pressKey(KeyCode::Enter);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // Each way ends the program, so the next one needs a new one. The backend is the same object
    // throughout.
    start();
    way.press(backend_);
    EXPECT_FALSE(run());
    EXPECT_TRUE(runtime_->ended());
    EXPECT_TRUE(backend_.isShutDown());
    // The backend can still be read after it is shut down; the banner in row 1 shows that the exit
    // sequence ran and not just the end of the loop.
    EXPECT_EQ(shown(1, 6, 5), "KORAX");
  }
}

// Esc ends the program only from the menu. On the options form it closes that form, so run() must
// still report a living program.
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
  // The spans join without a gap: 6 to 10, 11 to 31, 32 to 45 and 46 to 62. With the blank checks
  // further down, for columns 0 to 5 and 63 to 79, they account for all 80 columns of row 1.
  // Columns here count from 0, so 46 is the tab stop at column 47.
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
      // A blank shows no foreground, so its colour is left open; its background is covered by the
      // check over the whole screen below.
      if (span.text[static_cast<std::size_t>(column - span.column)] == ' ') continue;
      EXPECT_EQ(backend_.cell(1, column).foreground, span.color) << "column " << column;
      EXPECT_EQ(backend_.cell(1, column).background, 0) << "column " << column;
    }
  }
  EXPECT_EQ(shown(1, 0, 6), std::string(6, ' '));
  EXPECT_EQ(shown(1, 63, 17), std::string(17, ' '));
  // Row 1 holds the banner and was compared above; each other row must be blank across its full
  // width.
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

// A start from the CD-ROM removes the report in the root of C:, whatever the box and the directory
// say. Otherwise only a box value of 1 removes one, from the program directory, or from the
// current directory, here C:\WORK, when that is empty. The greyed value 2 does not count as
// ticked. The report on the CD-ROM must survive each case.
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
  // D: is mapped for all cases, so those started from C:\WORK also show that the drive being there
  // does not make it a CD-ROM start.
  mapCdRom();
  fs::create_directories(root_ / "drive_c" / "EMPTY");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back whatever the case before removed. Each stream is a temporary that closes at the
    // end of the statement, so the files are complete before the program starts.
    for (const std::string& report : reports) std::ofstream(root_ / report) << "Bericht\r\n";
    startIn(c.cd_rom_start ? root_ / "cdrom" : root_ / "drive_c" / "WORK");
    // With the wrong flag the case would go through the other branch of the exit and prove
    // nothing, so the test stops here.
    ASSERT_EQ(program_.cdRomStart, c.cd_rom_start ? 1 : 0);
    // The options form can be filled in while hidden, since start-up has loaded it. The menu stays
    // active, so the Esc below ends the program and does not close this form.
    forms::Form& options = form("Pfadang");
    options["Kontroll1"].setValue(c.box);
    options["Text2"].setText(c.program_directory);
    backend_.pressKey(KeyCode::Escape);
    EXPECT_FALSE(run());
    // The banner comes first and stays, whatever the removal does.
    EXPECT_EQ(shown(1, 6, 5), "KORAX");
    // A report should still exist if the case removes none or names another one. The nullptr test
    // has to come first, because comparing a string with a null pointer is undefined.
    for (const std::string& report : reports)
      EXPECT_EQ(fs::exists(root_ / report), c.removed == nullptr || report != c.removed) << report;
  }
}

// ------------------------------------------------------------------ options form

TEST_F(ProgramTest, OptionsOpenFromTheMenuAndCloseBackToIt) {
  // The openings and closings are tried in all ten pairs within one run of the program. Each pass
  // therefore depends on the one before having come back to the menu.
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
         // Moves the focus from OK into a text box first, to show that Enter closes the form from
         // there too.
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
      // The opening is run by itself, so the open form can be checked before the closing input is
      // queued.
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

// The focus begins on OK, the last stop of the round, so the first Tab goes to Text2 and the sixth
// comes back to Befehl1.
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
  // This access key does more than move the focus: it also ticks the box, which goes from 0 to 1.
  backend_.pressAlt('L');
  run();
  forms::Form& options = form("Pfadang");
  // Taken exactly as typed: blanks and the trailing backslash stay.
  EXPECT_EQ(options["Text2"].text(), "C:\\KORAX\\");
  EXPECT_EQ(options["Text1"].text(), " C:\\SCANNER ");
  EXPECT_EQ(options["Kontroll1"].value(), 1);
  // Closing with Esc keeps the edits.
  backend_.pressKey(KeyCode::Escape);
  // Opens the form again from the menu; the values must have lasted through hiding and showing it.
  backend_.pressAlt('O');
  run();
  EXPECT_EQ(options["Text2"].text(), "C:\\KORAX\\");
  EXPECT_EQ(options["Text1"].text(), " C:\\SCANNER ");
  EXPECT_EQ(options["Kontroll1"].value(), 1);
}

// A click on the label must have no effect but the tone, so the test takes the screen and the
// focus beforehand and compares both afterwards, along with the check box and the bell.
TEST_F(ProgramTest, ReportFileLabelOnlySoundsATone) {
  start();
  backend_.pressAlt('O');
  run();
  // A copy, not a reference, as the backend's own frame goes on changing with the click.
  const Frame before = backend_.screen();
  const std::string focus_before = focused("Pfadang");
  backend_.click(15, 22);  // on "KORAXREP.DAT"
  run();
  // Stops the test if there is no tone, since the next lines read the first entry.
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

TEST_F(ProgramTest, InfoPrintsTheInformationTextAfreshEachTime) {
  // The inside of the picture box, from row 9, column 13 of the screen: the
  // three pieces centred, the first in red, the others in black.
  const struct {
    // Each text fills the 37 columns inside the box. The 17 characters of the first piece leave 10
    // blanks on either side; the 6 of the third leave 31, with 15 on the left and 16 on the right.
    std::string_view text;
    int color;
  } rows[] = {
      {"          KORAX Virenschutz          ", 4},
      {"  Scannen, Säubern, Berichte lesen.  ", 0},
      {"               ≡=──=≡                ", 0},
      {"                                     ", 0},
      {"                                     ", 0},
  };
  // Used for both openings, so the second drawing is held to the same text and colours as the
  // first.
  const auto check_picture = [&] {
    for (int row = 0; row < 5; ++row) {
      SCOPED_TRACE(row);
      const auto& expected = rows[row];
      EXPECT_EQ(shown(9 + row, 13, 37), expected.text);
      for (int column = 13; column < 13 + 37; ++column) {
        // Only cells with a visible character have a colour worth comparing.
        if (backend_.cell(9 + row, column).character == ' ') continue;
        EXPECT_EQ(backend_.cell(9 + row, column).foreground, expected.color) << "column " << column;
      }
    }
  };
  start();
  backend_.pressAlt('O');
  backend_.pressAlt('I');
  run();
  ASSERT_TRUE(visible("Info"));
  EXPECT_FALSE(visible("Pfadang"));
  EXPECT_FALSE(visible("start"));
  check_picture();

  backend_.pressKey(KeyCode::Enter);
  run();
  EXPECT_FALSE(runtime_->isLoaded("Info"));
  backend_.pressAlt('I');
  run();
  ASSERT_TRUE(visible("Info"));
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
    // Unlike the options form, which stays loaded when it closes, Info must be gone from the
    // runtime.
    EXPECT_FALSE(runtime_->isLoaded("Info"));
    EXPECT_TRUE(visible("Pfadang"));
    EXPECT_FALSE(visible("start"));
    EXPECT_EQ(runtime_->activeForm(), &form("Pfadang"));
  }
}

// The second Alt+O arrives when Info is active. On the options form the same key presses OK and
// closes it; here it must do nothing.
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
  // The notice is shown over the menu by a direct call. The Tab must still move the menu's focus,
  // from Befehl2 to Befehl3, as if the notice were not there.
  start();
  form("Fehler1").show();
  backend_.pressKey(KeyCode::Tab);
  run();
  EXPECT_EQ(runtime_->activeForm(), &form("start"));
  EXPECT_EQ(focused("start"), "Befehl3");
  EXPECT_EQ(form("Fehler1").focused(), nullptr);
  // Yellow on red in a frame, the text after three blanks in the middle row.
  EXPECT_EQ(shown(12, 24, 27), "   Laufwerk nicht bereit !!");
  // The notice begins at column 23, so its fifth cell, the L, is column 27. One cell is taken from
  // each word and one from the closing marks.
  for (const int column : {27, 36, 42, 50}) {  // L, n, b, !
    SCOPED_TRACE(column);
    EXPECT_EQ(backend_.cell(12, column).foreground, 14);
    EXPECT_EQ(backend_.cell(12, column).background, 4);
  }
  form("Fehler1").hide();
  run();
  // The same 27 cells are read again after hiding, to show that the notice was also wiped from the
  // screen.
  EXPECT_EQ(shown(12, 24, 27).find("Laufwerk"), std::string::npos);
}

}  // namespace
}  // namespace korax
