// One file or running program from the queue, from reading it to its line
// in the report: passed over when it is no program, judged (or known clean
// from the verdict cache), not trusted when it changed while it was read,
// acted on when it is infected, and counted.
#pragma once

#include <cstddef>

#include "scanner/infected_file.h"
#include "scanner/job_queue.h"
#include "scanner/judge.h"
#include "scanner/run_state.h"

namespace korax::scanner {

// `connection`: the scanning thread's own, for the servers.
void checkFile(RunState& state, const Judge& judge, InfectedFileActions& actions, const Job& job,
               std::size_t connection);

}  // namespace korax::scanner
