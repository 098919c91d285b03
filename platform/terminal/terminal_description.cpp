// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_description.h"

#include <unistd.h>

#include <cstdlib>

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace korax {
namespace {

// Best first: all colours, then eight, then a plain terminal with cursor
// moves that xterm's descendants all understand.
constexpr const char* kStandIns[] = {"xterm-256color", "xterm", "ansi"};

bool load(const char* type, int& error) {
  error = 0;
  return setupterm(type, STDOUT_FILENO, &error) == OK;
}

}  // namespace

std::optional<LoadedDescription> loadTerminalDescription() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') return std::nullopt;
  int error = 0;
  if (load(type, error)) return LoadedDescription{};
  // 0: no description of that name; -1: no descriptions found at all.  A
  // description that exists but tells of a printing terminal (1) stays.
  if (error > 0) return std::nullopt;
  for (const char* stand_in : kStandIns) {
    if (load(stand_in, error)) return LoadedDescription{stand_in};
  }
  return std::nullopt;
}

void freeTerminalDescription() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace korax
