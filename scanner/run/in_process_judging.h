// SPDX-License-Identifier: GPL-2.0-or-later
// The own engine's judging in this process, by the scanning threads that
// have no engine worker (a run with few files, or a worker that could not
// be had).  A stop cannot cut libclamav short there, which may take up to
// maxscantime over one file: the threads in it are given up instead, their
// files said not checked by the run, and each waits where it came out of
// the engine for the end of the process, which the run makes at once
// (a thread given up may still be inside libclamav then, so nothing it
// uses may go before: the process ends without tearing anything down).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "scanner/engine/engine_workers.h"

namespace korax::scanner {

class InProcessJudging {
 public:
  // `judging` for scanning thread `thread`; once given up, no judging
  // starts, and none comes back: the file is not judged.
  FileJudgement judge(std::size_t thread, const std::function<FileJudgement()>& judging);

  // The threads in the engine now, given up; from now on none goes in.
  std::vector<std::size_t> giveUp();
  // Whether any thread was given up, so that the process must end at once.
  bool anyGivenUp() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::size_t> inEngine_;
  bool stopped_ = false;
  bool anyGivenUp_ = false;
};

}  // namespace korax::scanner
