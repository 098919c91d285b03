// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/in_process_judging.h"

#include <unistd.h>

namespace korax::scanner {

// Runs the judging outside the lock, while a set kept under it records which threads are inside.
// Since the result is released under the same lock that a stop takes, a file is either answered by
// its thread or listed as given up.
FileJudgement InProcessJudging::judge(std::size_t thread, const std::function<FileJudgement()>& judging) {
  {
    const std::lock_guard lock(mutex_);
    if (stopped_) return {{Verdict::Kind::NotScanned, {Reason::Stopped}}, std::nullopt};
    inEngine_.insert(thread);
  }
  FileJudgement judgement = judging();
  {
    const std::lock_guard lock(mutex_);
    inEngine_.erase(thread);
    if (!stopped_) return judgement;
  }
  // Given up: the run has said what became of the file, and ends.
  while (true) ::pause();
}

std::vector<std::size_t> InProcessJudging::giveUp() {
  const std::lock_guard lock(mutex_);
  stopped_ = true;
  // A later call keeps an earlier yes, even when the set has emptied because late threads took
  // themselves out before waiting.
  anyGivenUp_ = anyGivenUp_ || !inEngine_.empty();
  return {inEngine_.begin(), inEngine_.end()};
}

bool InProcessJudging::anyGivenUp() const {
  const std::lock_guard lock(mutex_);
  return anyGivenUp_;
}

}  // namespace korax::scanner
