// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS error a call raises, or none.
#pragma once

#include <optional>

#include "platform/dos/errors.h"

namespace korax {

template <typename Call>
std::optional<ErrorCode> errorOf(Call&& call) {
  try {
    call();
  } catch (const DosError& error) {
    return error.code();
  }
  return std::nullopt;
}

}  // namespace korax
