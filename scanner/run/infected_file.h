// SPDX-License-Identifier: GPL-2.0-or-later
// What is done with a find, as its report line says it: /MOVE, /DEL and
// /QUARANTINE through the safe actions, or nothing, and why.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/dos/dos_filesystem.h"
#include "scanner/actions/holding_directory.h"
#include "scanner/engine/engine.h"
#include "scanner/engine/file_in_memory.h"
#include "scanner/quarantine/quarantine.h"
#include "scanner/run/job_queue.h"
#include "scanner/run/run_state.h"

namespace korax::scanner {

// The directory /MOVE names, as the report shows it and on the host.
struct MoveDirectory {
  std::string dos;
  std::filesystem::path host;
};

class InfectedFileActions {
 public:
  InfectedFileActions(RunState& state, const DosFileSystem& dos, std::optional<MoveDirectory> move_directory);

  const std::optional<MoveDirectory>& moveDirectory() const { return moveDirectory_; }

  // Acts on the infected file that was judged as `file` and gives the end
  // of its report line: what was done, or why not.
  std::string actOn(const Job& job, const FileInMemory& file, const Verdict& verdict);

 private:
  std::string actionText(const Job& job, const FileInMemory& file, const Verdict& verdict);
  std::string quarantineText(const Job& job, const FileInMemory& file, const Verdict& verdict);
  // With /LOCK: whether this is the first find, which stops the run and
  // is the only one acted on.
  bool firstFindUnderLock();

  RunState& state_;
  const DosFileSystem& dos_;
  std::optional<MoveDirectory> moveDirectory_;
  // With /QUARANTINE: the user's quarantine, or why it cannot be used.
  std::optional<std::variant<Quarantine, int>> quarantine_;
  LeftoverSearch leftovers_;
  std::atomic<bool> locked_ = false;
};

}  // namespace korax::scanner
