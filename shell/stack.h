// Procedures shared by the forms: the exit sequence, the information text
// and the unscrambling of the texts the program keeps scrambled.
#pragma once

#include <cstdint>
#include <span>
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

// A text kept scrambled in the program file: each character code of the
// items less `offset`.
std::string Unscramble(std::span<const std::uint8_t> items, int offset);

// The 56 characters of the information text, unscrambled.
std::string BuildInformationText();

}  // namespace korax
