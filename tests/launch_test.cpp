// SPDX-License-Identifier: GPL-2.0-or-later
// The scanner's command lines from the scan dialog and the clean dialog,
// and the road of a run: forms hidden, the line run, the report shown, the
// forms back.
#include <string>
#include <vector>

#include "program_fixture.h"
#include "tests/golden_screen.h"

namespace korax {
namespace {

// Fixture for tests that launch the scanner several times within one test body. The three vectors
// grow together, one entry per run, so index i in each describes the same run. They live for the
// whole test, not for one case, so a loop over cases has to clear them before its next round, or
// the next comparison sees the old entries too.
class LaunchTest : public ProgramTest {
 protected:
  // Records every command line run from now on.
  void recordRuns() {
    // The lambda holds `this` and reads the forms at the moment the interpreter reports a run,
    // which is how a test learns what was hidden then; after `run()` returns, the forms are back
    // and the state is lost. The line arrives as a view, so it is stored as a string of its own.
    platform_->commands.setRunObserver([this](std::string_view line, const CommandInterpreter::Result&) {
      lines.emplace_back(line);
      formsHiddenDuringRun.push_back(runtime_->formsHidden());
      scanDialogShownDuringRun.push_back(form("scanv2").visible());
    });
  }
  // Compared as a whole vector or by its size, so a launch that runs nothing, or runs twice, fails
  // just as a wrong line does.
  std::vector<std::string> lines;
  std::vector<bool> formsHiddenDuringRun;
  // Recorded apart from `formsHiddenDuringRun` because the two differ: hiding the forms as a group
  // leaves `visible()` of the scan dialog true for a drive scan, while a directory scan turns it
  // false.
  std::vector<bool> scanDialogShownDuringRun;
};

// The state of the controls a scan command line is built from.
struct ScanState {
  // The defaults are the plainest scan: empty directories, no box ticked, no preset. A case names
  // just the fields it changes, so the line for `{}` on the drive button is `scan c: /REPORT
  // KORAXREP.DAT`.
  const char* scanner_directory = "";
  const char* program_directory = "";
  // Box values: 0 is clear, 1 ticked, 2 greyed. A greyed box is not the same as a ticked one: with
  // `boot`, `subdirs` and `all_files` at 2, the expected line holds `/ALL` but neither `/BOOT` nor
  // `/SUB`.
  int boot = 0, subdirs = 0, no_memory_test = 0, all_files = 0;
  int ems = 0, packed = 0;
  int extra = 0;
  // Reaches the line only while `extra` is 1, so this text can stand as a default without showing
  // up in the other cases.
  const char* extra_switches = "/MANY /PAUSE";
  int all_drives = 1;  // 1 local, 2 network, 0 neither
  int preset = 0;
  const char* preset_path = "C:\\TEMP";
  const char* highlighted = nullptr;  // entry of the directory list, or the open directory
  const char* drive = nullptr;        // of the drive list, or the current drive
};

// The four ways to launch from the scan dialog. AllDrives and Start are both pressed with Alt+A;
// which of the two happens depends on the preset box, so a case with Start also needs `preset =
// 1`.
enum class Button { Drive, Directory, AllDrives, Start };

// Builds each line from the controls and compares it to the character, blanks included. An empty
// part still leaves its separators: the preset path is followed by a blank of its own and the next
// switch brings another, so `C:\` gives two blanks before `/SUB`, and an empty preset path gives
// three between `scan` and `/REPORT`.
TEST_F(LaunchTest, ScanCommandLines) {
  const struct {
    const char* name;
    ScanState state;
    Button button;
    const char* expected;
    bool cd_rom_start = false;
    // The switch texts come from this file's fields, not from the program. Without the file, a
    // ticked option has no text to add, yet its leading blank stays: `no_memory_test = 1` then
    // turns `scan c: /REPORT` into `scan c:  /REPORT`.
    std::string_view switch_file = kSwitchFile;  // empty: none
  } cases[] = {
      {"worked example, drive D:",
       {.scanner_directory = "C:\\SCANNER", .program_directory = "C:\\TOOLS", .subdirs = 1, .no_memory_test = 1,
        .drive = "d:"},
       Button::Drive, "C:\\SCANNER\\scan d: /SUB /NOMEM /REPORT C:\\TOOLS\\KORAXREP.DAT"},
      {"worked example, preset path C:\\",
       {.scanner_directory = "C:\\SCANNER", .program_directory = "C:\\TOOLS", .subdirs = 1, .no_memory_test = 1,
        .preset = 1, .preset_path = "C:\\"},
       Button::Start, "C:\\SCANNER\\scan C:\\  /SUB /NOMEM /REPORT C:\\TOOLS\\KORAXREP.DAT"},
      {"started from CD-ROM: the report on C: whatever the program directory",
       {.scanner_directory = "C:\\SCANNER", .program_directory = "C:\\TOOLS"}, Button::Drive,
       "C:\\SCANNER\\scan d: /REPORT C:\\KORAXREP.DAT", true},
      {"empty directories, nothing ticked", {}, Button::Drive, "scan c: /REPORT KORAXREP.DAT"},
      {"scanner directory with a trailing backslash", {.scanner_directory = "C:\\"}, Button::Drive,
       "C:\\\\scan c: /REPORT KORAXREP.DAT"},
      {"all drives, local", {}, Button::AllDrives, "scan  /ADL /REPORT KORAXREP.DAT"},
      {"all drives, network", {.all_drives = 2}, Button::AllDrives, "scan  /ADN /REPORT KORAXREP.DAT"},
      {"all drives, neither chosen", {.all_drives = 0}, Button::AllDrives, "scan  /REPORT KORAXREP.DAT"},
      {"preset path empty", {.preset = 1, .preset_path = ""}, Button::Start, "scan   /REPORT KORAXREP.DAT"},
      {"every switch, in its order",
       {.boot = 1, .no_memory_test = 1, .all_files = 1, .ems = 1, .packed = 1, .extra = 1}, Button::Drive,
       "scan c: /BOOT /NOMEM /ALL /NOEMS /NOCOMP /MANY /PAUSE /REPORT KORAXREP.DAT"},
      {"greyed boxes: only \"Alle Files\" counts", {.boot = 2, .subdirs = 2, .all_files = 2}, Button::Drive,
       "scan c: /ALL /REPORT KORAXREP.DAT"},
      {"extra switches ticked but empty", {.extra = 1, .extra_switches = ""}, Button::Drive,
       "scan c:  /REPORT KORAXREP.DAT"},
      {"extra switches as typed", {.extra = 1, .extra_switches = " /EXCLUDE a,b "}, Button::Drive,
       "scan c:  /EXCLUDE a,b  /REPORT KORAXREP.DAT"},
      {"no switch file: a ticked option adds a lone blank", {.no_memory_test = 1}, Button::Drive,
       "scan c:  /REPORT KORAXREP.DAT", false, ""},
      {"a switch file of ten fields: a ticked option past them adds a lone blank", {.subdirs = 1}, Button::Drive,
       "scan c:  /REPORT KORAXREP.DAT", false, "a,b,c,/ALL,e,f,/NOMEM,h,i,/NOEMS\r\n"},
      {"directory list: the open directory", {}, Button::Directory, "scan C:\\ /REPORT KORAXREP.DAT"},
      {"directory list: the highlighted entry", {.highlighted = "C:\\UTIL"}, Button::Directory,
       "scan C:\\UTIL /REPORT KORAXREP.DAT"},
      {"directory list: a name with a blank is quoted", {.highlighted = "C:\\Mein Ordner"}, Button::Directory,
       "scan \"C:\\Mein Ordner\" /REPORT KORAXREP.DAT"},
      // Paths of the program's own making are one word each: a blank in a
      // directory must not split the report path (overwriting C:\MEIN) nor
      // the program's name.
      {"directories with blanks: program and report quoted, the preset path as typed",
       {.scanner_directory = "C:\\MEIN SCAN", .program_directory = "C:\\MEIN KORAX", .preset = 1,
        .preset_path = "C:\\A C:\\B"},
       Button::Start, "\"C:\\MEIN SCAN\\scan\" C:\\A C:\\B  /REPORT \"C:\\MEIN KORAX\\KORAXREP.DAT\""},
      {"a program directory with a tab is quoted too", {.program_directory = "C:\\MEIN\tKORAX"}, Button::Drive,
       "scan c: /REPORT \"C:\\MEIN\tKORAX\\KORAXREP.DAT\""},
  };
  // Must exist before the directory list is filled, or the case that highlights the name with a
  // blank would find no such entry.
  fs::create_directories(root_ / "drive_c" / "Mein Ordner");
  mapCdRom();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The files of the case before are still there. Without this, a case with an empty
    // `switch_file` would read its predecessor's switches. Removing a file that does not exist is
    // no error, so the first round passes too.
    fs::remove(root_ / "drive_c" / "KORAX3.PRG");
    fs::remove(root_ / "cdrom" / "KORAX3.PRG");
    if (!c.switch_file.empty()) {
      writeFile("drive_c/KORAX3.PRG", c.switch_file);
      writeFile("cdrom/KORAX3.PRG", c.switch_file);
    }
    // Comes after the switch files are in place and before any control is set, since the controls
    // belong to the program started here. The start directory also decides the current drive: the
    // CD-ROM case sets no drive and still expects `scan d:`.
    startIn(root_ / (c.cd_rom_start ? "cdrom" : "drive_c"));
    // An assertion that ends the test, because with the wrong start mode the report path would
    // differ and the later mismatches would mislead.
    ASSERT_EQ(program_.cdRomStart, c.cd_rom_start ? 1 : 0);
    const ScanState& s = c.state;
    form("Pfadang")["Text1"].setText(s.scanner_directory);
    form("Pfadang")["Text2"].setText(s.program_directory);
    forms::Form& other = form("Sonst1");
    other["Kontroll1"].setValue(s.extra);
    other["Text1"].setText(s.extra_switches);
    other["Kontroll3"].setValue(s.ems);
    other["Kontroll4"].setValue(s.packed);
    // An option button is chosen with -1, not 1 as a check box is. With `all_drives` at 0 both are
    // cleared, and the expected line has neither `/ADL` nor `/ADN`.
    other["Option1"].setValue(s.all_drives == 1 ? -1 : 0);
    other["Option2"].setValue(s.all_drives == 2 ? -1 : 0);
    other["Text2"].setText(s.preset_path);
    other["Kontroll2"].setValue(s.preset);
    forms::Form& scan = form("scanv2");
    // Only the boxes ticked or greyed are set: clearing one would undo the
    // interlock of the other.
    for (const auto& [box, value] : {std::pair{"Kontroll1", s.boot}, {"Kontroll2", s.subdirs},
                                     {"Kontroll3", s.no_memory_test}, {"Kontroll4", s.all_files}})
      if (value != 0) scan[box].setValue(value);
    if (s.drive != nullptr) scan["Laufwerk1"].setDrive(s.drive);
    backend_.pressAlt('S');
    run();
    // Done once `run()` has opened the dialog. The entry is found by its text, so the case does
    // not depend on its position; if nothing matches, no index is set and the comparison of the
    // command line fails.
    if (s.highlighted != nullptr) {
      forms::Control& directories = scan["Verzeichnis1"];
      for (int i = 0; i < directories.listCount(); ++i)
        if (directories.list(i) == s.highlighted) directories.setListIndex(i);
    }
    recordRuns();
    // Both keys are queued before the one `run()` below: the first launches, and the second waits
    // for the viewer that follows the run. Without the second the viewer would stay open into the
    // checks.
    backend_.pressAlt(c.button == Button::Drive ? 'L' : c.button == Button::Directory ? 'V' : 'A');
    backend_.pressKey(KeyCode::Escape);  // closes the report viewer
    run();
    EXPECT_EQ(lines, std::vector<std::string>{c.expected});
    EXPECT_EQ(formsHiddenDuringRun, std::vector<bool>{true});
    lines.clear();
    formsHiddenDuringRun.clear();
    scanDialogShownDuringRun.clear();
  }
}

// The road of each launch: the screen cleared in light grey on black, the
// forms hidden, the line run, the report viewer, the forms back and the
// menu clock at 1000 ms again.  Only the directory scan hides the dialog.
TEST_F(LaunchTest, EveryLaunchRunsTheScannerAndComesBack) {
  const struct {
    const char* name;
    char key;
    bool preset;
    bool dialog_shown_during_run;
  } launches[] = {
      {"drive", 'L', false, true},
      {"directory", 'V', false, false},
      {"all drives", 'A', false, true},
      {"preset path", 'A', true, true},
  };
  for (const auto& launch : launches) {
    SCOPED_TRACE(launch.name);
    start();
    form("Sonst1")["Kontroll2"].setValue(launch.preset ? 1 : 0);
    // 5 and the colours 14 on 1 below are values the launch must replace. Had they been left at
    // 1000 ms and 7 on 0, the checks at the end would pass even if the launch touched neither.
    form("start")["Zeit1"].setInterval(5);
    platform_->screen.setColor(14, 1);
    backend_.pressAlt('S');
    run();
    recordRuns();
    backend_.pressAlt(launch.key);
    backend_.pressKey(KeyCode::Escape);
    EXPECT_TRUE(run());
    // The line is recorded although no scanner exists: the observer hears of the attempt, and the
    // interpreter's message is checked separately below.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(scanDialogShownDuringRun, std::vector<bool>{launch.dialog_shown_during_run});
    EXPECT_EQ(platform_->screen.foreground(), 7);
    EXPECT_EQ(platform_->screen.background(), 0);
    // The scanner is not there: the command interpreter says so on the
    // text screen; the viewer then found no report.
    std::string first_row;
    // Reads the text screen itself, not the composed picture, because the forms cover it again by
    // now. The message is 36 characters long and starts at the top left of the cleared screen.
    for (int column = 0; column < 36; ++column) first_row += static_cast<char>(platform_->screen.cell(platform_->screen.displayPage(), 0, column).character);
    EXPECT_EQ(first_row, "Befehl oder Dateiname nicht gefunden");
    EXPECT_EQ(backend_.bells() > 0, true);
    EXPECT_FALSE(runtime_->isLoaded("Datles2"));
    EXPECT_FALSE(runtime_->formsHidden());
    EXPECT_TRUE(visible("scanv2"));
    EXPECT_EQ(runtime_->activeForm(), &form("scanv2"));
    EXPECT_EQ(form("start")["Zeit1"].interval(), 1000);
    lines.clear();
    scanDialogShownDuringRun.clear();
    formsHiddenDuringRun.clear();
  }
}

// While the report shows, the viewer stands alone on the text screen the
// run left: no other form, no shadow of one, no wallpaper.
TEST_F(LaunchTest, OnlyTheReportViewerStandsOnTheTextScreen) {
  // No Escape is queued in this test, so the viewer is still open when the cells are compared.
  // `dialog_key` opens the dialog, `launch_key` presses its launch button.
  const struct {
    const char* name;
    char dialog_key, launch_key;
    bool preset;
  } launches[] = {
      {"drive", 'S', 'L', false},       {"directory", 'S', 'V', false}, {"all drives", 'S', 'A', false},
      {"preset path", 'S', 'A', true}, {"clean", 'C', 'O', false},
  };
  for (const auto& launch : launches) {
    SCOPED_TRACE(launch.name);
    start();
    form("Sonst1")["Kontroll2"].setValue(launch.preset ? 1 : 0);
    backend_.pressAlt(launch.dialog_key);
    run();
    // The clean dialog refuses to launch with an empty target, and then no viewer would appear.
    if (launch.dialog_key == 'C') form("Clean")["Text1"].setText("C:\\");
    backend_.pressAlt(launch.launch_key);
    run();
    ASSERT_TRUE(visible("Datles2"));
    EXPECT_EQ(runtime_->activeForm(), &form("Datles2"));
    const forms::CellRect viewer = form("Datles2").rect();
    // The shadow has the viewer's size, moved one row down and two columns right: a viewer at row
    // 2, column 5 casts it from row 3, column 7. Cells in either rectangle are left out; elsewhere
    // the shown cell must equal the text screen's cell.
    const forms::CellRect shadow{viewer.top + 1, viewer.left + 2, viewer.height, viewer.width};
    const TextScreen& screen = platform_->screen;
    std::vector<std::pair<int, int>> covered;  // cells where something else shows
    for (int row = 0; row < screen.rows(); ++row)
      for (int column = 0; column < TextScreen::kColumns; ++column)
        if (!viewer.contains(row, column) && !shadow.contains(row, column) &&
            backend_.cell(row, column) != screen.cell(screen.displayPage(), row, column))
          covered.emplace_back(row, column);
    // A failure prints the coordinates of the offending cells. The extra parentheses keep the
    // comma inside the template arguments from splitting the macro's argument.
    EXPECT_EQ(covered, (std::vector<std::pair<int, int>>{}));
  }
}

// A scanner that is there: it gets its words and the whole line, and the
// viewer shows the report it wrote.
TEST_F(LaunchTest, TheScannerRunsAndItsReportShows) {
  // The script leaves its evidence beside the drives, in the test's root: `words` gets one
  // argument per line, so a name split at its blank would show as two lines, and `cmdline` gets
  // the unsplit line with its quotes.
  writeFile("drive_c/SCANNER/scan",
            "#!/bin/sh\n"
            "printf '%s\\n' \"$@\" > \"$KORAX_PREFIX/../words\"\n"
            "printf '%s' \"$CMDLINE\" > \"$KORAX_PREFIX/../cmdline\"\n"
            "printf 'Bericht des Scanners\\r\\nKeine Viren gefunden.\\r\\n' > \"$KORAX_PREFIX/../drive_c/KORAXREP.DAT\"\n");
  fs::permissions(root_ / "drive_c" / "SCANNER" / "scan", fs::perms::owner_all);
  fs::create_directories(root_ / "drive_c" / "Mein Ordner");
  start();
  form("Pfadang")["Text1"].setText("C:\\SCANNER");
  backend_.pressAlt('S');
  // Nothing runs between these keys; one `run()` handles them in order, from opening the dialog to
  // the launch.
  backend_.pressKey(KeyCode::Tab);
  backend_.pressKey(KeyCode::Down);  // "C:\Mein Ordner"
  backend_.pressAlt('V');
  run();
  EXPECT_EQ(backend_.childRuns(), 1);
  EXPECT_EQ(readFile("cmdline"), "C:\\SCANNER\\scan \"C:\\Mein Ordner\" /REPORT KORAXREP.DAT");
  EXPECT_EQ(readFile("words"), "C:\\Mein Ordner\n/REPORT\nKORAXREP.DAT\n");
  ASSERT_TRUE(visible("Datles2"));
  // Row 4, column 10 is where the viewer's first line of text begins; the last number is the
  // length to read, 20 for this line and 21 for the next.
  EXPECT_EQ(shown(4, 10, 20), "Bericht des Scanners");
  EXPECT_EQ(shown(5, 10, 21), "Keine Viren gefunden.");
}

// A run that writes no report shows the viewer's missing-report notice,
// never the report an earlier run left as this run's result.
TEST_F(LaunchTest, NoEarlierReportShowsAsThisRunsOwn) {
  const struct {
    const char* name;
    const char* scanner;  // the script C:\SCANNER\scan, nullptr: none there
    const char* extra_switches = nullptr;
    bool clean_dialog = false;
  } cases[] = {
      {"no scanner", nullptr},
      {"a scanner that crashes before its report", "#!/bin/sh\nkill -SEGV $$\n"},
      {"a line the command interpreter refuses", "#!/bin/sh\n: > \"$KORAX_PREFIX/../ran\"\n", "/EXCLUDE \"X"},
      {"the clean dialog without a scanner", nullptr, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the script of the case before, so that "no scanner" holds even after a case that
    // installed one.
    fs::remove(root_ / "drive_c" / "SCANNER" / "scan");
    if (c.scanner != nullptr) {
      writeFile("drive_c/SCANNER/scan", c.scanner);
      fs::permissions(root_ / "drive_c" / "SCANNER" / "scan", fs::perms::owner_all);
    }
    // Planted anew for each case, since a launch removes it. Its text is a marker that must not
    // turn up on the screen.
    writeFile("drive_c/KORAXREP.DAT", "Alter Bericht\r\nKeine Viren gefunden.\r\n");
    start();
    form("Pfadang")["Text1"].setText("C:\\SCANNER");
    if (c.extra_switches != nullptr) {
      form("Sonst1")["Text1"].setText(c.extra_switches);
      form("Sonst1")["Kontroll1"].setValue(1);
    }
    if (c.clean_dialog) {
      backend_.pressAlt('C');
      run();
      form("Clean")["Text1"].setText("C:\\");
      backend_.pressAlt('O');
    } else {
      backend_.pressAlt('S');
      run();
      backend_.pressAlt('L');
    }
    run();
    ASSERT_TRUE(visible("Datles2"));
    std::string screen;
    // Rows are joined with line breaks so that a search cannot match text running from the end of
    // one row into the next.
    for (int row = 0; row < platform_->screen.rows(); ++row) screen += shown(row, 0, TextScreen::kColumns) + "\n";
    EXPECT_NE(screen.find(">>>>>>>  REPORT - DATEI  fehlt  <<<<<<<"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Alter Bericht"), std::string::npos) << screen;
    // The old report is gone even though nothing replaced it. The `ran` check below matters for
    // the refused line, whose unclosed quote must stop the script from starting at all; the other
    // scripts never write that file.
    EXPECT_FALSE(fs::exists(root_ / "drive_c" / "KORAXREP.DAT"));
    EXPECT_FALSE(fs::exists(root_ / "ran"));
  }
}

// ------------------------------------------------------------------ clean dialog

struct CleanState {
  // The defaults give the dialog's designed choice, deletion. `move` picks between `/DEL` and
  // `/MOVE`, while `clean` adds `/CLEAN` in front: `clean = 1` with `move = true` yields `/CLEAN
  // /MOVE C:\QUARANT`. A move directory without `move` has no effect on the line.
  const char* scanner_directory = "C:\\SCANNER";
  const char* program_directory = "C:\\PRG";
  const char* target = "C:\\";
  const char* move_directory = "";
  int clean = 0;
  bool move = false;
};

TEST_F(LaunchTest, CleanDialogShowsAsDesigned) {
  start();
  backend_.pressAlt('C');
  run();
  ASSERT_TRUE(visible("Clean"));
  // The helper's own assertions return from the helper alone, so the focus order below is still
  // checked when the picture differs.
  expectGoldenScreen(backend_, "form-Clean.txt", "Clean as it first opens");
  EXPECT_EQ(focusRound("Clean"),
            (std::vector<std::string>{"Text2", "Text1", "Kontroll1", "Option1", "Option2", "Befehl1", "Befehl2"}));
}

TEST_F(LaunchTest, CleanCommandLines) {
  const struct {
    const char* name;
    CleanState state;
    const char* expected;  // nullptr: nothing runs
    // The control that must hold the focus after a refused launch, the field that lacks its entry:
    // `Text1` for the target, `Text2` for the move directory. It is read in the refused cases
    // only.
    const char* focus = nullptr;
    bool cd_rom_start = false;
  } cases[] = {
      {"the designed choices", {}, "C:\\SCANNER\\SCAN C:\\ /DEL /REPORT C:\\PRG\\KORAXREP.DAT"},
      {"clean and move", {.move_directory = "C:\\QUARANT", .clean = 1, .move = true},
       "C:\\SCANNER\\SCAN C:\\ /CLEAN /MOVE C:\\QUARANT /REPORT C:\\PRG\\KORAXREP.DAT"},
      {"delete with a move directory: it is not used", {.move_directory = "C:\\QUARANT"},
       "C:\\SCANNER\\SCAN C:\\ /DEL /REPORT C:\\PRG\\KORAXREP.DAT"},
      {"empty scanner directory", {.scanner_directory = "", .program_directory = ""},
       "\\SCAN C:\\ /DEL /REPORT KORAXREP.DAT"},
      {"several targets as typed", {.target = "C:\\ D:\\  E:"},
       "C:\\SCANNER\\SCAN C:\\ D:\\  E: /DEL /REPORT C:\\PRG\\KORAXREP.DAT"},
      {"started from CD-ROM", {}, "C:\\SCANNER\\SCAN C:\\ /DEL /REPORT C:\\KORAXREP.DAT", nullptr, true},
      // A move directory with a blank would otherwise create C:\MY and add
      // C:\QUARANT as a target; the targets stay as typed.
      {"paths with blanks: program, move directory and report one word each",
       {.scanner_directory = "C:\\MEIN SCAN", .program_directory = "C:\\MEIN KORAX", .target = "C:\\A D:",
        .move_directory = "C:\\MY QUARANT", .move = true},
       "\"C:\\MEIN SCAN\\SCAN\" C:\\A D: /MOVE \"C:\\MY QUARANT\" /REPORT \"C:\\MEIN KORAX\\KORAXREP.DAT\""},
      {"no target", {.target = ""}, nullptr, "Text1"},
      {"moving without a directory", {.move = true}, nullptr, "Text2"},
  };
  writeFile("drive_c/KORAX3.PRG", kSwitchFile);
  writeFile("cdrom/KORAX3.PRG", kSwitchFile);
  mapCdRom();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startIn(root_ / (c.cd_rom_start ? "cdrom" : "drive_c"));
    const CleanState& s = c.state;
    form("Pfadang")["Text1"].setText(s.scanner_directory);
    form("Pfadang")["Text2"].setText(s.program_directory);
    backend_.pressAlt('C');
    run();
    ASSERT_TRUE(visible("Clean"));
    forms::Form& dialog = form("Clean");
    dialog["Text1"].setText(s.target);
    dialog["Text2"].setText(s.move_directory);
    dialog["Kontroll1"].setValue(s.clean);
    dialog[s.move ? "Option2" : "Option1"].setValue(-1);
    recordRuns();
    // The backend's count may already be above zero, so the difference is what shows that this
    // launch rang exactly once.
    const int bells_before = backend_.bells();
    backend_.pressAlt('O');
    // Not pressed for a refused launch: no viewer opens then, and Escape would close the clean
    // dialog itself, failing the check that it is still visible.
    if (c.expected != nullptr) backend_.pressKey(KeyCode::Escape);  // closes the report viewer
    run();
    if (c.expected == nullptr) {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(backend_.bells() - bells_before, 1);
      EXPECT_EQ(focused("Clean"), c.focus);
      EXPECT_FALSE(runtime_->isLoaded("Datles2"));
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{c.expected});
      EXPECT_EQ(formsHiddenDuringRun, std::vector<bool>{true});
    }
    // The dialog is back with its entries as they were.
    EXPECT_TRUE(visible("Clean"));
    // Compares with the form taken before the launch, so the dialog has to stay loaded through the
    // run, not be created again with the same entries.
    EXPECT_EQ(runtime_->activeForm(), &dialog);
    EXPECT_EQ(dialog["Text1"].text(), s.target);
    EXPECT_EQ(dialog["Text2"].text(), s.move_directory);
    lines.clear();
    formsHiddenDuringRun.clear();
    scanDialogShownDuringRun.clear();
  }
}

TEST_F(LaunchTest, CleanDialogOpensAndClosesKeepingItsEntries) {
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the backend is
    // handed in as the argument.
    void (*close)(HeadlessBackend&);
  } closings[] = {
      {"Esc", [](HeadlessBackend& b) { b.pressKey(KeyCode::Escape); }},
      {"Alt+A", [](HeadlessBackend& b) { b.pressAlt('A'); }},
      {"click on Abbrechen", [](HeadlessBackend& b) { b.click(15, 58); }},
  };
  start();
  backend_.pressAlt('C');
  run();
  ASSERT_TRUE(visible("Clean"));
  EXPECT_FALSE(visible("start"));
  EXPECT_EQ(focused("Clean"), "Text2");
  // Typing goes to whatever has the focus, which the check above has pinned to `Text2`.
  backend_.type("C:\\QUARANT");
  run();
  // The program is not restarted between rounds, so the one typed entry has to survive three
  // closings in a row. Reopening at the end of a round also puts the dialog up for the next way of
  // closing it.
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.name);
    closing.close(backend_);
    run();
    EXPECT_FALSE(visible("Clean"));
    EXPECT_TRUE(visible("start"));
    backend_.pressAlt('C');
    run();
    EXPECT_EQ(form("Clean")["Text2"].text(), "C:\\QUARANT");
  }
}

}  // namespace
}  // namespace korax
