// SPDX-License-Identifier: GPL-2.0-or-later
// The log of runs (/LOG): when each run was, what it checked, with which
// command line, and how it ended, one JSON object a line in a file of this
// user's ($XDG_STATE_HOME/korax/runs, else ~/.local/state/korax/runs).  It
// holds the last kMaxRuns runs and is replaced only whole, under a lock,
// so that runs at the same time lose none of each other's lines.  A line
// that cannot be read is passed over; a log that is not this user's alone
// is not read, since a run may be skipped for what it says (/FREQUENCY).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/command_line/switches.h"
#include "scanner/report/report.h"

namespace korax::scanner {

struct LoggedRun {
  std::int64_t time = 0;    // the run's start, seconds since 1970
  std::string coverage;     // what it checked: coverageOf (code page 437)
  std::string commandLine;  // code page 437
  int status = 0;           // its exit status
  bool complete = false;    // everything judged in full, nothing found, no error
  std::uint64_t files = 0;
  std::uint64_t infected = 0;

  bool operator==(const LoggedRun&) const = default;
};

// What a run checks, the same for two runs exactly when they check the
// same: its targets (full DOS paths, in any order and letter case) and the
// switches that decide which files and how deep.
std::string coverageOf(const std::vector<std::string>& dos_targets, const ScanRequest& request);

// The log entry of a run that ended with `status` and `summary`.
LoggedRun loggedRun(std::int64_t start, std::string coverage, std::string command_line, int status,
                    const RunSummary& summary);

class RunLog {
 public:
  static constexpr std::size_t kMaxRuns = 1000;

  // This user's log file; empty without a home directory.
  static std::filesystem::path userFile();

  explicit RunLog(std::filesystem::path file) : file_(std::move(file)) {}

  // The runs logged, oldest first.
  std::vector<LoggedRun> runs() const;
  // Adds `run`, keeping the last kMaxRuns.  False when the log could not
  // be written (the run goes on without it).
  bool add(const LoggedRun& run) const;

 private:
  std::filesystem::path file_;
};

// A run's line in the log, its line end included.
std::string runLogLine(const LoggedRun& run);

// The runs a log's contents hold, oldest first: at most kMaxRuns, the
// lines that are none of a run passed over.
std::vector<LoggedRun> runsOf(std::string_view contents);

// The last run of `runs` (oldest first) that checked `coverage`.
std::optional<LoggedRun> lastRunOf(const std::vector<LoggedRun>& runs, const std::string& coverage);

// One line of German (code page 437) for the screen: when, what, how it
// ended.
std::string loggedRunLine(const LoggedRun& run);

}  // namespace korax::scanner
