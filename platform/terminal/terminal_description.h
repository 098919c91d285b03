// Loading the terminal's description (terminfo) for TERM, on its own: the
// terminfo header defines macros with everyday names (columns, lines, bell)
// that must not reach the rest of the backend.
#pragma once

namespace korax {

// Loads the description of TERM for standard output; false when there is
// none.  tigetstr and its kind read it afterwards.
bool loadTerminalDescription();
void freeTerminalDescription();

}  // namespace korax
