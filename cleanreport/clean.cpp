// SPDX-License-Identifier: GPL-2.0-or-later
#include "cleanreport/clean.h"

#include <string>

#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_path_text.h"
#include "platform/forms/entry_refusal.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "scanning/command_line.h"
#include "settings/pfadang2.h"

namespace korax::clean {
namespace {

using enum forms::ControlKind;
using forms::CancelButton;
using forms::Centred;
using forms::DefaultButton;
using forms::None;
using forms::Selected;

const forms::FormLayout kLayout = {
    "Clean", 4, 8, 17, 65, "Clean", 7, 0, None,
    {
        // Control        Kind           Top Left H  W   Caption                                Tab Back Fore Other                       Container
        {"Bezeichnung1", Label,          0,  0,  1, 65, "Clean",                                0, 14, 4, Centred},
        {"Bezeichnung2", Label,          3,  6,  1, 36, "Verzeichnis f\x81r infizierte Dateien:", 2, 7,  4},
        {"Text2",        TextBox,        3, 42,  1, 17, "",                                     1, 8,  15},
        {"Rahmen1",      Frame,          6, 11,  3, 43, "LW, Vrz:",                             3, 7,  0},
        {"Text1",        TextBox,        0,  1,  1, 39, "",                                     4, 8,  15, None,                        "Rahmen1"},
        {"Bezeichnung3", Label,         11,  6,  1, 20, "Infizierte Dateien:",                 10, 7,  4},
        {"Kontroll1",    CheckBox,      12, 10,  1, 22, "von Viren s\x84" "ubern",              5, 7,  0},
        {"Option1",      OptionButton,  13, 10,  1, 13, "l\x94schen",                           6, 7,  0, Selected},
        {"Option2",      OptionButton,  14, 10,  1, 27, "in Verzeichnis bewegen",               7, 7,  0},
        {"Befehl2",      CommandButton, 10, 44,  3, 15, " &Abbrechen ",                         9, 7,  0, CancelButton},
        {"Befehl1",      CommandButton, 13, 44,  3, 15, " &OK ",                                8, 7,  0, DefaultButton},
    },
};

using forms::kSelected;
using forms::kTicked;

// The targets, and the move directory when moving, must be there and be
// what a DOS path can be; a quote in either would regroup the words of the
// command line.
bool refusedAsPath(forms::Control& entry) {
  if (!entry.text().empty() && CanBeDosPath(entry.text())) return false;
  forms::refuseEntry(entry);
  return true;
}

void befehl1Click(forms::Form& dialog, Program& program) {
  forms::Runtime& runtime = dialog.runtime();
  const std::string command_line = BuildCleanCommandLine(runtime, program);
  if (refusedAsPath(dialog["Text1"])) return;
  if (dialog["Option2"].value() == kSelected && refusedAsPath(dialog["Text2"])) return;
  RunAndShowReport(runtime, program, command_line);
}

void befehl2Click(forms::Form& dialog) {
  dialog.hide();
  dialog.runtime().form("start").show();
}

void attachHandlers(forms::Form& dialog, Program& program) {
  dialog.on("Befehl1", forms::Event::Click, [&dialog, &program](forms::EventArgs&) { befehl1Click(dialog, program); });
  dialog.on("Befehl2", forms::Event::Click, [&dialog](forms::EventArgs&) { befehl2Click(dialog); });
}

}  // namespace

// "\" always follows the scanner directory, also an empty one, and the
// program is named in capitals; the targets go in as typed, so several
// separated by blanks reach the scanner unchanged.  Moving puts the target
// directory before the report part.  The program and the move directory are
// one path each and go in quoted when they hold a blank.
std::string BuildCleanCommandLine(forms::Runtime& runtime, const Program& program) {
  forms::Form& dialog = runtime.form("Clean");
  const SwitchTexts& switches = program.switches;
  const std::string clean_part = dialog["Kontroll1"].value() == kTicked ? " " + switches.clean : "";
  std::string action_part;
  if (dialog["Option1"].value() == kSelected) action_part = " " + switches.remove;
  const bool moving = dialog["Option2"].value() == kSelected;
  if (moving) action_part = " " + switches.move;
  std::string line = commandLineWord(ScannerDirectory(runtime) + "\\SCAN") + " " +
                     dialog["Text1"].text() + clean_part + action_part;
  if (moving) line += " " + commandLineWord(dialog["Text2"].text());
  return line + ReportSwitch(runtime, program);
}

forms::FormDefinition definition(Program& program) {
  return {kLayout, [&program](forms::Form& dialog) { attachHandlers(dialog, program); }};
}

}  // namespace korax::clean
