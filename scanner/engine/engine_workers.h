// SPDX-License-Identifier: GPL-2.0-or-later
// The engine's scanning in processes of its own, one for each scanning
// thread.  libclamav takes one lock of the whole process around each map
// it makes of what it unpacks, and every unmap stops each core the process
// runs on; threads of one process spend most of a run on real content
// waiting there.  Forked once the engine is compiled, each worker shares
// the engine's memory with the others and has the rest to itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scanner/engine/content_digest.h"
#include "scanner/engine/engine.h"
#include "scanner/walk/targets.h"

namespace korax::scanner {

// What an engine made of a file, and, where it was asked for and is sure,
// the digest of the very bytes it judged (for the verdict cache).
struct FileJudgement {
  Verdict verdict;
  std::optional<ContentDigest> judged;
};

// The engine's verdict on the first `size` bytes of an open file: a small
// one read whole and scanned from memory, a larger one read by the engine
// from the descriptor as it goes.  With `digest`, what was judged: the
// bytes in memory, or the file where it hashes the same before and after
// the engine read it.
FileJudgement judgeOpenFile(const Engine& engine, int descriptor, std::size_t size, const std::string& name,
                            bool unpack, bool digest);

// How many workers a run needs: one for each core, but none for a run
// over a single file, and no more than files for a run over files alone
// (a worker costs a fork of the whole compiled engine).
std::size_t workersNeeded(const std::vector<Target>& targets, bool running_programs, std::size_t cores);

class EngineWorkers {
 public:
  // Forks `count` workers for `engine`, before any other thread runs; a
  // worker that cannot be had leaves its thread to scan in this process.
  // Each worker keeps its temporary files in a directory of its own below
  // `temporary`.  Once `stop` turns readable (the run is to stop; -1 for
  // none), a worker that holds a file is killed and the file is not
  // judged.  A worker dies with this process, however it ends.
  EngineWorkers(Engine& engine, std::size_t count, const std::filesystem::path& temporary, int stop = -1);
  // Ends the workers and waits for them.
  ~EngineWorkers();
  EngineWorkers(const EngineWorkers&) = delete;
  EngineWorkers& operator=(const EngineWorkers&) = delete;

  // Whether worker `index` is there to judge.
  bool serves(std::size_t index) const { return index < workers_.size() && workers_[index].socket >= 0; }
  // judgeOpenFile by worker `index` (one thread's own); a worker that has
  // ended judges no more, and the file is judged in this process.
  FileJudgement judge(std::size_t index, int descriptor, std::size_t size, const std::string& name, bool unpack,
                      bool digest) const;
  // Its verdict alone.
  Verdict scanDescriptor(std::size_t index, int descriptor, std::size_t size, const std::string& name,
                         bool unpack) const {
    return judge(index, descriptor, size, name, unpack, false).verdict;
  }

 private:
  struct Worker {
    int socket = -1;
    pid_t process = -1;
  };

  static void ended(Worker& worker);
  // Whether the worker's answer (or its end) came before the stop.
  bool answeredBeforeStop(const Worker& worker) const;

  const Engine& engine_;
  const int stop_;
  // Each worker is used by its one thread only, and forgotten when it ends.
  mutable std::vector<Worker> workers_;
};

}  // namespace korax::scanner
