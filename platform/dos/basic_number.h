// SPDX-License-Identifier: GPL-2.0-or-later
// The numbers of text files as the run time reads them.
#pragma once

#include <string_view>

namespace korax {

// A VAL-style number: sign, digits, decimal point, digits, an exponent with
// E or D; reading stops at the first byte that does not fit, and a text
// without digits is 0.  Values beyond a single throw Overflow.
float basicValue(std::string_view token);

}  // namespace korax
