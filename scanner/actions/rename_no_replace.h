// SPDX-License-Identifier: GPL-2.0-or-later
// A rename that never takes the place of another file: what every move of
// an infected file, into its holding directory and on, is made of.
#pragma once

#include <string>

namespace korax::scanner {

// Puts `name` from one directory into another without replacing anything
// there.  Where the file system has no such rename, a new hard link, which
// never replaces a name either, and the old name removed.  0, or errno.
int renameNoReplace(int from_directory, const std::string& name, int to_directory, const std::string& new_name);

}  // namespace korax::scanner
