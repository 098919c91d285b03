// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/ending_signals.h"

#include <signal.h>

namespace korax {

// Builds the list of signals that end a program by default, and picks out the fault signals among
// them; SIGABRT is listed but is no fault here.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM,
                              SIGPROF, SIGIO,     SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  // SIGRTMIN and SIGRTMAX need not be compile-time constants, hence the loop.
  for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
  return signals;
}

bool isFaultSignal(int signal_number) {
  switch (signal_number) {
    case SIGILL: case SIGTRAP: case SIGBUS: case SIGFPE: case SIGSEGV: case SIGSYS: return true;
    default: return false;
  }
}

}  // namespace korax
