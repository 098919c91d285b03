// SPDX-License-Identifier: GPL-2.0-or-later
// The bytes of one open file into another, made durable: the road of a
// move across file systems, both ways.
#pragma once

namespace korax::scanner {

// Copies all of `from`, read from its start, to where `to` stands, and
// syncs `to`.  False, with errno, on any failure.
bool copyContents(int from, int to);

}  // namespace korax::scanner
