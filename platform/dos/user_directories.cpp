// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/user_directories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace korax {

// Tries the variable, then HOME, then the password entry of the effective user, and takes the
// first absolute path; an empty or relative value is passed over as if it were not set.
std::filesystem::path userBaseDirectory(const char* xdg_variable, const std::filesystem::path& below_home) {
  if (const char* base = std::getenv(xdg_variable); base != nullptr && base[0] == '/') return base;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::filesystem::path(home) / below_home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with `found` null, so both are tested.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir) / below_home;
  return {};
}

}  // namespace korax
