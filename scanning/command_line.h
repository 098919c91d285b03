// SPDX-License-Identifier: GPL-2.0-or-later
// The scanner's command lines: the switch string from the option boxes of
// the scan dialog and of Sonst1, the report file and its switch, the
// scanner program's name, and the launch that runs a line and shows its
// report.
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax {

// " /REPORT " and the report file, quoted when it holds a blank.
std::string ReportSwitch(forms::Runtime& runtime, const Program& program);

// The switches for the boxes ticked now, each after one blank, then the
// report switch.
std::string BuildScanSwitches(forms::Runtime& runtime, const Program& program);

// "scan ", after the scanner directory and "\" when one is set; the
// program's path is quoted when it holds a blank.
std::string ScannerPrefix(forms::Runtime& runtime);

// A launch, the same for every dialog: the forms hidden; the report of an
// earlier run removed, text colours 7 on 0, the text screen cleared and the
// line run through the command interpreter; when it has ended, the report
// viewer, alone on the text screen until it is closed, or, where the report
// there is not the run's own, a message box that says that no new report
// was written and why; then the forms back and the menu clock going again.
void RunAndShowReport(forms::Runtime& runtime, const Program& program, std::string_view command_line);

}  // namespace korax
