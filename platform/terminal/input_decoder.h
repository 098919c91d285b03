// SPDX-License-Identifier: GPL-2.0-or-later
// What a terminal sends, turned into keys and mouse reports: the bytes as
// they were read and the time they came, nothing else.  It knows the xterm
// and Linux console forms of the function and cursor keys (both cursor
// modes), Alt as Esc before a key, the SGR and the old X10 mouse reports,
// and characters above 7Fh as UTF-8 or as an 8-bit character set.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen/backend.h"

namespace korax {

// How the terminal sends characters above 7Fh.
struct InputCharset {
  bool utf8 = true;
  // Without UTF-8: the Unicode character of each byte 80h-FFh, 0 for none.
  std::array<char32_t, 128> upperHalf{};

  static InputCharset utf8Charset() { return InputCharset{}; }
  static InputCharset eightBit(const std::array<char32_t, 128>& upper_half) { return InputCharset{false, upper_half}; }
  // As the character type of the current locale (LC_CTYPE) has it.
  static InputCharset ofLocale();
};

class InputDecoder {
 public:
  using Clock = std::chrono::steady_clock;

  // An Esc, or the start of a sequence, that is still alone after this
  // long counts as what it is so far: the key Esc, Alt+[ or Alt+O.
  static constexpr std::chrono::milliseconds kSequenceWait{30};

  explicit InputDecoder(InputCharset charset = InputCharset::utf8Charset());

  // Bytes read from the terminal at `now`.
  void feed(std::string_view bytes, Clock::time_point now);
  // The next event from what has been fed.  Bytes that may start a longer
  // sequence stay held until the rest comes or their wait is over at `now`.
  // Mouse reports come with the terminal's cell, 0-based, also outside the
  // screen.
  std::optional<InputEvent> next(Clock::time_point now);
  // When the bytes held now are settled without more input; nullopt when
  // none are held.
  std::optional<Clock::time_point> deadline() const;

 private:
  // What the bytes at the front make: an event or nothing (bytes that mean
  // nothing here) after `length` bytes, or more bytes needed.
  struct Parsed {
    bool complete = true;
    std::size_t length = 0;
    std::optional<InputEvent> event;
  };
  static Parsed needMore() { return Parsed{false, 0, std::nullopt}; }
  static Parsed altLetter(char letter);

  Parsed parse(std::string_view bytes, bool settled);
  Parsed parseEscape(std::string_view bytes, bool settled);
  Parsed parseControlSequence(std::string_view bytes, bool settled);
  Parsed parseSingleShift(std::string_view bytes, bool settled);
  Parsed parseX10Mouse(std::string_view bytes, bool settled);
  Parsed parseCharacter(std::string_view bytes, bool settled) const;
  std::optional<InputEvent> mouseEvent(int code, int column, int row, bool release);

  InputCharset charset_;
  std::string pending_;
  std::size_t settled_ = 0;  // the first bytes held, whose wait was over when more came
  Clock::time_point lastByte_{};
  MouseButton lastPressed_ = MouseButton::Left;  // the old reports name no button on release
};

}  // namespace korax
