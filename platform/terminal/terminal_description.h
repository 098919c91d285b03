// SPDX-License-Identifier: GPL-2.0-or-later
// Loading the terminal's description (terminfo) for TERM, on its own: the
// terminfo header defines macros with everyday names (columns, lines, bell)
// that must not reach the rest of the backend.
#pragma once

#include <optional>
#include <string>

namespace korax {

// The description loaded for standard output.  Terminals newer than the
// machine's descriptions (kitty, foot, alacritty, wezterm, ghostty: TERM=
// xterm-kitty and the like) speak xterm's language, so where the machine
// has no description for TERM, the first it has of xterm-256color, xterm
// and ansi stands in for it.  Only TERM's value is looked up: the
// environment stays as it is, also for the programs KORAX runs.
struct LoadedDescription {
  std::string standIn;  // the description that stands in for TERM's; empty: TERM's own
};

// nullopt when TERM is not set or there is no description at all; a
// description TERM names (dumb, say) is taken as it is.  tigetstr and its
// kind read it afterwards.
std::optional<LoadedDescription> loadTerminalDescription();
void freeTerminalDescription();

}  // namespace korax
