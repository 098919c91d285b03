// SPDX-License-Identifier: GPL-2.0-or-later
// An options file (/LOAD Dn): targets and switches kept for runs that are
// started again and again, by a timer or a script.  Each line holds words
// as a command line does (blanks between them, "quotes" around one with
// blanks); a word that begins with ";" starts a comment to the line's end.
// The file is code page 437 as a DOS editor writes it, or UTF-8 as a Linux
// one does; CR LF or LF, up to an end of file mark.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "scanner/command_line/switches.h"

namespace korax::scanner {

// The largest options file taken: a few lines are all it needs.
inline constexpr std::size_t kMaxOptionsFileBytes = 64 * 1024;

// The command line `command_words` (UTF-8, as the host passes them) with
// the words of the options file `file` before them, so that a switch on
// the command line wins.  A line that cannot be used is named with
// `file_name` (code page 437) and its number.
std::variant<ScanRequest, SwitchError> parseWithOptionsFile(std::istream& file, std::string_view file_name,
                                                            const std::vector<std::string>& command_words);

}  // namespace korax::scanner
