// SPDX-License-Identifier: GPL-2.0-or-later
// The scan dialog and the other scan options with their switch help, as a
// user meets them on the headless screen.
#include <string>
#include <vector>

#include "program_fixture.h"
#include "tests/golden_screen.h"

namespace korax {
namespace {

// ------------------------------------------------------------------ layouts

// The dialog in each layout and the other scan options, each as the user
// first opens it, with a switch definition file that repeats the design
// captions.
TEST_F(ProgramTest, ScanFormsShowAsDesigned) {
  // Kontroll4 comes before Kontroll3 in both scanv2 focus rounds because the round follows the
  // rows on the screen: in the normal layout Kontroll4 stands on row 14 of the form and Kontroll3
  // on row 15. The preset-path round lacks the lists and the first three buttons, which that
  // layout hides.
  const struct {
    const char* form;
    bool preset_path;
    std::string alt_keys;  // pressed from the main menu
    const char* golden;
    // Expected Tab order, beginning with the control that has the focus when the form opens.
    std::vector<std::string> focus_round;
  } cases[] = {
      {"scanv2", false, "S", "form-scanv2.txt",
       {"Laufwerk1", "Verzeichnis1", "Befehl1", "Befehl2", "Befehl3", "Befehl4", "Befehl5", "Kontroll1", "Kontroll2",
        "Kontroll4", "Kontroll3"}},
      {"scanv2", true, "S", "form-scanv2-preset-path.txt",
       {"Befehl7", "Kontroll1", "Kontroll2", "Kontroll4", "Kontroll3", "Befehl4", "Befehl5"}},
      {"Sonst1", false, "SS", "form-Sonst1.txt",
       {"Option1", "Option2", "Kontroll1", "Text1", "Kontroll2", "Text2", "Befehl1", "Befehl2", "Kontroll3",
        "Kontroll4"}},
  };
  // Written ahead of the loop, so that the file is in place before each start().
  writeFile("drive_c/KORAX3.PRG", kSwitchFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    start();
    // The layout is decided by this box on the other form, so it has to be set before the keys
    // below bring up the dialog.
    form("Sonst1")["Kontroll2"].setValue(c.preset_path ? 1 : 0);
    // On the scan dialog, the extra-switch marker shows.
    if (c.form == std::string_view("scanv2")) form("Sonst1")["Kontroll1"].setValue(1);
    // The keys wait in the backend until run() and are then handled in order, each by the form
    // that is active by that time. Of "SS", the first S opens the scan dialog from the main menu
    // and the second presses " &Sonstiges " there.
    for (const char key : c.alt_keys) backend_.pressAlt(key);
    run();
    ASSERT_TRUE(visible(c.form));
    // Compared before the focus round is taken, so that the picture is the form in its opening
    // state.
    expectGoldenScreen(backend_, c.golden, std::string(c.form) + (c.preset_path ? " in the preset-path layout" : "") + " as it opens");
    EXPECT_EQ(focusRound(c.form), c.focus_round);
  }
}

// The dialog as " &SCAN " opens it, in each layout.
TEST_F(ProgramTest, ScanDialogShowsInEitherLayout) {
  // Each text is the form's own area, 70 columns wide, and has as many rows as the form is high in
  // that layout: 18 in the normal one, 12 with the preset path. A change to a control's place has
  // to be made here and in the table of places in the next test.
  const struct {
    const char* name;
    bool preset_path;
    int top;
    std::vector<std::string> text;
  } cases[] = {
      {"normal layout",
       false,
       4,
       {
           "                           S C A N N E N                              ",
           "                                                                      ",
           "                           C:\\                    ┌───────────────┐   ",
           "     c:     ↓               UTIL                  │  Verzeichnis  │   ",
           "                            WORK                  └───────────────┘   ",
           "                                                  ┌───────────────┐   ",
           "                                                  │  Laufwerk: c  │   ",
           "                                                  └───────────────┘   ",
           "                                                  ┌───────────────┐   ",
           "                                                  │    Alle LW    │   ",
           "                                                  └───────────────┘   ",
           "                                                  ┌───────────────┐   ",
           "   [ ] Nur BOOT-Area                              │   Sonstiges   │☼  ",
           "   [ ] Mit Subdir                                 └───────────────┘   ",
           "   [ ] Alle Files                                 ┌───────────────┐   ",
           "   [ ] Kein Speichertest                          │    Beenden    │   ",
           "                                                  └───────────────┘   ",
           "                                                                      ",
       }},
      {"preset-path layout",
       true,
       6,
       {
           "                           S C A N N E N                              ",
           "                                                                      ",
           "     ┌Voreingestellter Pfad:────────────┐       ╔═══════════════╗     ",
           "     │ C:\\TEMP                          │       ║     Start     ║     ",
           "     └──────────────────────────────────┘       ╚═══════════════╝     ",
           "                                                ┌───────────────┐     ",
           "      [ ] Nur BOOT-Area                         │   Sonstiges   │☼    ",
           "      [ ] Mit Subdir                            └───────────────┘     ",
           "      [ ] Alle Files                            ┌───────────────┐     ",
           "      [ ] Kein Speichertest                     │    Beenden    │     ",
           "                                                └───────────────┘     ",
           "                                                                      ",
       }},
  };
  writeFile("drive_c/KORAX3.PRG", kSwitchFile);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    form("Sonst1")["Kontroll1"].setValue(1);  // the extra-switch marker shows
    // Set while the dialog is still hidden; Alt+S then shows it already laid out.
    form("Sonst1")["Kontroll2"].setValue(c.preset_path ? 1 : 0);
    backend_.pressAlt('S');
    run();
    const forms::Form& scan = form("scanv2");
    ASSERT_TRUE(scan.visible());
    EXPECT_FALSE(visible("start"));
    EXPECT_EQ(scan.top(), c.top);
    std::vector<std::string> rows = textOf(scan);
    // Both sides need the same number of rows to compare equal. Should the form give fewer rows
    // than expected, resize adds empty strings, which differ from the 70-column rows above, so the
    // comparison still fails.
    rows.resize(c.text.size());  // the rows the layout uses
    EXPECT_EQ(rows, c.text);
  }
}

// Where the controls that both layouts show stand, and what each shows.
TEST_F(ProgramTest, PresetPathBoxSwitchesTheHiddenScanDialog) {
  // Positions count from the form's own corner, not from the screen's. The form's left edge is at
  // screen column 5, so Kontroll1 at 12, 3 in the normal layout, with the form's top at 4, is met
  // on the screen at row 16, column 8. Befehl7 has the same place twice: it is shown in one layout
  // only and does not move.
  const struct {
    const char* control;
    int normalTop, normalLeft, presetTop, presetLeft;
  } places[] = {
      {"Befehl4", 11, 50, 5, 48},      {"Befehl5", 14, 50, 8, 48},      {"Bezeichnung2", 12, 67, 6, 65},
      {"Kontroll1", 12, 3, 6, 6},      {"Kontroll2", 13, 3, 7, 6},      {"Kontroll4", 14, 3, 8, 6},
      {"Kontroll3", 15, 3, 9, 6},      {"Bezeichnung7", 12, 7, 6, 10},  {"Bezeichnung3", 13, 7, 7, 10},
      {"Bezeichnung6", 14, 7, 8, 10},  {"Bezeichnung5", 15, 7, 9, 10},  {"Befehl7", 2, 48, 2, 48},
  };
  // Controls not named in either list are on view in both layouts, apart from the marker
  // Bezeichnung2, which depends on the extra-switch box.
  const char* normal_only[] = {"Befehl1", "Befehl2", "Befehl3", "Laufwerk1", "Verzeichnis1"};
  const char* preset_only[] = {"Befehl7", "Rahmen1", "Bezeichnung4"};
  // Reads positions and visibility from the controls and not from the screen, so it also works
  // while the scan dialog is hidden behind the other options. Places are checked for hidden
  // controls too, such as Befehl7 in the normal layout.
  const auto expect_layout = [&](bool preset_path) {
    forms::Form& f = form("scanv2");
    for (const auto& p : places) {
      SCOPED_TRACE(p.control);
      EXPECT_EQ(f[p.control].top(), preset_path ? p.presetTop : p.normalTop);
      EXPECT_EQ(f[p.control].left(), preset_path ? p.presetLeft : p.normalLeft);
    }
    for (const char* name : normal_only) EXPECT_EQ(f[name].visible(), !preset_path) << name;
    for (const char* name : preset_only) EXPECT_EQ(f[name].visible(), preset_path) << name;
  };
  start();
  backend_.pressAlt('S');
  backend_.pressAlt('S');  // " &Sonstiges "
  run();
  ASSERT_TRUE(visible("Sonst1"));
  EXPECT_FALSE(visible("scanv2"));
  forms::Form& options = form("Sonst1");
  // Both references are used to the end of the test while the two forms take turns on the screen.
  // This relies on the forms being hidden, not unloaded, when the other one opens.
  forms::Form& scan = form("scanv2");

  backend_.click(15, 14);  // the preset path's box
  run();
  EXPECT_EQ(options["Kontroll2"].value(), 1);
  EXPECT_EQ(options["Kontroll2"].foreColor(), 14);
  // The click alone lays out the hidden dialog; it does not wait for the dialog to be shown again.
  EXPECT_EQ(scan.top(), 6);
  EXPECT_EQ(scan.height(), 12);
  // The caption is one blank followed by the path, which keeps the path off the frame's left edge.
  EXPECT_EQ(scan["Bezeichnung4"].caption(), " C:\\TEMP");
  expect_layout(true);

  // An empty path gives a lone blank; a path edited after the click shows
  // when the dialog is drawn again.
  options["Text2"].setText("");
  // Two clicks, because the caption is rebuilt when the box changes: the first clears the box, the
  // second ticks it again and takes up the emptied path. The box must end up ticked for the
  // preset-path checks that follow.
  backend_.click(15, 14);
  backend_.click(15, 14);
  run();
  EXPECT_EQ(scan["Bezeichnung4"].caption(), " ");
  options["Text2"].setText("D:\\DATEN");
  // Editing the path by itself leaves the caption as it was.
  EXPECT_EQ(scan["Bezeichnung4"].caption(), " ");
  backend_.pressKey(KeyCode::Enter);  // " &OK " is the default button
  run();
  ASSERT_TRUE(visible("scanv2"));
  EXPECT_FALSE(visible("Sonst1"));
  EXPECT_EQ(scan["Bezeichnung4"].caption(), " D:\\DATEN");
  // Screen row 9 is the form's top, 6, plus the caption's row 3 within the form; column 11 is the
  // form's left edge, 5, plus 6.
  EXPECT_EQ(shown(9, 11, 9), " D:\\DATEN");
  // The drive list, which has the focus first in the normal layout, is hidden here, so the focus
  // has to rest on a control that this layout shows.
  EXPECT_EQ(focused("scanv2"), "Befehl7");

  backend_.pressAlt('S');
  backend_.click(15, 14);
  run();
  EXPECT_EQ(options["Kontroll2"].value(), 0);
  EXPECT_EQ(options["Kontroll2"].foreColor(), 0);
  EXPECT_EQ(scan.top(), 4);
  EXPECT_EQ(scan.height(), 18);
  // With the box cleared the caption is quite empty, in contrast to the lone blank that a ticked
  // box with an empty path gives.
  EXPECT_EQ(scan["Bezeichnung4"].caption(), "");
  expect_layout(false);
}

// ------------------------------------------------------------------ scan dialog

TEST_F(ProgramTest, ScanDialogClosesBackToTheMenu) {
  // The click falls on the button's caption row: row 15 of the form plus its top, 4, gives screen
  // row 19.
  const struct {
    const char* name;
    void (*close)(HeadlessBackend&);
  } closings[] = {
      {"Esc", [](HeadlessBackend& b) { b.pressKey(KeyCode::Escape); }},
      {"Alt+B", [](HeadlessBackend& b) { b.pressAlt('B'); }},
      {"click on Beenden", [](HeadlessBackend& b) { b.click(19, 62); }},
  };
  // Started once for all the closings: each round opens the dialog from the menu to which the
  // round before has returned, so a closing that leaves the wrong form active also upsets the next
  // round.
  start();
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.name);
    backend_.pressAlt('S');
    run();
    ASSERT_TRUE(visible("scanv2"));
    closing.close(backend_);
    EXPECT_TRUE(run());
    EXPECT_FALSE(visible("scanv2"));
    EXPECT_TRUE(visible("start"));
    EXPECT_EQ(runtime_->activeForm(), &form("start"));
  }
}

TEST_F(ProgramTest, ScanDialogTabOrder) {
  start();
  backend_.pressAlt('S');
  run();
  EXPECT_EQ(focused("scanv2"), "Laufwerk1");
  // The last name is the first control again, which shows that the order wraps round. Befehl7 is
  // missing because it is hidden in the normal layout and Tab passes over it.
  for (const char* next : {"Verzeichnis1", "Befehl1", "Befehl2", "Befehl3", "Befehl4", "Befehl5", "Kontroll1",
                           "Kontroll2", "Kontroll4", "Kontroll3", "Laufwerk1"}) {
    backend_.pressKey(KeyCode::Tab);
    run();
    EXPECT_EQ(focused("scanv2"), next);
  }
}

// "Nur BOOT-Area" and "Mit Subdir" exclude each other; the other two boxes
// only show their state in colour.  Boxes at rows 16 to 19, column 8.
TEST_F(ProgramTest, OptionBoxesInterlockAndShowTheirState) {
  // A value of 0 is clear, 1 ticked and 2 greyed. Colour 14 marks a ticked box and 0 any other, so
  // a greyed box has the same colour as a clear one and differs by its value and by being
  // disabled.
  struct State {
    int value;
    int colour;
    bool enabled;
  };
  // Example: a click on row 16 ticks the boot-area box, which becomes 1 in colour 14, while the
  // subdirectory box goes to 2 and is disabled. A click on row 17 then changes nothing. Clicking
  // row 16 once more gives back the starting state.
  const struct {
    const char* name;
    std::vector<int> clicks;  // rows of the boxes clicked, in order
    // In the order Kontroll1 to Kontroll4, which is not the order on the screen: all files is
    // clicked on row 18 and no memory test on row 19.
    State boot, subdirs, no_memory_test, all_files;
    // Whether Befehl1 is enabled. Ticking the boot area disables it; ticking the subdirectories
    // greys the boot-area box but leaves the button usable.
    bool directory_button;
  } cases[] = {
      {"nothing ticked", {}, {0, 0, true}, {0, 0, true}, {0, 0, true}, {0, 0, true}, true},
      {"boot area ticked", {16}, {1, 14, true}, {2, 0, false}, {0, 0, true}, {0, 0, true}, false},
      {"boot area ticked, a click on the greyed box", {16, 17}, {1, 14, true}, {2, 0, false}, {0, 0, true},
       {0, 0, true}, false},
      {"boot area ticked and cleared", {16, 16}, {0, 0, true}, {0, 0, true}, {0, 0, true}, {0, 0, true}, true},
      {"subdirectories ticked", {17}, {2, 0, false}, {1, 14, true}, {0, 0, true}, {0, 0, true}, true},
      {"subdirectories ticked and cleared", {17, 17}, {0, 0, true}, {0, 0, true}, {0, 0, true}, {0, 0, true}, true},
      {"the other two ticked", {18, 19}, {0, 0, true}, {0, 0, true}, {1, 14, true}, {1, 14, true}, true},
      {"the other two ticked and cleared", {18, 19, 18, 19}, {0, 0, true}, {0, 0, true}, {0, 0, true},
       {0, 0, true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new start for each case, because the clicks toggle the boxes and the expected states count
    // from all four being clear.
    start();
    backend_.pressAlt('S');
    for (const int row : c.clicks) backend_.click(row, 8);
    run();
    forms::Form& scan = form("scanv2");
    const struct {
      const char* box;
      State expected;
    } boxes[] = {{"Kontroll1", c.boot}, {"Kontroll2", c.subdirs}, {"Kontroll3", c.no_memory_test},
                 {"Kontroll4", c.all_files}};
    for (const auto& [box, expected] : boxes) {
      SCOPED_TRACE(box);
      EXPECT_EQ(scan[box].value(), expected.value);
      EXPECT_EQ(scan[box].foreColor(), expected.colour);
      EXPECT_EQ(scan[box].enabled(), expected.enabled);
    }
    EXPECT_EQ(scan["Befehl1"].enabled(), c.directory_button);
  }
}

// The settle rule: a box set to 2 by the program does nothing, and one set
// to 0 gives the other box back, enabled and cleared.
TEST_F(ProgramTest, InterlockSettlesWhenTheProgramSetsTheBoxes) {
  // The dialog is not opened here: the interlock answers setValue() on a form that is not on the
  // screen just as it answers a click.
  start();
  forms::Form& scan = form("scanv2");
  scan["Kontroll2"].setValue(1);
  EXPECT_EQ(scan["Kontroll1"].value(), 2);
  // Ticking one box puts the other at 2, so a 2 must not act back on its partner. The checks below
  // show that nothing follows from it: Kontroll1 stays greyed, and even Kontroll2's own colour
  // stays at the 14 it got when it was ticked.
  scan["Kontroll2"].setValue(2);
  EXPECT_EQ(scan["Kontroll1"].value(), 2);
  EXPECT_FALSE(scan["Kontroll1"].enabled());
  EXPECT_EQ(scan["Kontroll2"].foreColor(), 14);
  scan["Kontroll2"].setValue(0);
  EXPECT_EQ(scan["Kontroll1"].value(), 0);
  EXPECT_TRUE(scan["Kontroll1"].enabled());
  EXPECT_EQ(scan["Kontroll2"].foreColor(), 0);
  // The same rule from the other side: a boot-area box at 2 neither greys the subdirectory box nor
  // disables Befehl1, as a 1 would.
  scan["Kontroll1"].setValue(2);
  EXPECT_TRUE(scan["Kontroll2"].enabled());
  EXPECT_TRUE(scan["Befehl1"].enabled());
  EXPECT_EQ(scan["Kontroll2"].value(), 0);
}

TEST_F(ProgramTest, ListsTurnRedWhileTheyHaveTheFocus) {
  start();
  backend_.pressAlt('S');
  run();
  forms::Form& scan = form("scanv2");
  // The steps follow the Tab order, as the Tab at the end of one round gives the focus that the
  // next round expects. The third step, on a button, shows that both lists go back to colour 0.
  const struct {
    const char* focus;
    int drive_colour, directory_colour;
  } steps[] = {{"Laufwerk1", 4, 0}, {"Verzeichnis1", 0, 4}, {"Befehl1", 0, 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.focus);
    EXPECT_EQ(focused("scanv2"), step.focus);
    EXPECT_EQ(scan["Laufwerk1"].foreColor(), step.drive_colour);
    EXPECT_EQ(scan["Verzeichnis1"].foreColor(), step.directory_colour);
    // On the screen: the drive "c:", and the directory list's entry below
    // the open directory.
    ASSERT_EQ(shown(7, 10, 2), "c:");
    // The form property and the drawn cell are checked separately, since a colour could be set
    // without the control being drawn again. Row 7 is the form's top, 4, plus 3; columns 10 and 33
    // are the form's left edge, 5, plus 5 and 28.
    EXPECT_EQ(backend_.cell(7, 10).foreground, step.drive_colour);
    EXPECT_EQ(backend_.cell(7, 10).background, 7);
    EXPECT_EQ(backend_.cell(7, 33).foreground, step.directory_colour);
    backend_.pressKey(KeyCode::Tab);
    run();
  }
}

TEST_F(ProgramTest, DriveChangeFollowsTheNewDrive) {
  // Called before start(), so that d: is there when the program sets up its drive list.
  mapCdRom();
  start();
  backend_.pressAlt('S');
  // The drive list has the focus when the dialog opens, so the key goes to it without a Tab first.
  backend_.pressKey(KeyCode::Down);  // c: to d:
  run();
  forms::Form& scan = form("scanv2");
  EXPECT_EQ(scan["Laufwerk1"].drive(), "d:");
  EXPECT_EQ(scan["Verzeichnis1"].path(), "D:\\");
  EXPECT_EQ(scan["Befehl2"].caption(), " &Laufwerk: d ");
  backend_.pressKey(KeyCode::Up);
  run();
  EXPECT_EQ(scan["Verzeichnis1"].path(), "C:\\");
  EXPECT_EQ(scan["Befehl2"].caption(), " &Laufwerk: c ");
  // A drive that is ready must not take the path of the missing disk: no beep, and the notice form
  // is not even loaded.
  EXPECT_EQ(backend_.bells(), 0);
  EXPECT_FALSE(runtime_->isLoaded("Fehler1"));
}

// A floppy drive without a disk: one beep, the notice for 1.5 s on the
// clock (also across midnight), everything back on the old drive; a key
// typed meanwhile is handled afterwards.
TEST_F(ProgramTest, DriveNotReadyShowsTheNoticeAndGoesBack) {
  // The second time makes the wait cross midnight: 23:59:59.2 plus 1.5 s ends at 00:00:00.7, where
  // the time of day is smaller than at the start. A wait that simply compared times of day would
  // go wrong here.
  const std::chrono::milliseconds start_times[] = {kStartTime, 23h + 59min + 59s + 200ms};
  for (const auto start_time : start_times) {
    SCOPED_TRACE(timeText(start_time));
    clock_.setTimeOfDay(start_time);
    start();
    backend_.pressAlt('S');
    run();
    forms::Form& scan = form("scanv2");
    scan["Verzeichnis1"].setPath("C:\\UTIL");
    ASSERT_EQ(focused("scanv2"), "Laufwerk1");

    // Counted as a difference because the backend and its bell count live on through both rounds.
    const int bells_before = backend_.bells();
    std::chrono::milliseconds slept{0};
    bool notice_shown = true;
    std::string focus_during_wait;
    // Runs at each sleep of the program, so the wait may be made of one sleep or of many. The
    // durations are added up, and the notice must be on the screen at each of them. As
    // notice_shown starts out true, it is the total of 1500 ms that proves the hook ran at all.
    programClock_.onSleep = [&](std::chrono::milliseconds duration) {
      slept += duration;
      notice_shown = notice_shown && visible("Fehler1") && shown(12, 24, 27) == "   Laufwerk nicht bereit !!";
      focus_during_wait = focused("scanv2");
    };
    backend_.pressKey(KeyCode::Up);  // c: to a:
    // Queued before run(), so it is already waiting while the notice is up. The focus is still on
    // the drive list during the wait and on the directory list afterwards, so the key was neither
    // lost nor handled early.
    backend_.pressKey(KeyCode::Tab);
    run();
    // The hook refers to variables of this round, so it must be taken off before they go out of
    // scope.
    programClock_.onSleep = nullptr;

    EXPECT_EQ(backend_.bells() - bells_before, 1);
    EXPECT_EQ(slept, 1500ms);
    EXPECT_TRUE(notice_shown);
    EXPECT_EQ(focus_during_wait, "Laufwerk1");
    EXPECT_FALSE(visible("Fehler1"));
    EXPECT_EQ(scan["Laufwerk1"].drive(), "c:");
    EXPECT_EQ(scan["Verzeichnis1"].path(), "C:\\UTIL");
    EXPECT_EQ(scan["Befehl2"].caption(), " &Laufwerk: c ");
    EXPECT_EQ(focused("scanv2"), "Verzeichnis1");
    EXPECT_EQ(runtime_->activeForm(), &scan);
  }
}

TEST_F(ProgramTest, EnterInTheDirectoryListOpensTheHighlightedEntry) {
  // Made before start(), so that UTIL has an entry of its own to show once it is opened.
  fs::create_directories(root_ / "drive_c" / "UTIL" / "NEU");
  start();
  backend_.pressAlt('S');
  backend_.pressKey(KeyCode::Tab);   // to the directory list, on C:\ .
  backend_.pressKey(KeyCode::Down);  // UTIL highlighted, not opened
  run();
  forms::Control& directories = form("scanv2")["Verzeichnis1"];
  EXPECT_EQ(directories.path(), "C:\\");
  EXPECT_EQ(directories.list(directories.listIndex()), "C:\\UTIL");
  backend_.pressKey(KeyCode::Enter);
  run();
  EXPECT_EQ(directories.path(), "C:\\UTIL");
  // Index 0 is the first directory below the open one; entries are full paths, not bare names.
  EXPECT_EQ(directories.list(0), "C:\\UTIL\\NEU");
  // Enter belongs to the list while it has the focus: it opens the entry and leaves the dialog
  // standing.
  EXPECT_TRUE(visible("scanv2"));
  // Enter on the parent goes back up.
  backend_.pressKey(KeyCode::Up);
  backend_.pressKey(KeyCode::Up);
  backend_.pressKey(KeyCode::Enter);
  run();
  EXPECT_EQ(directories.path(), "C:\\");
}

// Host names that code page 437 cannot show are left out of the list.
TEST_F(ProgramTest, DirectoryListShowsWhatDosCanName) {
  fs::create_directories(root_ / "drive_c" / "Bücher");
  fs::create_directories(root_ / "drive_c" / "日本");
  // On a POSIX host the backslash is an ordinary character, so this is one directory. As a DOS
  // path it would mean b below a, so it has to be left out although both letters can be shown.
  fs::create_directories(root_ / "drive_c" / "a\\b");
  start();
  backend_.pressAlt('S');
  run();
  const forms::Control& directories = form("scanv2")["Verzeichnis1"];
  std::vector<std::string> names;
  // The list holds code page 437 bytes; they are turned into UTF-8 to compare with the names in
  // this source.
  for (int i = 0; i < directories.listCount(); ++i) names.push_back(utf8(directories.list(i)));
  EXPECT_EQ(names, (std::vector<std::string>{"C:\\Bücher", "C:\\UTIL", "C:\\WORK"}));
}

TEST_F(ProgramTest, SonstigesOpensTheOtherOptionsAndOkComesBack) {
  start();
  backend_.pressAlt('S');
  backend_.pressAlt('S');
  run();
  EXPECT_TRUE(visible("Sonst1"));
  EXPECT_FALSE(visible("scanv2"));
  EXPECT_EQ(runtime_->activeForm(), &form("Sonst1"));
  EXPECT_EQ(focused("Sonst1"), "Option1");
  backend_.pressKey(KeyCode::Escape);  // no Cancel button here
  run();
  EXPECT_TRUE(visible("Sonst1"));
  backend_.pressAlt('O');
  run();
  EXPECT_TRUE(visible("scanv2"));
  EXPECT_FALSE(visible("Sonst1"));
  // OK leads back to the scan dialog it came from, not to the main menu.
  EXPECT_FALSE(visible("start"));
}

// The extra-switch box turns yellow while ticked, and the scan dialog's
// marker follows it each time the dialog is drawn.
TEST_F(ProgramTest, ExtraSwitchMarkerFollowsItsBox) {
  start();
  backend_.pressAlt('S');
  run();
  EXPECT_FALSE(form("scanv2")["Bezeichnung2"].visible());
  // The box starts clear and each round clicks it once, so the values come in this order. Each
  // round ends on the scan dialog, where the next round's Alt+S finds " &Sonstiges " again.
  for (const int value : {1, 0}) {
    SCOPED_TRACE(value);
    backend_.pressAlt('S');
    backend_.click(11, 14);  // the extra switches' box
    backend_.pressAlt('O');
    run();
    EXPECT_EQ(form("Sonst1")["Kontroll1"].value(), value);
    EXPECT_EQ(form("Sonst1")["Kontroll1"].foreColor(), value == 1 ? 14 : 0);
    EXPECT_EQ(form("scanv2")["Bezeichnung2"].visible(), value == 1);
    // The marker's place on the screen in the normal layout: the form's top, 4, plus 12, and its
    // left edge, 5, plus 67.
    EXPECT_EQ(shown(16, 72, 1), value == 1 ? "☼" : " ");
    if (value == 1) {
      EXPECT_EQ(backend_.cell(16, 72).foreground, 14);
    }
  }
}

TEST_F(ProgramTest, OptionButtonsExcludeEachOther) {
  start();
  backend_.pressAlt('S');
  backend_.pressAlt('S');
  backend_.pressAlt('N');
  run();
  forms::Form& options = form("Sonst1");
  EXPECT_EQ(options["Option1"].value(), 0);
  // A chosen option button has the value -1 and the other one 0, unlike the check boxes, where
  // ticked is 1.
  EXPECT_EQ(options["Option2"].value(), -1);
  backend_.pressAlt('L');
  run();
  EXPECT_EQ(options["Option1"].value(), -1);
  EXPECT_EQ(options["Option2"].value(), 0);
}

// ------------------------------------------------------------------ switch help

// The help texts as they read, in UTF-8.
const char* const kHelpTexts[] = {
    "         \\ - Nur Stammverz. und Bootsektor durchsuchen",
    "    /AD(x) - Durchsucht alle LW (l=lokal, n=Netzwerk)",
    "    /AF Dn - Rep.dat/Prüfsum. in 'Dn'- Datei speichern",
    "      /ALL - Alle Dateien überprüfen",
    "   /APPEND - Reportdatei anhängen (mit /REPORT Dn)",
    "    /AV Dn - Rep.dat/Prüfsum. an Dateien anhängen",
    "     /BOOT - Nur Boot-u.Masterboot-Sektor scannen",
    "    /CF Dn - Rep.dat/Prüfsum. aus 'Dn'-Datei verwenden",
    "          /CV - Prüfsummen der Dateien kontrollieren",
    "  /EXCLUDE Dn - Alle Dateien in 'Dn' ohne /AV",
    "        /FAST - Geschwindigkeit von SCAN erhöhen",
    " /FREQUENCY n - Scannt erst nach 'n'- Std. neu",
    " /LOAD Dn - Voreinstellung aus 'Dn'- Datei benutzen",
    "    /LOCK - Blockiert das System bei Virenfund",
    "     /LOG - Datum u. Zeit der letzten Überprüf. speichern",
    "    /MANY - Mehrere Disketten der Reihe nach prüfen",
    " /MOVE Vn - Infizierte Dateien i.'Vn'-Verzeichnis bewegen",
    "  /NOCOMP - LZEXE o.ähnlich gepackte Dateien nicht prüfen",
    "   /NODDA - Plattenzugriff mit 32 Bit (zB. WIN 95)",
    "   /NODOC - WORD Dokumentdateien nicht prüfen",
    "   /NOMEM - Speicher nicht überprüfen",
    "   /PAUSE - Pause bei vollem Bildschirm",
    "    /PLAD - Verhind. Änderung der Zugriffsdaten bei NW",
    "  /REPORT - Siehe KORAXREP.DAT",
    "   /RF Dn - Löscht Rep.dat/Prüfsum. von Dateien in 'Dn'",
    "  /RPTALL - Gescannte Dateien zeigen (mit /REPORT Dn)",
    "  /RPTCOR - Schadhafte Dateien zeigen (mit /REPORT Dn)",
    "  /RPTERR - System-Fehler anzeigen (mit /REPORT Dn)",
    "  /RPTMOD - Veränderte Dateien zeigen (mit /REPORT Dn)",
    "      /RV - Entfernt Rep.dat/Prüfsum. von den Dateien",
    " /SHOWLOG - Letzte Überprüfung anzeigen (nur mit /LOG)",
    "     /SUB - Auch Unterverzeichnisse durchsuchen",
    " /VIRLIST - Virenliste von SCAN anzeigen",
    "    /HELP - Hilfe anzeigen",
    "       /? - Hilfe anzeigen",
    "            Dn = Dateiname     NW = Netzwerk",
};

TEST_F(ProgramTest, HelpLinesReadAsListed) {
  start();
  backend_.pressAlt('S');
  backend_.pressAlt('S');
  backend_.pressAlt('H');
  run();
  // Checked with ASSERT because the loop uses one index for both lists and would read past the
  // shorter one.
  ASSERT_EQ(std::size(kHelpTexts), program_.helpLines.size());
  for (std::size_t i = 0; i < std::size(kHelpTexts); ++i) {
    SCOPED_TRACE(i);
    const std::string& line = program_.helpLines[i];
    // Stored lines are padded with blanks to a fixed 65 bytes; the text proper is what remains
    // when the blanks at the end are cut off.
    ASSERT_EQ(line.size(), 65u);
    const std::string text = line.substr(0, line.find_last_not_of(' ') + 1);
    EXPECT_EQ(utf8(text), kHelpTexts[i]);
    // Measured on the code page 437 bytes, where a byte is a column. In UTF-8 an umlaut takes two
    // bytes, and the length would come out too large.
    EXPECT_LE(text.size(), 57u);  // each fits the help area
  }
}

// What the help area shows: the four rows of its drawing area.
std::vector<std::string> helpRows(forms::Form& options) {
  // Reads the area's own cells, so it gives what was printed there whatever else is on the screen.
  // Blanks at the end of a row are dropped to match the texts above.
  const forms::Control& area = options["Bild1"];
  std::vector<std::string> rows;
  for (int row = 0; row < area.drawingHeight(); ++row) {
    std::string cells;
    for (int column = 0; column < area.drawingWidth(); ++column) cells += static_cast<char>(area.drawn(row, column).character);
    rows.push_back(utf8(cells.substr(0, cells.find_last_not_of(' ') + 1)));
  }
  return rows;
}

TEST_F(ProgramTest, HelpPagesStepByFourWithTonesAtTheEnds) {
  enum Step { Forward, Back };
  // Both numbers move by 4 a step. From 28 to 32, a step forward would give 32 to 36; the last
  // line is 35, so the page becomes 32 to 35 and a tone sounds. Further steps forward only sound
  // the tone. Back gives 28 to 31, still four lines, and after eight steps 0 to 3 without a tone;
  // one more sounds it and restores 0 to 4.
  const struct {
    std::vector<Step> steps;  // after entering help mode
    // Both ends are included, so 0 to 4 prints five lines into an area of four rows.
    int first, last;          // help lines printed
    int tones;
  } cases[] = {
      {{}, 0, 4, 0},
      {{Forward}, 4, 8, 0},
      {{Forward, Forward, Forward, Forward, Forward, Forward, Forward}, 28, 32, 0},
      {{Forward, Forward, Forward, Forward, Forward, Forward, Forward, Forward}, 32, 35, 1},
      {{Forward, Forward, Forward, Forward, Forward, Forward, Forward, Forward, Forward}, 32, 35, 2},
      {{Forward, Forward, Forward, Forward, Forward, Forward, Forward, Forward, Back}, 28, 31, 1},
      {{Forward, Forward, Back, Back}, 0, 4, 0},
      {{Back}, 0, 4, 1},
      {{Forward, Forward, Back, Back, Back}, 0, 4, 1},
      // Back from the last page the pages keep four lines, down to 0 to 3.
      {{Forward, Forward, Forward, Forward, Forward, Forward, Forward, Forward, Back, Back, Back, Back, Back, Back,
        Back, Back},
       0, 3, 1},
      {{Forward, Forward, Forward, Forward, Forward, Forward, Forward, Forward, Back, Back, Back, Back, Back, Back,
        Back, Back, Back},
       0, 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.steps));
    start();
    backend_.pressAlt('S');
    backend_.pressAlt('S');
    backend_.pressAlt('H');
    run();
    // The backend keeps the tones of the earlier cases, so only those added from here on count for
    // this one.
    const std::size_t tones_before = backend_.tones().size();
    for (const Step step : c.steps) {
      // " >> " at row 19, column 31; " << " at column 21.
      backend_.click(19, step == Forward ? 31 : 21);
    }
    run();
    EXPECT_EQ(program_.firstHelpLine, c.first);
    EXPECT_EQ(program_.lastHelpLine, c.last);
    ASSERT_EQ(static_cast<int>(backend_.tones().size() - tones_before), c.tones);
    for (const auto& tone : backend_.tones()) {
      EXPECT_EQ(tone.hertz, 1500);
      EXPECT_DOUBLE_EQ(tone.ticks, 0.3);
    }
    // The first four lines printed fill the area; a fifth falls below it.
    std::vector<std::string> expected;
    for (int line = c.first; line < c.first + 4 && line <= c.last; ++line) expected.push_back(kHelpTexts[line]);
    while (expected.size() < 4) expected.push_back("");
    EXPECT_EQ(helpRows(form("Sonst1")), expected);
    // The area's print position counts the lines printed, including a fifth that cannot be seen: 5
    // after 0 to 4, but 4 after 28 to 31. It also shows that the area is cleared before each page,
    // or the count would go on growing.
    EXPECT_EQ(form("Sonst1")["Bild1"].currentY(), c.last - c.first + 1);
  }
}

TEST_F(ProgramTest, HelpModeTakesThePlaceOfTheDriveFrameUntilOk) {
  start();
  backend_.pressAlt('S');
  backend_.pressAlt('S');
  backend_.pressAlt('H');
  run();
  forms::Form& options = form("Sonst1");
  // The frame and Befehl2 are on view exactly when the two page buttons and the help area are not,
  // so one flag describes both states.
  const auto expect_help_mode = [&](bool help) {
    EXPECT_EQ(options["Befehl2"].visible(), !help);
    EXPECT_EQ(options["Rahmen1"].visible(), !help);
    EXPECT_EQ(options["Befehl3"].visible(), help);
    EXPECT_EQ(options["Befehl4"].visible(), help);
    EXPECT_EQ(options["Bild1"].visible(), help);
  };
  expect_help_mode(true);
  EXPECT_EQ(focused("Sonst1"), "Befehl4");
  const std::string first_line = kHelpTexts[0];
  // The whole width of the area is compared, so leftovers behind the text would be noticed.
  // Padding by bytes works because this first text has no umlauts.
  EXPECT_EQ(shown(5, 11, 57), first_line + std::string(57 - first_line.size(), ' '));
  // The help area is yellow on light grey.
  EXPECT_EQ(backend_.cell(5, 20).foreground, 14);
  EXPECT_EQ(backend_.cell(5, 20).background, 7);
  // Tab passes over the help area.
  backend_.pressKey(KeyCode::Tab);
  run();
  EXPECT_NE(focused("Sonst1"), "Bild1");

  // Leaves the first page, so that the check at the end can tell a fresh start from a page that
  // was kept: without a reset the next entry would show 4 to 8.
  backend_.click(19, 31);
  backend_.pressAlt('O');
  run();
  EXPECT_FALSE(visible("Sonst1"));
  EXPECT_TRUE(visible("scanv2"));
  // OK has ended help mode by the time the form is hidden, not when it is next opened.
  expect_help_mode(false);

  // The next entry starts at the first page again.
  backend_.pressAlt('S');
  run();
  expect_help_mode(false);
  backend_.pressAlt('H');
  run();
  EXPECT_EQ(program_.firstHelpLine, 0);
  EXPECT_EQ(program_.lastHelpLine, 4);
}

}  // namespace
}  // namespace korax
