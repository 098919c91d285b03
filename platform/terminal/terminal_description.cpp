/*
 * Loads and frees the terminfo entry that curses keeps in cur_term.
 */
#include "platform/terminal/terminal_description.h"

#include <unistd.h>

#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace korax {

bool loadTerminalDescription() {
  int error = 0;
  // Given a place for the error, setupterm returns on failure instead of ending the program.
  return setupterm(nullptr, STDOUT_FILENO, &error) == OK;
}

void freeTerminalDescription() {
  if (cur_term != nullptr) del_curterm(cur_term);
}

}  // namespace korax
