// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_handover.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/ending_signals.h"
#include "platform/terminal/terminal_output.h"

namespace korax {

HandoverState g_handover{};

namespace {

bool g_giveBackAtExitRegistered = false;

}  // namespace

Sequence sequenceOf(const std::string& bytes) {
  Sequence sequence{};
  sequence.length = std::min(bytes.size(), kSequenceCapacity);
  std::memcpy(sequence.bytes, bytes.data(), sequence.length);
  return sequence;
}

bool writeAll(const Sequence& sequence) { return writeWhole(STDOUT_FILENO, sequence.bytes, sequence.length); }

bool screenOwnsTerminal() { return g_handover.active && !g_handover.inChild; }

void leaveTerminal() {
  writeAll(g_handover.leave);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_handover.original);
  g_handover.left = 1;
}

// What the terminal showed meanwhile is unknown: the next wait for input
// redraws it whole.
void enterTerminal() {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_handover.program);
  writeAll(g_handover.enter);
  writeAll(g_handover.cursorVisible ? g_handover.showCursor : g_handover.hideCursor);
  g_handover.left = 0;
  g_handover.redrawNeeded = 1;
}

namespace {

extern "C" void onFatalSignal(int signal_number) {
  if (screenOwnsTerminal()) {
    leaveTerminal();
  } else if (g_handover.active) {
    // A child had the terminal and may have left its own modes behind; its
    // process group holds the terminal's foreground, which KORAX takes back
    // for whoever started it.  From outside the foreground group both are
    // allowed only with SIGTTOU held back, which would stop KORAX here.
    sigset_t terminal_output;
    sigemptyset(&terminal_output);
    sigaddset(&terminal_output, SIGTTOU);
    sigprocmask(SIG_BLOCK, &terminal_output, nullptr);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    tcsetattr(STDIN_FILENO, TCSANOW, &g_handover.original);
  }
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the default
  // action (with its core dump, where it has one) ends the program right here.
  raise(signal_number);
}

extern "C" void onStopSignal(int) {
  const int saved_errno = errno;
  if (screenOwnsTerminal()) leaveTerminal();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction own {};
  sigaction(SIGTSTP, &stop, &own);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
  sigaction(SIGTSTP, &own, nullptr);
  // The system drops the stop of a process whose group has no shell to
  // continue it; then no SIGCONT comes and the terminal is taken back here.
  if (screenOwnsTerminal() && g_handover.left) enterTerminal();
  errno = saved_errno;
}

// Also after SIGSTOP, which no handler sees: the shell may have changed the
// terminal's modes meanwhile.
extern "C" void onContinueSignal(int) {
  const int saved_errno = errno;
  if (screenOwnsTerminal()) enterTerminal();
  errno = saved_errno;
}

extern "C" void onResizeSignal(int) { g_handover.resized = 1; }

extern "C" void giveBackAtExit() {
  if (screenOwnsTerminal()) leaveTerminal();
}

const sigset_t& heldSignals() {
  static const sigset_t held = [] {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : endingSignals()) {
      if (!isFaultSignal(signal_number)) sigaddset(&signals, signal_number);
    }
    for (const int signal_number : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&signals, signal_number);
    return signals;
  }();
  return held;
}

}  // namespace

SignalHandlers::SignalHandlers() {
  for (const int signal_number : endingSignals()) install(signal_number, onFatalSignal, SA_RESETHAND | SA_NODEFER);
  // Restarted, so that file access elsewhere does not see EINTR; the
  // wait for input (ppoll) is never restarted and so notices them.
  install(SIGTSTP, onStopSignal, SA_RESTART);
  install(SIGCONT, onContinueSignal, SA_RESTART);
  install(SIGWINCH, onResizeSignal, SA_RESTART);
  install(SIGPIPE, SIG_IGN, 0);
  install(SIGXFSZ, SIG_IGN, 0);
  if (!g_giveBackAtExitRegistered) g_giveBackAtExitRegistered = std::atexit(giveBackAtExit) == 0;
}

SignalHandlers::~SignalHandlers() {
  for (const Installed& installed : installed_) sigaction(installed.signal, &installed.previous, nullptr);
}

// A signal the program was started with ignored stays ignored, as the
// one who started it wants (nohup, a job in the background).
void SignalHandlers::install(int signal_number, void (*handler)(int), int flags) {
  Installed installed{signal_number, {}};
  sigaction(signal_number, nullptr, &installed.previous);
  if (installed.previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
  installed_.push_back(installed);
}

SignalsHeld::SignalsHeld() { pthread_sigmask(SIG_BLOCK, &heldSignals(), &previous_); }
SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace korax
