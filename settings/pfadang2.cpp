// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/pfadang2.h"

#include "platform/dos/dos_path_text.h"
#include "platform/forms/entry_refusal.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "settings/settings_file.h"

namespace korax::pfadang2 {
namespace {

using enum forms::ControlKind;
using forms::CancelButton;
using forms::Centred;
using forms::DefaultButton;
using forms::None;

// The numbering of the text boxes runs against their order on screen: Text2, the upper one, is the
// program directory and Text1 the scanner directory. Each path label has the tab number just
// before its box (1 and 2, 3 and 4); keep the pairs together when renumbering. Controls with a
// container are placed relative to that frame.
const forms::FormLayout kLayout = {
    "Pfadang", 3, 8, 18, 64, "option", 7, 8, None,
    {
        // Control        Kind           Top Left H  W   Caption                          Tab Back Fore Other    Container
        {"Bezeichnung5", Label,          0,  0,  1, 70, "Allgemeine Optionen",              6, 14, 4, Centred},
        {"Bezeichnung2", Label,          3,  6,  1, 18, "Verzeichnispfade:",                7, 7,  4},
        {"Bezeichnung3", Label,          5,  6,  1,  7, "&KORAX:",                          1, 7,  0},
        {"Text2",        TextBox,        5, 13,  1, 44, "",                                 2, 8,  15},
        {"Bezeichnung1", Label,          7,  7,  1,  5, "&SCAN:",                           3, 7,  0},
        {"Text1",        TextBox,        7, 13,  1, 44, "",                                 4, 8,  15},
        {"Rahmen3",      Frame,         10,  5,  3, 54, "Report-Datei",                     8, 7,  0},
        {"Bezeichnung7", Label,          0,  2,  1, 14, "KORAXREP.DAT",                     9, 8,  14, Centred, "Rahmen3"},
        {"Kontroll1",    CheckBox,       0, 20,  1, 31, "Datei beim Beenden &l\x94schen",  10, 7,  0,  None,    "Rahmen3"},
        {"Befehl2",      CommandButton, 14,  4,  3, 17, " &Info.. ",                        5, 7,  0},
        {"Befehl6",      CommandButton, 14, 24,  3, 17, " &DeskTop ",                      11, 7,  0},
        {"Befehl1",      CommandButton, 14, 44,  3, 16, " &OK ",                            0, 7,  0, DefaultButton | CancelButton},
    },
};

// The two directories name the program's files and go into the scanner's
// command lines: before the form is left, one that no DOS path can be is
// refused, the program directory first as the tab order has it.
bool directoryRefused(forms::Form& options) {
  for (const char* directory : {"Text2", "Text1"}) {
    forms::Control& entry = options[directory];
    if (!CanBeDosPath(entry.text())) {
      forms::refuseEntry(entry);
      return true;
    }
  }
  return false;
}

void befehl1Click(forms::Form& options) {
  if (directoryRefused(options)) return;
  options.hide();
  options.runtime().form("start").show();
}

void befehl2Click(forms::Form& options) {
  if (directoryRefused(options)) return;
  options.hide();
  options.runtime().form("Info").show();
}

void befehl6Click(forms::Form& options) {
  if (directoryRefused(options)) return;
  options.runtime().form("frmControlPanel").show();
  options.hide();
}

// A short high tone, 1500 Hz for half a clock tick.
void bezeichnung7Click(forms::Form& options) { options.runtime().platform().tone(1500, 0.5); }

void attachHandlers(forms::Form& options) {
  options.on("", forms::Event::Load, [&options](forms::EventArgs&) { ReadSettingsFile(options.runtime()); });
  options.on("Befehl1", forms::Event::Click, [&options](forms::EventArgs&) { befehl1Click(options); });
  options.on("Befehl2", forms::Event::Click, [&options](forms::EventArgs&) { befehl2Click(options); });
  options.on("Befehl6", forms::Event::Click, [&options](forms::EventArgs&) { befehl6Click(options); });
  options.on("Bezeichnung7", forms::Event::Click, [&options](forms::EventArgs&) { bezeichnung7Click(options); });
}

}  // namespace

forms::FormDefinition definition() { return {kLayout, attachHandlers}; }

}  // namespace korax::pfadang2

namespace korax {

std::string ScannerDirectory(forms::Runtime& runtime) { return runtime.form("Pfadang")["Text1"].text(); }
std::string ProgramDirectory(forms::Runtime& runtime) { return runtime.form("Pfadang")["Text2"].text(); }
// Only kTicked counts as on; any other value of the box means the report stays.
bool RemoveReportAtExit(forms::Runtime& runtime) {
  return runtime.form("Pfadang")["Kontroll1"].value() == forms::kTicked;
}

namespace {

// The directory is taken as typed: one with a trailing backslash gives a
// name that the file system refuses.
std::string fileIn(const std::string& directory, std::string_view file_name) {
  // Without the test for an empty directory the result would begin with a backslash and name the
  // root of the drive instead of the current directory.
  return directory.empty() ? std::string(file_name) : directory + "\\" + std::string(file_name);
}

// The report file, called `file_name` when it is in the program directory.
std::string reportFile(forms::Runtime& runtime, const Program& program, std::string_view file_name) {
  // A CD-ROM cannot take the report, so the path is fixed and both the directory typed in the form
  // and file_name are ignored.
  if (program.cdRomStart == 1) return "C:\\KORAXREP.DAT";
  return ProgramDirectoryFile(runtime, file_name);
}

}  // namespace

std::string ProgramDirectoryFile(forms::Runtime& runtime, std::string_view file_name) {
  return fileIn(ProgramDirectory(runtime), file_name);
}

std::string ScannerDirectoryFile(forms::Runtime& runtime, std::string_view file_name) {
  return fileIn(ScannerDirectory(runtime), file_name);
}

std::string ReportFilePath(forms::Runtime& runtime, const Program& program) {
  return reportFile(runtime, program, "KORAXREP.DAT");
}

// The exit names the file in small letters, as it always has.
std::string ReportFileToRemove(forms::Runtime& runtime, const Program& program) {
  // After a CD-ROM start the report is removed even with the box cleared; otherwise the box
  // decides. The empty result means there is nothing to remove, so a caller has to test for it
  // before deleting.
  if (program.cdRomStart != 1 && !RemoveReportAtExit(runtime)) return {};
  return reportFile(runtime, program, "koraxrep.dat");
}

}  // namespace korax
