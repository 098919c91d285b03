// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/text_functions.h"

#include <algorithm>
#include <cstdio>

#include "platform/dos/cp437.h"
#include "platform/dos/errors.h"

namespace korax::text {

// Stateless string functions over byte strings with one byte to a character, so lengths and
// positions count bytes. Arguments below their range throw IllegalFunctionCall, while a count that
// runs past the end of the text is cut to what is there.
int length(std::string_view text) { return static_cast<int>(text.size()); }

std::string left(std::string_view text, int count) {
  if (count < 0) throw DosError(ErrorCode::IllegalFunctionCall, "LEFT$");
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string right(std::string_view text, int count) {
  if (count < 0) throw DosError(ErrorCode::IllegalFunctionCall, "RIGHT$");
  // Cutting the count to the size first keeps the subtraction below from wrapping round: 5 from
  // "abc" keeps 3 and starts at 0.
  const auto keep = std::min(text.size(), static_cast<std::size_t>(count));
  return std::string(text.substr(text.size() - keep));
}

std::string middle(std::string_view text, int start, int count) {
  if (start < 1) throw DosError(ErrorCode::IllegalFunctionCall, "MID$");
  const auto offset = static_cast<std::size_t>(start - 1);
  // A start past the end gives an empty string; substr would throw std::out_of_range for an offset
  // beyond the size.
  if (offset >= text.size()) return {};
  return std::string(text.substr(offset, count < 0 ? std::string_view::npos : static_cast<std::size_t>(count)));
}

std::string upper(std::string_view text) { return cp437::toUpper(text); }

std::string character(int code) {
  if (code < 0 || code > 255) throw DosError(ErrorCode::IllegalFunctionCall, "CHR$");
  return std::string(1, static_cast<char>(code));
}

int code(std::string_view text) {
  if (text.empty()) throw DosError(ErrorCode::IllegalFunctionCall, "ASC");
  // Read as an unsigned byte, so that codes above 127 do not come out negative where char is
  // signed.
  return static_cast<std::uint8_t>(text.front());
}

std::string number(long value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string hex(long value) {
  // -1 gives FFFF and -32768 gives 8000; a value below that keeps the full width of a long.
  const unsigned long bits = value < 0 && value >= -32768 ? static_cast<unsigned long>(value) & 0xFFFFu
                                                          : static_cast<unsigned long>(value);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lX", bits);
  return buffer;
}

}  // namespace korax::text
