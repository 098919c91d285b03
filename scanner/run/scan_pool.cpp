// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/scan_pool.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/report/system_error_text.h"
#include "scanner/run/file_check.h"
#include "scanner/run/job_queue.h"
#include "scanner/run/standard_input.h"
#include "scanner/walk/dos_name.h"
#include "scanner/walk/running_programs.h"

namespace korax::scanner {
namespace {

// The scanning threads of a round over its queue.  They start with the
// engine's worker processes once the walk has met enough files to judge
// to be worth them; without, when the walk goes far past a file to judge
// with few others, or ends with few: a second scan that takes nearly
// everything from the verdict cache judges its few files in this process,
// since forking the workers would cost more than judging them.
// A stop ends the round at once: the queue hands out no more, a worker or
// a server that holds a file is left by its thread, and a thread the own
// engine holds in this process is given up (see InProcessJudging), its
// file said not checked here.
class ScanningThreads {
 public:
  // Files waiting to be judged that are worth the workers.
  static constexpr std::size_t kWorthWorkers = 64;
  // How far the walk may go past a waiting file before it is judged
  // anyway: the report, written in number order, waits for it.
  static constexpr std::size_t kLookAhead = ReportSink::kWindow / 2;

  ScanningThreads(RunState& state, Judge& judge, InfectedFileActions& actions, const RoundPlan& plan)
      : state_(state), judge_(judge), actions_(actions), plan_(plan) {}
  ~ScanningThreads() { stop(); }

  // The walk has come to number `sequence`.
  void walkedTo(std::size_t sequence) {
    if (threads_.empty() && !waiting_.empty() && sequence - waiting_.front().sequence >= kLookAhead) start(0);
  }
  void push(Job job) {
    if (!threads_.empty()) {
      enqueue(std::move(job));
      return;
    }
    waiting_.push_back(std::move(job));
    if (waiting_.size() >= kWorthWorkers) start(plan_.workers);
  }
  // The walk is over: what waits is judged, and the threads end.
  void finish() {
    if (threads_.empty() && state_.stopRequested) {
      for (const Job& job : waiting_) leftUndone(job.sequence);
      waiting_.clear();
    }
    if (threads_.empty() && !waiting_.empty()) start(0);
    stop();
  }

 private:
  // The threads end, or are given up at a stop; then the watch for it.
  void stop() {
    queue_.close();
    {
      std::unique_lock lock(mutex_);
      threadGone_.wait(lock, [this] { return ended_ + givenUp_.size() == threads_.size(); });
    }
    for (std::size_t index = 0; index < threads_.size(); ++index) {
      if (!threads_[index].joinable()) continue;
      if (givenUp_.contains(index)) threads_[index].detach();
      else threads_[index].join();
    }
    if (watch_.joinable()) {
      const std::uint64_t once = 1;
      [[maybe_unused]] const ssize_t written = ::write(roundOver_.get(), &once, sizeof once);
      watch_.join();
    }
  }
  void start(std::size_t workers) {
    judge_.readyToJudge(workers, state_.privateDirectory.path(), state_.stopDescriptor);
    // On servers, a thread for each connection of the pool.
    const std::size_t count = judge_.servers() != nullptr ? judge_.servers()->connections() : engineThreads();
    inHand_.resize(count);
    for (std::size_t index = 0; index < count; ++index)
      threads_.emplace_back([this, index] {
        while (std::optional<Job> job = queue_.pop()) {
          setInHand(index, &*job);
          checkFile(state_, judge_, actions_, *job, index);
          setInHand(index, nullptr);
          // Its number is done whatever the file gave, so that the report goes on.
          state_.report->done(job->sequence);
        }
        const std::lock_guard lock(mutex_);
        ++ended_;
        threadGone_.notify_all();
      });
    // Without its descriptor, no watch: a stop waits for the engine.
    if (roundOver_.valid()) watch_ = std::thread([this] { watchForStop(); });
    for (Job& job : waiting_) enqueue(std::move(job));
    waiting_.clear();
  }
  void enqueue(Job job) {
    const std::size_t sequence = job.sequence;
    if (!queue_.push(std::move(job))) leftUndone(sequence);
  }
  void leftUndone(std::size_t sequence) {
    state_.leftUndone();
    state_.report->done(sequence);
  }
  void setInHand(std::size_t index, const Job* job) {
    const std::lock_guard lock(mutex_);
    inHand_[index] = job;
  }
  // Until the round is over, or the run is to stop.
  void watchForStop() {
    pollfd waiting[2] = {{state_.stopDescriptor, POLLIN, 0}, {roundOver_.get(), POLLIN, 0}};
    while (::poll(waiting, 2, -1) < 0 && errno == EINTR) {
    }
    if (waiting[0].revents == 0) return;
    for (const Job& job : queue_.stop()) leftUndone(job.sequence);
    const std::lock_guard lock(mutex_);
    for (const std::size_t index : judge_.giveUpJudgingHere()) {
      const Job& job = *inHand_[index];
      state_.notScanned(job.sequence, whereOf(job), {Reason::Stopped}, factsOf(job));
      givenUp_.insert(index);
    }
    threadGone_.notify_all();
  }

  RunState& state_;
  Judge& judge_;
  InfectedFileActions& actions_;
  const RoundPlan& plan_;
  JobQueue queue_;
  std::vector<Job> waiting_;  // before the threads start
  std::vector<std::thread> threads_;
  std::thread watch_;
  Descriptor roundOver_{::eventfd(0, EFD_CLOEXEC)};
  std::mutex mutex_;
  std::condition_variable threadGone_;
  std::vector<const Job*> inHand_;  // each thread's job, none between jobs
  std::size_t ended_ = 0;
  std::set<std::size_t> givenUp_;
};

void queueRunningPrograms(RunState& state, const DosFileSystem& dos, ScanningThreads& threads) {
  for (RunningProgram& running : runningPrograms()) {
    const std::string shown = dos.dosPathOf(running.program).value_or(dosNameOf(running.program.string()));
    const std::size_t sequence = state.nextSequence();
    state.report->waitForRoom(sequence);
    threads.push({sequence, std::move(running.executable), shown, running.processId});
  }
}

}  // namespace

void scanRound(RunState& state, Judge& judge, InfectedFileActions& actions, const DosFileSystem& dos,
               const RoundPlan& plan) {
  ScanningThreads threads(state, judge, actions, plan);
  if (plan.withMemory) queueRunningPrograms(state, dos, threads);
  if (plan.standardInput) {
    const std::size_t sequence = state.nextSequence();
    threads.walkedTo(sequence);
    threads.push({sequence, *plan.standardInput, kStandardInputName, 0, 0, true});
  }
  Walker walker({[&state, &judge, &threads](WalkEntry entry) {
                   const std::size_t sequence = state.nextSequence();
                   threads.walkedTo(sequence);
                   state.report->waitForRoom(sequence);
                   // An empty file, or with /FAST one the cache knows unchanged, costs the walk's own look at it.
                   if (answeredByTheWalk(state, judge, entry, sequence)) {
                     state.report->done(sequence);
                     return;
                   }
                   threads.push({sequence, std::move(entry.host), std::move(entry.dosPath), 0, entry.size});
                 },
                 [&state](const std::string& dos_path, int error_number) {
                   state.count(&RunSummary::unreadable);
                   state.add(ReportEntry::Kind::Error, state.nextSequence(),
                             dos_path + dosText(": nicht lesbar (") + dosText(germanErrorText(error_number)) + ")",
                             true,
                             FileFacts({}, dos_path, FileVerdict::Unreadable, germanErrorText(error_number)));
                 },
                 [&state] { state.count(&RunSummary::directories); },
                 [&state](const std::filesystem::path& host, const std::string& dos_path) {
                   state.leftOut(state.nextSequence(), host, dos_path);
                 }},
                state.stopRequested);
  for (const auto& [identity, directory] : plan.excluded.identities) walker.exclude(identity, directory);
  for (const PathPattern& pattern : plan.excluded.patterns) walker.exclude(pattern);
  // The engine's own temporary files are not for scanning.
  if (struct stat status {}; ::stat(state.privateDirectory.path().c_str(), &status) == 0)
    walker.hide({status.st_dev, status.st_ino});
  for (const Target& target : plan.targets) {
    if (state.stopRequested) break;
    walker.walk(target.host, target.dosPath, target.wholeDrive || state.request.subdirectories);
  }
  // The walk ends at its next entry once the run is to stop: a stop while
  // it went left the rest of it unwalked.
  if (state.stopRequested) state.leftUndone();
  threads.finish();
}

}  // namespace korax::scanner
