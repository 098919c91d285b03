// SPDX-License-Identifier: GPL-2.0-or-later
// How a host's file name is shown in the report and on the screen.
#pragma once

#include <string>

namespace korax::scanner {

// The DOS name of a host name: its code page 437 form, or, where code page
// 437 lacks a character, the name with "?" for each byte it cannot show.
std::string dosNameOf(const std::string& host_name);

}  // namespace korax::scanner
