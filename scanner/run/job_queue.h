// SPDX-License-Identifier: GPL-2.0-or-later
// The files to scan, passed from the walk to the scanning threads.
#pragma once

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korax::scanner {

// The cores this process may run on.
inline unsigned usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The own engine's scanning threads: one per core and one more, since a
// thread that opens its next file and writes its last one's line leaves
// its engine worker idle meanwhile.
inline unsigned engineThreads() { return usableCores() + 1; }

struct Job {
  std::size_t sequence = 0;
  std::filesystem::path host;
  std::string dosPath;
  int processId = 0;        // a running program's file (/proc/PID/exe), else 0
  std::uint64_t size = 0;   // as the walk saw it; only for the order of hand-out
  bool standardInput = false;  // host is the run's copy of what standard input held
};

// Jobs from the walk to the scanning threads; the walk waits while kLimit
// jobs are queued.  Of the queued jobs the largest file goes first: a walk
// by name meets large files anywhere, and one that came last would run
// alone at the end while the other cores wait.  A job still queued when
// kOverdue later numbers have been queued goes first whatever its size, so
// that the report, written in number order, never waits long for it.
class JobQueue {
 public:
  static constexpr std::size_t kLimit = 4096;
  static constexpr std::size_t kOverdue = 2 * kLimit;

  // False when the queue was stopped: the job is dropped.
  bool push(Job job) {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [this] { return bySequence_.size() < kLimit || stopped_; });
    if (stopped_) return false;
    bySize_.emplace(job.size, job.sequence);
    bySequence_.emplace(job.sequence, std::move(job));
    jobWaiting_.notify_one();
    return true;
  }
  std::optional<Job> pop() {
    std::unique_lock lock(mutex_);
    jobWaiting_.wait(lock, [this] { return !bySequence_.empty() || closed_; });
    if (bySequence_.empty()) return std::nullopt;
    const std::size_t oldest = bySequence_.begin()->first;
    const std::size_t newest = bySequence_.rbegin()->first;
    const auto chosen = newest - oldest >= kOverdue ? bySequence_.begin() : bySequence_.find(largest());
    Job job = std::move(chosen->second);
    bySize_.erase({job.size, job.sequence});
    bySequence_.erase(chosen);
    roomLeft_.notify_one();
    return job;
  }
  // No more jobs: what is queued is still handed out.
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    jobWaiting_.notify_all();
  }
  // No more jobs, and none handed out: the ones queued, given back.
  std::vector<Job> stop() {
    const std::lock_guard lock(mutex_);
    closed_ = stopped_ = true;
    std::vector<Job> queued;
    for (auto& [sequence, job] : bySequence_) queued.push_back(std::move(job));
    bySequence_.clear();
    bySize_.clear();
    jobWaiting_.notify_all();
    roomLeft_.notify_all();
    return queued;
  }

 private:
  // The sequence of the largest queued file; of equal ones the first.
  std::size_t largest() const {
    const std::uint64_t size = bySize_.rbegin()->first;
    return bySize_.lower_bound({size, 0})->second;
  }

  std::mutex mutex_;
  std::condition_variable jobWaiting_;
  std::condition_variable roomLeft_;
  std::map<std::size_t, Job> bySequence_;
  std::set<std::pair<std::uint64_t, std::size_t>> bySize_;  // size, sequence
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace korax::scanner
