// SPDX-License-Identifier: GPL-2.0-or-later
// One file or running program from the queue, from reading it to its line
// in the report: passed over when it is no program, judged (or known clean
// from the verdict cache by the digest of its contents), not trusted when it changed while it was read,
// acted on when it is infected, and counted.
#pragma once

#include <cstddef>
#include <string>

#include "scanner/run/infected_file.h"
#include "scanner/run/job_queue.h"
#include "scanner/run/judge.h"
#include "scanner/run/run_state.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

// What the report calls the file of a job: its DOS path, or the running
// program's.
std::string whereOf(const Job& job);
// What the JSON report names a job by: its paths and its process.
FileFacts factsOf(const Job& job);

// `connection`: the scanning thread's own, for the servers.
void checkFile(RunState& state, const Judge& judge, InfectedFileActions& actions, const Job& job,
               std::size_t connection);

// A file the walk can answer for itself is counted and reported as number
// `sequence` without being opened or queued: one the walk saw empty, which
// holds nothing to find, and with /FAST one the verdict cache knows in the
// very state the walk saw it in, clean or to be passed over.  False where
// the file must be read; the judge hears of one the cache does not know so.
bool answeredByTheWalk(RunState& state, Judge& judge, const WalkEntry& entry, std::size_t sequence);

}  // namespace korax::scanner
