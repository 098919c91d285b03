// SPDX-License-Identifier: GPL-2.0-or-later
// The order in which queued files go to the scanning threads.
#include "scanner/run/job_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace korax::scanner {
namespace {

// The two things a job's order depends on here: its place in the queue's numbering and its size.
// handedOut fills in the rest with the same values for each job.
struct Queued {
  std::size_t sequence;
  std::uint64_t size;
};

std::vector<std::size_t> handedOut(const std::vector<Queued>& queued) {
  JobQueue queue;
  for (const Queued& job : queued) queue.push({job.sequence, "/f", "C:\\F", 0, job.size});
  // Closing comes before the first pop because this thread does both: once the queue is empty, pop
  // returns no job and the loop ends, where an open queue would leave it waiting for another push.
  queue.close();
  std::vector<std::size_t> order;
  while (const std::optional<Job> job = queue.pop()) order.push_back(job->sequence);
  return order;
}

TEST(JobQueue, LargestFirstAndNoneLeftWaitingTooLong) {
  struct Case {
    std::string name;
    std::vector<Queued> queued;
    std::vector<std::size_t> order;
  };
  // Gaps in the numbers stand in for a long wait: with jobs 0 and kOverdue queued, the one-byte
  // job 0 goes ahead of the larger one, while a gap of kOverdue - 1 still lets size 100 go first.
  constexpr std::size_t overdue = JobQueue::kOverdue;
  const std::vector<Case> cases = {
      {"the largest first", {{0, 10}, {1, 300}, {2, 20}, {3, 4000}}, {3, 1, 2, 0}},
      {"of equal sizes the first queued first", {{0, 5}, {1, 7}, {2, 7}, {3, 5}}, {1, 2, 0, 3}},
      {"empty files last", {{0, 0}, {1, 1}, {2, 0}}, {1, 0, 2}},
      {"a job overtaken for too long goes first", {{0, 1}, {overdue, 100}, {overdue + 1, 50}}, {0, overdue, overdue + 1}},
      {"one just short of it still waits", {{0, 1}, {overdue - 1, 100}}, {overdue - 1, 0}},
  };
  for (const Case& test : cases) EXPECT_EQ(handedOut(test.queued), test.order) << test.name;
}

// A full queue holds the walk back until a thread takes a job; a closed
// one lets every waiting thread go once it is empty.
TEST(JobQueue, WalkWaitsWhileFullAndThreadsEndWhenClosed) {
  JobQueue queue;
  for (std::size_t sequence = 0; sequence < JobQueue::kLimit; ++sequence) queue.push({sequence, "/f", "C:\\F", 0, 1});
  // The queue already holds kLimit jobs and nobody takes any yet, so this push needs a thread of
  // its own; on the test's thread it would block for good.
  std::thread walk([&queue] { queue.push({JobQueue::kLimit, "/big", "C:\\BIG", 0, 1000}); });
  std::size_t taken = 0;
  bool big_seen = false;
  std::vector<std::thread> threads;
  // Guards taken and big_seen, which the four threads share; they are read without it below, after
  // the joins.
  std::mutex counted;
  for (int thread = 0; thread < 4; ++thread)
    threads.emplace_back([&] {
      while (const std::optional<Job> job = queue.pop()) {
        const std::lock_guard lock(counted);
        ++taken;
        big_seen = big_seen || job->dosPath == "C:\\BIG";
      }
    });
  // The push has to be through before the queue is closed, so that the extra job is among the
  // kLimit + 1 counted.
  walk.join();
  queue.close();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(taken, JobQueue::kLimit + 1);
  EXPECT_TRUE(big_seen);
}

}  // namespace
}  // namespace korax::scanner
