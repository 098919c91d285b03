// One round of scanning: the walk through the targets (and, on the first
// round, the running programs) hands numbered jobs through a queue to the
// scanning threads, one per core, or one per connection on the servers.
#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "scanner/infected_file.h"
#include "scanner/judge.h"
#include "scanner/run_state.h"
#include "scanner/targets.h"
#include "scanner/walk.h"

namespace korax::scanner {

struct RoundPlan {
  const std::vector<Target>& targets;
  const std::map<FileIdentity, bool>& excluded;  // and whether it is a directory
  bool withMemory = false;                        // the running programs too
};

void scanRound(RunState& state, const Judge& judge, InfectedFileActions& actions, const DosFileSystem& dos,
               const RoundPlan& plan);

}  // namespace korax::scanner
