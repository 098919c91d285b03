// SPDX-License-Identifier: GPL-2.0-or-later
// The real terminal behind the text screen, on ncursesw: code page 437 shown
// as Unicode glyphs (or the terminal's own line drawing without UTF-8), the
// 16 PC colours, keys and mouse, and a terminal given back as it was found,
// also after a crash or a signal.
#pragma once

#include <memory>
#include <string>

#include "platform/screen/backend.h"

namespace korax {

class TerminalBackend final : public Backend {
 public:
  // True when standard input and output are terminals.
  static bool available();

  // Takes over the terminal.  Only one may exist at a time (std::logic_error);
  // a terminal with no description to show the screen throws
  // std::runtime_error.
  TerminalBackend();
  // Gives the terminal back if shutdown() has not.
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const Frame& frame) override;
  // Throws std::runtime_error once the terminal is gone (hung up).
  std::optional<InputEvent> waitForInput(std::chrono::milliseconds timeout) override;
  void bell() override;
  void tone(int hertz, double ticks) override;
  void suspendForChild() override;
  void resumeAfterChild() override;
  void shutdown(const Frame& last) override;
  // True when the last picture of shutdown() could not be written whole
  // (the terminal gone): the program's end is then no success.
  bool outputLost() const;
  // The terminal description taken because the machine has none for TERM
  // (xterm-256color, say); empty when TERM's own was found.
  std::string standInDescription() const;

 private:
  struct Screen;
  std::unique_ptr<Screen> screen_;
};

}  // namespace korax
