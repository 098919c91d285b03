// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/basic_number.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <string>

#include "platform/dos/errors.h"

namespace korax {

// Scans the token once, left to right, into sign, whole digits, fraction digits and exponent. All
// parts share one index, so they must be read in this order. The size is estimated first, and only
// a number in a rough decimal range is parsed as a double and narrowed.
float basicValue(std::string_view token) {
  std::size_t at = 0;
  const auto digitsFrom = [&] {
    const std::size_t start = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return token.substr(start, at - start);
  };
  bool negative = false;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) negative = token[at++] == '-';
  const std::string_view whole = digitsFrom();
  std::string_view fraction;
  if (at < token.size() && token[at] == '.') {
    ++at;
    fraction = digitsFrom();
  }
  long exponent = 0;
  if (at < token.size() && std::string_view("EeDd").find(token[at]) != std::string_view::npos) {
    const std::size_t mark = ++at;
    bool negative_exponent = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) negative_exponent = token[at++] == '-';
    const std::string_view exponent_digits = digitsFrom();
    if (exponent_digits.empty()) at = mark;  // "1E" is 1
    // The cap keeps a long run of digits from overflowing the exponent.
    for (const char digit : exponent_digits) exponent = std::min(exponent * 10 + (digit - '0'), 100000L);
    if (negative_exponent) exponent = -exponent;
  }

  // The decimal order of magnitude keeps the conversion clear of the range
  // of a double: far above a single overflows, far below is 0.
  const std::size_t whole_start = whole.find_first_not_of('0');
  const std::size_t fraction_start = fraction.find_first_not_of('0');
  long magnitude = exponent;
  if (whole_start != std::string_view::npos) {
    // Leading zeros do not count: 00123.4E2 gives 2 + 3 = 5, the digits of 12340.
    magnitude += static_cast<long>(whole.size() - whole_start);
  } else if (fraction_start != std::string_view::npos) {
    magnitude -= static_cast<long>(fraction_start);
  } else {
    // The digits are all zero or absent, so even a huge exponent gives 0, and a minus sign is
    // dropped.
    return 0.0f;
  }
  if (magnitude > 40) throw DosError(ErrorCode::Overflow);
  if (magnitude < -50) return 0.0f;

  const std::string normal = std::string(whole.empty() ? "0" : whole) + "." +
                             std::string(fraction.empty() ? "0" : fraction) + "e" + std::to_string(exponent);
  double value = 0.0;
  std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // Compared before narrowing: 4E38 has magnitude 39 and passes the rough limit, but not this one.
  if (value > FLT_MAX) throw DosError(ErrorCode::Overflow);
  return static_cast<float>(negative ? -value : value);
}

}  // namespace korax
