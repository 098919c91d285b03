// Procedures shared by the forms: the exit sequence and the information text.
#pragma once

#include <string>

#include "shell/program.h"

namespace korax {

namespace forms {
class Runtime;
}

// Hides the forms, prints the exit banner on the text screen, removes the
// report file when wanted and ends the program.  Any failure while removing
// the file goes straight to the end.
[[noreturn]] void RunExitSequence(forms::Runtime& runtime, const Program& program);

// The 56 characters of the information text, unscrambled.
std::string BuildInformationText();

}  // namespace korax
