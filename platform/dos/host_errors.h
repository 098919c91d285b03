// SPDX-License-Identifier: GPL-2.0-or-later
// What a failed call of the host system means to DOS: its error number as
// the run time's error code.
#pragma once

#include <filesystem>

#include "platform/dos/errors.h"

namespace korax {

ErrorCode errorFor(int error_number);

// Throws the DosError for errno, naming `path`.
[[noreturn]] void throwErrno(const std::filesystem::path& path);

}  // namespace korax
