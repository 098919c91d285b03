// SPDX-License-Identifier: GPL-2.0-or-later
// The wait for the terminal's input.
#pragma once

#include <signal.h>

#include <chrono>
#include <optional>

#include "platform/terminal/input_decoder.h"

namespace korax {

// Waits until standard input has bytes, `timeout` has passed (nothing: no
// limit) or a signal of `wait_mask`'s complement comes in, and feeds what it
// reads to `decoder`.  Throws std::runtime_error once the terminal is gone.
void waitAndFeed(InputDecoder& decoder, std::optional<std::chrono::steady_clock::duration> timeout,
                 const sigset_t& wait_mask);

}  // namespace korax
