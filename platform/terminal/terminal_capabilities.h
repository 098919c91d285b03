// SPDX-License-Identifier: GPL-2.0-or-later
// What the screen writes, read from the terminal's description (terminfo)
// once it is loaded: capabilities as bytes, the words of the screen writer,
// the switch to a look for the last picture.
#pragma once

#include <string>

#include "platform/terminal/screen_writer.h"
#include "platform/terminal/terminal_tables.h"

namespace korax {

// Whether the description has the string capability `name`.
bool hasCapability(const char* name);
// The bytes of a capability, without padding; empty when it is missing.
std::string capability(const char* name);
// A capability with one number filled in; empty when it is missing.
std::string withNumber(const char* name, int number);
// The cursor moved to a cell, counted from 0.
std::string cursorTo(int row, int column);

// The words of the terminal's description that the screen writes.
TerminalWords terminalWords(bool colours);

// The bytes that switch the terminal to `look`, for the last picture.
std::string lookSequence(Palette palette, const Look& look);

}  // namespace korax
