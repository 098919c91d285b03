// SPDX-License-Identifier: GPL-2.0-or-later
// The two requests scan makes of a clamd server, one at a time over one
// connection in a session: a file as a stream of chunks (zINSTREAM) or
// handed over open (zFILDES).  An answer counts only for the request whose
// number it names.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "scanner/servers/clamd_connection.h"

namespace korax::scanner {

// One file as zINSTREAM, request `request` of the session.
Reply streamFile(int descriptor, const void* data, std::size_t size, std::uint64_t request,
                 std::chrono::milliseconds timeout);

// One open file handed to the server (zFILDES), request `request` of the
// session.
Reply passFile(int descriptor, int file, std::uint64_t request, std::chrono::milliseconds timeout);

}  // namespace korax::scanner
