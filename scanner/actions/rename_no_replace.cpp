// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/actions/rename_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace korax::scanner {

int renameNoReplace(int from_directory, const std::string& name, int to_directory, const std::string& new_name) {
  if (::renameat2(from_directory, name.c_str(), to_directory, new_name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL is taken to mean no such rename here; other errors, such as EEXIST or EXDEV, go to the
  // caller, who chooses by them.
  if (errno != EINVAL) return errno;
  if (::linkat(from_directory, name.c_str(), to_directory, new_name.c_str(), 0) != 0) return errno;
  if (::unlinkat(from_directory, name.c_str(), 0) == 0) return 0;
  // Kept first, since the unlinkat that takes the new link back may overwrite errno.
  const int error = errno;
  ::unlinkat(to_directory, new_name.c_str(), 0);
  return error;
}

}  // namespace korax::scanner
