// SPDX-License-Identifier: GPL-2.0-or-later
// What the text of a DOS path may hold, for the paths that come from the
// user or from the program's own files rather than from the disk.
#pragma once

#include <algorithm>
#include <string_view>

namespace korax {

// 00h-1Fh and 7Fh: no key types one into an entry, and no DOS name holds
// one.
constexpr bool IsControlCharacter(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code < 0x20 || code == 0x7F;
}

// A DOS path holds no double quote and no control character.  A quote in
// a path that goes into a command line would end the word it stands in, and
// what follows it would reach the program as words of their own.
constexpr bool CanBeInDosPath(char byte) { return byte != '"' && !IsControlCharacter(byte); }
constexpr bool CanBeDosPath(std::string_view text) { return std::ranges::all_of(text, CanBeInDosPath); }

}  // namespace korax
