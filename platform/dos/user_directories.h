// SPDX-License-Identifier: GPL-2.0-or-later
// Where this user's files of a kind live on the host, as the XDG base
// directories say: a variable naming an absolute path, else a directory
// below the home directory ($HOME, else the password database's).
#pragma once

#include <filesystem>

namespace korax {

// `xdg_variable` ("XDG_CACHE_HOME") when it names an absolute path, else
// `below_home` (".cache") in the home directory; empty without either.
std::filesystem::path userBaseDirectory(const char* xdg_variable, const std::filesystem::path& below_home);

}  // namespace korax
