/*
 * Runs one round of scanning with one producer and several consumers. The calling thread queues
 * the running programs if the plan asks for them, then walks the targets; a job gets its number
 * from the shared RunState, and the report is asked for room before the job is queued. The
 * scanning threads take jobs off the queue, check them and mark their numbers done. A file the
 * cache settles never reaches the queue: the walk marks its number done itself.
 */
#include "scanner/scan_pool.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "scanner/file_check.h"
#include "scanner/job_queue.h"
#include "scanner/report.h"
#include "scanner/running_programs.h"
#include "scanner/system_error_text.h"

namespace korax::scanner {
namespace {

// A program that no DOS drive leads to is shown by its host path.
void queueRunningPrograms(RunState& state, const DosFileSystem& dos, JobQueue& queue) {
  for (RunningProgram& running : runningPrograms()) {
    const std::string shown = dos.dosPathOf(running.program).value_or(dosNameOf(running.program.string()));
    const std::size_t sequence = state.nextSequence();
    state.report->waitForRoom(sequence);
    queue.push({sequence, std::move(running.executable), shown, running.processId});
  }
}

}  // namespace

void scanRound(RunState& state, const Judge& judge, InfectedFileActions& actions, const DosFileSystem& dos,
               const RoundPlan& plan) {
  JobQueue queue;
  // On servers, a thread for each connection of the pool.
  const std::size_t thread_count = judge.servers() != nullptr ? judge.servers()->connections() : engineThreads();
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < thread_count; ++index)
    threads.emplace_back([&state, &judge, &actions, &queue, index] {
      // Runs until pop gives nothing. The index is captured by value, since the loop that starts
      // the threads goes on counting, and gives checkFile a different number from each thread.
      while (std::optional<Job> job = queue.pop()) {
        checkFile(state, judge, actions, *job, index);
        // Its number is done whatever the file gave, so that the report goes on.
        state.report->done(job->sequence);
      }
    });

  if (plan.withMemory) queueRunningPrograms(state, dos, queue);
  Walker walker({[&state, &judge, &queue](WalkEntry entry) {
                   const std::size_t sequence = state.nextSequence();
                   state.report->waitForRoom(sequence);
                   // An unchanged file known clean costs the walk's own look at it.
                   if (takenFromCache(state, judge, entry, sequence)) {
                     state.report->done(sequence);
                     return;
                   }
                   queue.push({sequence, std::move(entry.host), std::move(entry.dosPath), 0, entry.size});
                 },
                 [&state](const std::string& dos_path, int error_number) {
                   state.count(&RunSummary::unreadable);
                   state.error(state.nextSequence(),
                               dos_path + dosText(": nicht lesbar (") + dosText(germanErrorText(error_number)) + ")");
                 },
                 [&state] { state.count(&RunSummary::directories); }},
                state.stopRequested);
  for (const auto& [identity, directory] : plan.excluded) walker.exclude(identity, directory);
  // The engine's own temporary files are not for scanning.
  if (struct stat status {}; ::stat(state.privateDirectory.path().c_str(), &status) == 0)
    walker.exclude({status.st_dev, status.st_ino}, true);
  for (const Target& target : plan.targets) {
    if (state.stopRequested) break;
    walker.walk(target.host, target.dosPath, target.wholeDrive || state.request.subdirectories);
  }
  // Closing comes before joining: the threads leave their loops only when pop gives nothing, and
  // all must have left before the queue, which they use by reference, goes out of scope.
  queue.close();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace korax::scanner
