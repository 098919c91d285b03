// The scanner's command lines: the switch string from the option boxes of
// the scan dialog and of Sonst1, the report file and its switch, and the
// scanner program's name.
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

// The run operations: the report of an earlier run removed, text colours
// 7 on 0, the text screen cleared, the line run through the command
// interpreter; they return when it has ended.  RunScanner runs the scanner
// program on `target` with `switches`.
void RunCommandLine(forms::Runtime& runtime, const Program& program, std::string_view command_line);
void RunScanner(forms::Runtime& runtime, const Program& program, std::string_view target, std::string_view switches);

}  // namespace korax
