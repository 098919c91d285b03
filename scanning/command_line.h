// The scanner's command lines: the switch string from the option boxes of
// the scan dialog and of Sonst1, the report file and its switch, and the
// scanner program's name.
#pragma once

#include <string>

#include "platform/forms/forms.h"
#include "shell/program.h"

namespace korax {

// The report file: C:\KORAXREP.DAT after a start from a CD-ROM drive, else
// KORAXREP.DAT in the program directory.
std::string ReportFilePath(forms::Runtime& runtime, const Program& program);
// " /REPORT " and the report file, quoted when it holds a blank.
std::string ReportSwitch(forms::Runtime& runtime, const Program& program);

// The switches for the boxes ticked now, each after one blank, then the
// report switch.
std::string BuildScanSwitches(forms::Runtime& runtime, const Program& program);

// "scan ", after the scanner directory and "\" when one is set; the
// program's path is quoted when it holds a blank.
std::string ScannerPrefix(forms::Runtime& runtime);

}  // namespace korax
