// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the log of runs, which decides whether a timer's
// run is left out: the input is the log's contents.  Beyond the
// sanitizers: no more runs than the log keeps, and the runs read, written
// again, read as the very same runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "scanner/history/run_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::scanner::LoggedRun;
  const std::vector<LoggedRun> runs = korax::scanner::runsOf({reinterpret_cast<const char*>(data), size});
  korax::fuzz::check(runs.size() <= korax::scanner::RunLog::kMaxRuns);
  std::string written;
  for (const LoggedRun& run : runs) written += korax::scanner::runLogLine(run);
  korax::fuzz::check(korax::scanner::runsOf(written) == runs);
  return 0;
}
