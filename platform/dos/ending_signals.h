// SPDX-License-Identifier: GPL-2.0-or-later
// The signals whose default action ends a program, as KORAX meets them: the
// screen gives the terminal back on each, and a program KORAX runs gets
// each that reaches KORAX meanwhile.
#pragma once

#include <vector>

namespace korax {

// Every signal whose default action ends the program, but SIGPIPE and
// SIGXFSZ: those are ignored, so that a write to a closed pipe or past the
// file size limit fails with an error the program reports.
std::vector<int> endingSignals();

// Signals of a fault come from the code that runs; they cannot wait.
bool isFaultSignal(int signal_number);

}  // namespace korax
