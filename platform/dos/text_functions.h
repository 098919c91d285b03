// SPDX-License-Identifier: GPL-2.0-or-later
// The string functions of an old BASIC over code page 437 text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korax::text {

int length(std::string_view text);
std::string left(std::string_view text, int count);
std::string right(std::string_view text, int count);
// From the 1-based position `start`, `count` characters (negative: to the end).
std::string middle(std::string_view text, int start, int count = -1);
std::string upper(std::string_view text);
std::string character(int code);         // CHR$; IllegalFunctionCall outside 0-255
int code(std::string_view text);         // ASC; IllegalFunctionCall on empty text
std::string number(long value);          // STR$: " 5", "-5"
std::string hex(long value);             // HEX$: negative values as 16-bit two's complement

}  // namespace korax::text
