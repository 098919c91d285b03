// Procedures shared by the forms: the exit sequence, the information text,
// the run operations and the unscrambling of the texts the program keeps
// scrambled.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/program.h"

namespace korax {

namespace forms {
class Runtime;
}

// Hides the forms, prints the exit banner on the text screen, removes the
// report file when wanted and ends the program.  Any failure while removing
// the file goes straight to the end.
[[noreturn]] void RunExitSequence(forms::Runtime& runtime, const Program& program);

// The run operations: the report of an earlier run removed, text colours
// 7 on 0, the text screen cleared, the line run through the command
// interpreter; they return when it has ended.  RunScanner runs the scanner
// program on `target` with `switches`.
void RunCommandLine(forms::Runtime& runtime, const Program& program, std::string_view command_line);
void RunScanner(forms::Runtime& runtime, const Program& program, std::string_view target, std::string_view switches);

// After a run: the report viewer, shown modally until it is closed; then
// the menu clock's interval set again.
void ShowReportViewer(forms::Runtime& runtime);
void RestartMenuClock(forms::Runtime& runtime);

// A text kept scrambled in the program file: each character code of the
// items less `offset`.
std::string Unscramble(std::span<const std::uint8_t> items, int offset);

// The 56 characters of the information text, unscrambled.
std::string BuildInformationText();

}  // namespace korax
