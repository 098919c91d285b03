// SPDX-License-Identifier: GPL-2.0-or-later
// The state that lives for the whole run outside the forms' controls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/dos/dos_interrupts.h"

namespace korax {

struct SwitchTexts {
  std::string allFiles, noMemTest, noEms, noPacked, bootOnly, subdirs, allLocal, allNetwork, clean, remove, move;
};

inline constexpr int kHelpLineCount = 36;

struct Program {
  // 1 when the current drive at start-up was a CD-ROM drive: the report file
  // then lives in the root of C: and is removed at exit.
  std::int16_t cdRomStart = 0;
  // The 56 characters that the Info form prints.
  std::string informationText;
  // The DOS register block: the registers handed to an interrupt and those
  // it returns.  Kept for the whole run, so a later call finds the fields it
  // does not set as the last one left them.
  RegisterBlock registersIn;
  RegisterBlock registersOut;
  // The scanner's switches as the switch definition file gives them, each
  // exactly as it goes onto a command line; set once at start-up.
  SwitchTexts switches;
  // The switch help: its lines, and the range of them the page shows.
  std::array<std::string, kHelpLineCount> helpLines;
  int firstHelpLine = 0;
  int lastHelpLine = 0;
  // The report viewer: how many lines its last complete reading of the
  // report went through (at most 101).
  float reportLineCount = 0;
};

}  // namespace korax
