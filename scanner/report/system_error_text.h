// SPDX-License-Identifier: GPL-2.0-or-later
// German words for the host's error numbers, as the screen and the report
// show them.
#pragma once

#include <string>

namespace korax::scanner {

std::string germanErrorText(int error_number);

}  // namespace korax::scanner
