// SPDX-License-Identifier: GPL-2.0-or-later
// The program files of the running processes, for scan to check first.
#pragma once

#include <filesystem>
#include <vector>

namespace korax::scanner {

struct RunningProgram {
  std::filesystem::path executable;  // /proc/PID/exe, to open
  std::filesystem::path program;     // the file it names, to show
  int processId = 0;
};

// Those this user may read, each file once however many run it.
std::vector<RunningProgram> runningPrograms();

}  // namespace korax::scanner
