// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets' own checks, beyond the sanitizers.
#pragma once

namespace korax::fuzz {

// Ends the run as a finding when `condition` does not hold: libFuzzer and
// the replay both see the trap.
inline void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace korax::fuzz
