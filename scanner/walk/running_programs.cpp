// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/running_programs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace korax::scanner {

// Goes through the numeric entries of /proc and uses each exe link twice: stat gives the identity
// that weeds out duplicates, read_symlink the name to show. Processes whose link cannot be
// followed are passed over, and without /proc the list is empty.
std::vector<RunningProgram> runningPrograms() {
  std::vector<RunningProgram> programs;
  std::set<std::pair<dev_t, ino_t>> seen;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return programs;
  while (const dirent* entry = ::readdir(processes)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::filesystem::path executable = std::filesystem::path("/proc") / name / "exe";
    struct stat status {};
    if (::stat(executable.c_str(), &status) != 0 || !seen.insert({status.st_dev, status.st_ino}).second) continue;
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink(executable, error);
    // For a program deleted while running, the link's text ends in " (deleted)", yet the exe path
    // still opens it.
    if (!error) programs.push_back({executable, std::move(program), std::stoi(name)});
  }
  ::closedir(processes);
  return programs;
}

}  // namespace korax::scanner
