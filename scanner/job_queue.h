// The files to scan, passed from the walk to the scanning threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace korax::scanner {

struct Job {
  std::size_t sequence = 0;
  std::filesystem::path host;
  std::string dosPath;
  int processId = 0;  // a running program's file (/proc/PID/exe), else 0
};

// Jobs from the walk to the scanning threads; the walk waits while
// kLimit jobs are queued.
class JobQueue {
 public:
  static constexpr std::size_t kLimit = 4096;

  void push(Job job) {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [this] { return jobs_.size() < kLimit; });
    jobs_.push_back(std::move(job));
    jobWaiting_.notify_one();
  }
  std::optional<Job> pop() {
    std::unique_lock lock(mutex_);
    jobWaiting_.wait(lock, [this] { return !jobs_.empty() || closed_; });
    if (jobs_.empty()) return std::nullopt;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    roomLeft_.notify_one();
    return job;
  }
  void close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    jobWaiting_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable jobWaiting_;
  std::condition_variable roomLeft_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

}  // namespace korax::scanner
