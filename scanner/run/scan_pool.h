// SPDX-License-Identifier: GPL-2.0-or-later
// One round of scanning: the walk through the targets (and, on the first
// round, the running programs) hands numbered jobs through a queue to the
// scanning threads, one more than cores, or one per connection on the
// servers.  Files the verdict cache knows clean the walk reports itself;
// the threads start with the first file that needs judging.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "scanner/run/infected_file.h"
#include "scanner/run/judge.h"
#include "scanner/run/run_state.h"
#include "scanner/walk/exclude_list.h"
#include "scanner/walk/targets.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

struct RoundPlan {
  const std::vector<Target>& targets;
  const Exclusions& excluded;
  bool withMemory = false;                        // the running programs too
  std::size_t workers = 0;                        // engine worker processes to start
  // The run's copy of what standard input held, judged as one more file.
  std::optional<std::filesystem::path> standardInput = std::nullopt;
};

void scanRound(RunState& state, Judge& judge, InfectedFileActions& actions, const DosFileSystem& dos,
               const RoundPlan& plan);

}  // namespace korax::scanner
