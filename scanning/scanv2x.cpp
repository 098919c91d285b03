// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanning/scanv2x.h"

#include <array>
#include <chrono>
#include <string>

#include "options/sonst1x.h"
#include "platform/dos/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/errors.h"
#include "platform/dos/text_functions.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "scanning/command_line.h"
#include "scanning/switchfile.h"

namespace korax::scanv2x {
namespace {

using enum forms::ControlKind;
using forms::CancelButton;
using forms::DoubleBorder;
using forms::Hidden;
using forms::None;
using std::chrono::milliseconds;

// The title strip is wider than the form and fills its top row; the check
// boxes show only their box, the option texts are the labels beside them.
const forms::FormLayout kLayout = {
    "scanv2", 4, 5, 18, 70, "", 7, 0, None,
    {
        // Control        Kind           Top Left H   W    Caption                                   Tab Back Fore Other                 Container
        {"Laufwerk1",    DriveList,      3,  4,  1,   9, "",                                         0, 7,  0},
        {"Verzeichnis1", DirectoryList,  2, 27, 15,  20, "",                                         1, 7,  0},
        {"Befehl1",      CommandButton,  2, 50,  3,  17, " &Verzeichnis ",                           2, 7,  0},
        {"Befehl2",      CommandButton,  5, 50,  3,  17, " &Laufwerk: ",                             3, 7,  0},
        {"Befehl3",      CommandButton,  8, 50,  3,  17, " &Alle LW ",                               4, 7,  0},
        {"Befehl4",      CommandButton, 11, 50,  3,  17, " &Sonstiges ",                             5, 7,  0},
        {"Befehl5",      CommandButton, 14, 50,  3,  17, " &Beenden ",                               6, 7,  0, CancelButton},
        {"Befehl7",      CommandButton,  2, 48,  3,  17, " St&art ",                                 8, 7,  0, Hidden},
        {"Bezeichnung1", Label,          0,  0,  1, 120, "                           S C A N N E N", 7, 14, 4},
        {"Rahmen1",      Frame,          2,  5,  3,  36, "Voreingestellter Pfad:",                   9, 7,  4, Hidden},
        {"Bezeichnung4", Label,          0,  0,  1,  56, "",                                        10, 7,  4, Hidden,              "Rahmen1"},
        {"Bezeichnung2", Label,         12, 67,  1,   2, "\x0F",                                    11, 7,  14},
        {"Kontroll1",    CheckBox,      12,  3,  1,   3, "Kontroll1",                               12, 7,  0},
        {"Kontroll2",    CheckBox,      13,  3,  1,   4, "Mit Subdir",                              13, 7,  0},
        {"Kontroll4",    CheckBox,      14,  3,  1,   4, "Alle Files",                              14, 7,  0},
        {"Kontroll3",    CheckBox,      15,  3,  1,   4, "Kein Speichertest",                       15, 7,  0},
        {"Bezeichnung7", Label,         12,  7,  1,  18, "Nur BOOT-Area",                           19, 7,  0},
        {"Bezeichnung3", Label,         13,  7,  1,  18, "Mit Subdir",                              17, 7,  0},
        {"Bezeichnung6", Label,         14,  7,  1,  18, "Alle Files",                              16, 7,  0},
        {"Bezeichnung5", Label,         15,  7,  1,  18, "Kein Speichertest",                       18, 7,  0},
        {"Bezeichnung8", Label,          7, 13,  4,  42, "  Die KORAX3.PRG wurde nicht gefunden!            Siehe Programmhinweis",
                                                                                                   20, 4,  14, DoubleBorder | Hidden},
    },
};

// The two layouts: the form's row, what only one of them shows, and where
// the controls stand that both show.
constexpr int kNormalTop = 4, kPresetTop = 6;
constexpr int kNormalHeight = 18, kPresetHeight = 12;
constexpr std::array kNormalOnly = {"Befehl1", "Befehl2", "Befehl3", "Laufwerk1", "Verzeichnis1"};
constexpr std::array kPresetOnly = {"Befehl7", "Rahmen1", "Bezeichnung4"};

struct Place {
  const char* control;
  int normalTop, normalLeft;
  int presetTop, presetLeft;
};
// The marker stays right of the middle row of " &Sonstiges ", each option
// text four cells right of its box.
constexpr Place kPlaces[] = {
    // Control        Normal   Preset path
    {"Befehl4",      11, 50,   5, 48},
    {"Befehl5",      14, 50,   8, 48},
    {"Bezeichnung2", 12, 67,   6, 65},
    {"Kontroll1",    12,  3,   6,  6},
    {"Kontroll2",    13,  3,   7,  6},
    {"Kontroll4",    14,  3,   8,  6},
    {"Kontroll3",    15,  3,   9,  6},
    {"Bezeichnung7", 12,  7,   6, 10},
    {"Bezeichnung3", 13,  7,   7, 10},
    {"Bezeichnung6", 14,  7,   8, 10},
    {"Bezeichnung5", 15,  7,   9, 10},
};

using forms::kCleared;
using forms::kGreyed;
using forms::kTicked;
constexpr int kBlack = 0, kRed = 4, kYellow = 14;
constexpr milliseconds kNoticeTime{1500};

// The drive button's caption: `caption` (" &Laufwerk: ") followed by the
// drive letter as the drive list gives it and a blank.
std::string driveCaption(std::string_view caption, const forms::Control& drive_list) {
  return std::string(caption) + text::left(drive_list.text(), 1) + " ";
}

// Lets `duration` pass on the time of day, sleeping rather than spinning;
// the time of day starts again at midnight.  No event is handled meanwhile:
// keys typed now wait for the event loop.
void waitOnTheClock(Clock& clock, milliseconds duration) {
  constexpr milliseconds kDay = std::chrono::hours(24);
  const milliseconds started = clock.timeOfDay();
  for (;;) {
    const milliseconds passed = (clock.timeOfDay() - started + kDay) % kDay;
    if (passed >= duration) return;
    clock.sleepFor(duration - passed);
  }
}

void scanLoad(forms::Form& scan, Program& program) {
  // Touching the options form here loads it, and its Load reads the
  // settings: so the program directory is known before the file is read.
  if (!LoadSwitchFile(scan.runtime(), program)) scan["Bezeichnung8"].setVisible(true);
  forms::Control& drive_button = scan["Befehl2"];
  drive_button.setCaption(driveCaption(drive_button.caption(), scan["Laufwerk1"]));
}

void scanPaint(forms::Form& scan) {
  forms::Runtime& runtime = scan.runtime();
  if (PresetPathOn(runtime)) {
    // A preset path edited after the layout was applied shows current.
    scan["Bezeichnung4"].setVisible(true);
    scan["Bezeichnung4"].setCaption(" " + PresetPath(runtime));
  }
  scan["Bezeichnung2"].setVisible(ExtraSwitchesOn(runtime));
  if (scan["Befehl7"].visible()) scan["Befehl7"].setFocus();
}

// A drive that cannot be read: one beep, the drive list back on the
// directory list's drive, and the notice for a moment.
void driveNotReady(forms::Form& scan) {
  forms::Runtime& runtime = scan.runtime();
  Platform& platform = runtime.platform();
  platform.beep();
  // A directory list that could read no directory names no drive to go
  // back to; the drive list then stays, and the notice shows all the same.
  attempt([&] { scan["Laufwerk1"].setDrive(text::left(scan["Verzeichnis1"].path(), 1)); });
  forms::Form& notice = runtime.form("Fehler1");
  notice.show();
  runtime.doEvents();
  waitOnTheClock(platform.clock, kNoticeTime);
  notice.hide();
}

void laufwerk1Change(forms::Form& scan) {
  forms::Control& drive_list = scan["Laufwerk1"];
  forms::Control& directory_list = scan["Verzeichnis1"];
  // Setting the drive list back after a failure raises this event again,
  // on the drive the directory list already shows: it stays where it is.
  if (text::upper(text::left(drive_list.text(), 1)) == text::upper(text::left(directory_list.path(), 1))) return;
  if (!attempt([&] { directory_list.setPath(drive_list.text()); })) {
    driveNotReady(scan);
    return;
  }
  forms::Control& drive_button = scan["Befehl2"];
  drive_button.setCaption(driveCaption(text::left(drive_button.caption(), 11) + " ", drive_list));
}

void verzeichnis1KeyPress(forms::Form& scan, const forms::EventArgs& args) {
  constexpr int kEnter = 13;
  if (args.keyAscii != kEnter) return;
  forms::Control& directory_list = scan["Verzeichnis1"];
  // A directory removed meanwhile cannot be opened; the list stays.
  attempt([&] { directory_list.setPath(directory_list.list(directory_list.listIndex())); });
}

// "Nur BOOT-Area" and "Mit Subdir" exclude each other: ticking one greys
// and disables the other, clearing it gives the other back cleared.  A box
// set to 2 does nothing, so that the two handlers settle.
void excludeEachOther(forms::Control& box, forms::Control& other, forms::Control* also_disabled) {
  const int value = box.value();
  if (value == kGreyed) return;
  const bool ticked = value == kTicked;
  box.setForeColor(ticked ? kYellow : kBlack);
  if (also_disabled != nullptr) also_disabled->setEnabled(!ticked);
  other.setEnabled(!ticked);
  other.setValue(ticked ? kGreyed : kCleared);
}

void kontroll1Click(forms::Form& scan) { excludeEachOther(scan["Kontroll1"], scan["Kontroll2"], &scan["Befehl1"]); }
void kontroll2Click(forms::Form& scan) { excludeEachOther(scan["Kontroll2"], scan["Kontroll1"], nullptr); }

void markIfTicked(forms::Control& box) { box.setForeColor(box.value() == kTicked ? kYellow : kBlack); }

// The launches.  Each takes the switches and its target at the click, runs
// the scanner on the plain text screen and shows the report.

// " &Laufwerk: ": the drive letter and its colon.
void ScanDrive(forms::Form& scan, const Program& program) {
  forms::Runtime& runtime = scan.runtime();
  const std::string switches = BuildScanSwitches(runtime, program);
  RunAndShowReport(runtime, program, ScannerPrefix(runtime) + text::left(scan["Laufwerk1"].text(), 2) + switches);
}

// " &Verzeichnis ": the highlighted directory, which may differ from the
// one opened.  This launch alone hides its dialog for the run and the
// report and shows it again after them; the screen is the same as for the
// other launches, since the report always stands alone on the text screen.
void ScanDirectory(forms::Form& scan, const Program& program) {
  forms::Runtime& runtime = scan.runtime();
  const std::string switches = BuildScanSwitches(runtime, program);
  const forms::Control& directories = scan["Verzeichnis1"];
  // A host directory may hold blanks, which split words on the command
  // line: quoted, the scanner gets it as one argument.
  const std::string target = commandLineWord(directories.list(directories.listIndex()));
  scan.hide();
  RunAndShowReport(runtime, program, ScannerPrefix(runtime) + target + switches);
  scan.show();
}

// " &Alle LW ": all local or all network drives as chosen on Sonst1; with
// neither chosen, no drive switch at all.
void ScanAllDrives(forms::Form& scan, const Program& program) {
  forms::Runtime& runtime = scan.runtime();
  const std::string switches = BuildScanSwitches(runtime, program);
  std::string drives;
  if (AllLocalDrivesChosen(runtime)) drives = " " + program.switches.allLocal;
  if (AllNetworkDrivesChosen(runtime)) drives = " " + program.switches.allNetwork;
  RunAndShowReport(runtime, program, ScannerPrefix(runtime) + drives + switches);
}

// " St&art ": the preset search path, as typed.
void ScanPresetPath(forms::Form& scan, const Program& program) {
  forms::Runtime& runtime = scan.runtime();
  const std::string switches = BuildScanSwitches(runtime, program);
  RunAndShowReport(runtime, program, ScannerPrefix(runtime) + PresetPath(runtime) + " " + switches);
}

void befehl4Click(forms::Form& scan) {
  scan.runtime().form("Sonst1").show();
  scan.hide();
}

void befehl5Click(forms::Form& scan) {
  scan.hide();
  scan.runtime().form("start").show();
}

void attachHandlers(forms::Form& scan, Program& program) {
  using forms::Event;
  using forms::EventArgs;
  scan.on("", Event::Load, [&scan, &program](EventArgs&) { scanLoad(scan, program); });
  scan.on("", Event::Paint, [&scan](EventArgs&) { scanPaint(scan); });
  scan.on("Laufwerk1", Event::Change, [&scan](EventArgs&) { laufwerk1Change(scan); });
  for (const char* list : {"Laufwerk1", "Verzeichnis1"}) {
    scan.on(list, Event::GotFocus, [&scan, list](EventArgs&) { scan[list].setForeColor(kRed); });
    scan.on(list, Event::LostFocus, [&scan, list](EventArgs&) { scan[list].setForeColor(kBlack); });
  }
  scan.on("Verzeichnis1", Event::KeyPress, [&scan](EventArgs& args) { verzeichnis1KeyPress(scan, args); });
  scan.on("Kontroll1", Event::Click, [&scan](EventArgs&) { kontroll1Click(scan); });
  scan.on("Kontroll2", Event::Click, [&scan](EventArgs&) { kontroll2Click(scan); });
  for (const char* box : {"Kontroll3", "Kontroll4"})
    scan.on(box, Event::Click, [&scan, box](EventArgs&) { markIfTicked(scan[box]); });
  scan.on("Befehl1", Event::Click, [&scan, &program](EventArgs&) { ScanDirectory(scan, program); });
  scan.on("Befehl2", Event::Click, [&scan, &program](EventArgs&) { ScanDrive(scan, program); });
  scan.on("Befehl3", Event::Click, [&scan, &program](EventArgs&) { ScanAllDrives(scan, program); });
  scan.on("Befehl7", Event::Click, [&scan, &program](EventArgs&) { ScanPresetPath(scan, program); });
  scan.on("Befehl4", Event::Click, [&scan](EventArgs&) { befehl4Click(scan); });
  scan.on("Befehl5", Event::Click, [&scan](EventArgs&) { befehl5Click(scan); });
}

}  // namespace

void ApplyScanLayout(forms::Runtime& runtime, bool preset_path) {
  forms::Form& scan = runtime.form("scanv2");
  scan.setTop(preset_path ? kPresetTop : kNormalTop);
  scan.setHeight(preset_path ? kPresetHeight : kNormalHeight);
  for (const char* name : kNormalOnly) scan[name].setVisible(!preset_path);
  for (const char* name : kPresetOnly) scan[name].setVisible(preset_path);
  for (const Place& p : kPlaces) {
    scan[p.control].setTop(preset_path ? p.presetTop : p.normalTop);
    scan[p.control].setLeft(preset_path ? p.presetLeft : p.normalLeft);
  }
  scan["Bezeichnung4"].setCaption(preset_path ? " " + PresetPath(runtime) : "");
}

forms::FormDefinition definition(Program& program) {
  return {kLayout, [&program](forms::Form& scan) { attachHandlers(scan, program); }};
}

}  // namespace korax::scanv2x

namespace korax {
namespace {

int boxValue(forms::Runtime& runtime, std::string_view box) { return runtime.form("scanv2")[box].value(); }

}  // namespace

bool BootOnlyOn(forms::Runtime& runtime) { return boxValue(runtime, "Kontroll1") == forms::kTicked; }
bool SubdirectoriesOn(forms::Runtime& runtime) { return boxValue(runtime, "Kontroll2") == forms::kTicked; }
bool NoMemoryTestOn(forms::Runtime& runtime) { return boxValue(runtime, "Kontroll3") == forms::kTicked; }
bool AllFilesOn(forms::Runtime& runtime) { return boxValue(runtime, "Kontroll4") != forms::kCleared; }

}  // namespace korax
