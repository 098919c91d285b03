// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal given back and taken again around signals: a stop and the
// continue after it, a resize, a signal that ends the program, the exit, and
// a child program that has the terminal meanwhile.  Everything the signal
// handlers need is set up before one can run; they use nothing but
// write(2), tcsetattr, tcsetpgrp, sigaction, sigprocmask and raise.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

namespace korax {

constexpr std::size_t kSequenceCapacity = 512;

struct Sequence {
  char bytes[kSequenceCapacity];
  std::size_t length;
};

struct HandoverState {
  termios original;  // as the terminal was found
  termios program;   // as the screen runs it
  Sequence leave;    // mouse off, colours reset, normal screen, cursor shown
  Sequence enter;    // back: alternate screen and mouse on
  Sequence showCursor;
  Sequence hideCursor;
  volatile sig_atomic_t active;         // the screen owns the terminal
  volatile sig_atomic_t inChild;        // a child program owns it
  volatile sig_atomic_t left;           // given back by a handler, not yet taken again
  volatile sig_atomic_t cursorVisible;  // as the last frame wants it
  volatile sig_atomic_t redrawNeeded;   // taken back after a stop or a child: drawn whole at the next wait
  volatile sig_atomic_t resized;        // the terminal's size changed
};

extern HandoverState g_handover;

// The bytes, cut to the capacity of a sequence.
Sequence sequenceOf(const std::string& bytes);
bool writeAll(const Sequence& sequence);
bool screenOwnsTerminal();
// The terminal as it was found, and back as the screen runs it.
void leaveTerminal();
void enterTerminal();

// The handlers of the screen, and what was there before them.
class SignalHandlers {
 public:
  SignalHandlers();
  ~SignalHandlers();
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  struct Installed {
    int signal;
    struct sigaction previous;
  };

  void install(int signal_number, void (*handler)(int), int flags);

  std::vector<Installed> installed_;
};

// Holds back the signals that touch the terminal while the screen writes to
// it or reads from it, so that no escape sequence is cut in two: all that
// end the program (but the faults), a stop, a continue and a resize.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask to wait with: the held signals may come in then.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

}  // namespace korax
