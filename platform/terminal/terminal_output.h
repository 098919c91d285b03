// SPDX-License-Identifier: GPL-2.0-or-later
// Output to the terminal that neither a signal nor a descriptor left
// non-blocking by another program (a child, the shell) can cut short.
#pragma once

#include <cstddef>

namespace korax {

// Writes all `size` bytes to `descriptor`: goes on after a signal, and
// waits while a non-blocking descriptor is full.  False when the output
// fails for good (the terminal hung up, a closed pipe, a full disk).  Safe
// in a signal handler.
bool writeWhole(int descriptor, const char* data, std::size_t size);

}  // namespace korax
