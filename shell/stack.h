// Procedures shared by the forms: the exit sequence, the information text,
// the report viewer's showing and the unscrambling of the texts the program
// keeps scrambled.  Nothing here reads a form module's controls: the forms
// build on this, not the other way round.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korax {

namespace forms {
class Runtime;
}

// Hides the forms, prints the exit banner on the text screen, removes
// `report_file` unless it is empty and ends the program.  Any failure while
// removing the file goes straight to the end.
[[noreturn]] void RunExitSequence(forms::Runtime& runtime, std::string_view report_file);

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
