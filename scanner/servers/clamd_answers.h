// SPDX-License-Identifier: GPL-2.0-or-later
// What a clamd server answers, which is hostile input: the verdict it
// gives for a file, its refusals, and its text made fit for the report.
// Each answer may begin with the session's request number and ": ".
#pragma once

#include <cstddef>
#include <string>

#include "scanner/engine/engine.h"

namespace korax::scanner {

// The length of the session's request number and its ": " at the start of
// an answer, 0 for none.
std::size_t requestNumberLength(const std::string& answer);

// What a server answered for one stream ("stream: OK", "stream: NAME FOUND",
// "... ERROR"), with the session's "N: " in front or not.  A limit the
// server names is no find: the file was not judged in full.
Verdict verdictOfAnswer(const std::string& answer);

// clamd's refusal of a stream beyond its StreamMaxLength.
bool refusesSize(const std::string& answer);

// An error about the request rather than a file: the server would not
// take the open file.
bool refusesFile(const std::string& answer);

// A server's text in the report and on the screen, its control characters
// made harmless.
std::string printable(std::string text);

}  // namespace korax::scanner
