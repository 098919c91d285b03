// SPDX-License-Identifier: GPL-2.0-or-later
// The narrow interface between KORAX and whatever shows its screen: a real
// terminal (ncursesw) or the headless screen of the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/screen/frame.h"

namespace korax {

enum class KeyCode {
  Character,  // `character` holds the code page 437 byte (control codes 01h-1Fh for Ctrl+letter)
  Enter,
  Escape,
  Tab,  // Shift+Tab comes as Tab with shift
  Backspace,
  Delete,
  Insert,
  Home,
  End,
  Up,
  Down,
  Left,
  Right,
  PageUp,
  PageDown,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

struct KeyInput {
  KeyCode code = KeyCode::Character;
  std::uint8_t character = 0;
  bool alt = false;
  bool shift = false;
  bool ctrl = false;
};

enum class MouseButton { Left = 1, Right = 2, Middle = 4 };

// A press, its release, and a move while the button is held (terminals
// that report no moves send only presses and releases).
enum class MouseAction { Press, Release, Drag };

struct MouseInput {
  MouseAction action = MouseAction::Press;
  MouseButton button = MouseButton::Left;
  int row = 0;     // 0-based cell of the report
  int column = 0;  // 0-based
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

struct InputEvent {
  enum class Kind { Key, Mouse, Resize };
  Kind kind = Kind::Key;
  KeyInput key;
  MouseInput mouse;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Shows `frame`; only what changed since the last call reaches the terminal.
  virtual void present(const Frame& frame) = 0;
  // Waits up to `timeout` for input and returns it, or nullopt when the time
  // is up.  A negative timeout waits until input comes.  Sleeps meanwhile.
  virtual std::optional<InputEvent> waitForInput(std::chrono::milliseconds timeout) = 0;
  virtual void bell() = 0;
  // A tone of `hertz` lasting `ticks` clock ticks of 1/18.2 s.
  virtual void tone(int hertz, double ticks) = 0;
  // Hands the terminal to a child program as a plain terminal (normal mode,
  // cursor shown, mouse off, cleared) and takes it back afterwards, redrawn
  // whole.
  virtual void suspendForChild() = 0;
  virtual void resumeAfterChild() = 0;
  // Ends the screen; the terminal keeps showing `last` with its cursor.
  virtual void shutdown(const Frame& last) = 0;
  // True when the input is a script that has been used up (tests); an event
  // loop then stops instead of waiting.
  virtual bool scriptEnded() const { return false; }
};

}  // namespace korax
