// SPDX-License-Identifier: GPL-2.0-or-later
// The texts the program keeps scrambled, so that they do not stand in the
// program file in plain: each character code is raised by a fixed offset.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korax {

// The plain text of `items`: each character code less `offset`.
std::string Unscramble(std::span<const std::uint8_t> items, int offset);

// The 56 characters of the information text, unscrambled.
std::string BuildInformationText();

}  // namespace korax
