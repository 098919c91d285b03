// SPDX-License-Identifier: GPL-2.0-or-later
// What the form modules do to the forms above them, the main menu `start`
// and the report viewer `Datles2`: the exit sequence, the viewer shown
// after a run and the menu clock set going again.  The forms are reached
// by name, so that the modules below them need not include them.
#pragma once

#include <string_view>

namespace korax {

namespace forms {
class Runtime;
}

// Hides the forms, prints the exit banner on the text screen, removes
// `report_file` unless it is empty and ends the program.  Any failure while
// removing the file goes straight to the end.
[[noreturn]] void RunExitSequence(forms::Runtime& runtime, std::string_view report_file);

// After a run, the report viewer, shown modally until it is closed.
void ShowReportViewer(forms::Runtime& runtime);
// After a run, the menu clock's interval set again.
void RestartMenuClock(forms::Runtime& runtime);

}  // namespace korax
