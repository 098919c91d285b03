// SPDX-License-Identifier: GPL-2.0-or-later
// Who judges what scan reads: the clamd servers over a pool of
// connections, or the own engine, loaded when a first file needs it; with
// the verdict cache kept for that judge.  Files, running programs and boot
// sectors all go through here, whichever it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scanner/cache/verdict_cache.h"
#include "scanner/engine/engine.h"
#include "scanner/engine/engine_on_demand.h"
#include "scanner/engine/engine_workers.h"
#include "scanner/engine/file_in_memory.h"
#include "scanner/run/in_process_judging.h"
#include "scanner/servers/scan_servers.h"

namespace korax::scanner {

class Judge {
 public:
  // The largest file read whole to be sent to a server.
  static constexpr std::size_t kServerFileLimit = std::size_t{256} << 20;

  Judge(std::unique_ptr<ServerPool> servers, std::unique_ptr<VerdictCache> cache)
      : servers_(std::move(servers)), cache_(std::move(cache)) {}
  Judge(std::unique_ptr<EngineOnDemand> engine, std::unique_ptr<VerdictCache> cache)
      : engine_(std::move(engine)), cache_(std::move(cache)) {}

  // The servers' connections, each for one scanning thread; none for the
  // own engine.
  const ServerPool* servers() const { return servers_.get(); }
  // None with /NOCACHE.
  VerdictCache* cache() const { return cache_.get(); }
  // How much of a file to read before it is judged: an engine worker reads
  // it itself.
  FileInMemory::Reading reading() const {
    return workers_ ? FileInMemory::Reading::HeadOnly : FileInMemory::Reading::SmallOnesWhole;
  }

  // Before the first file of a run is judged, while the run has no other
  // thread: the own engine is loaded where it was left for a first file
  // to need (libclamav reads a database a character at a time, which costs
  // a lock each once other threads run), and its scanning goes to `workers`
  // processes of their own, one for each scanning thread (none: it stays
  // in this process), which a stop (`stop` readable) ends at once.  A
  // load that fails is said for each file.
  // With a verdict cache, only a file the walk has said to be on its way
  // makes the load happen here: files the cache knows by their state are
  // read and hashed, and most likely known by their contents, so the
  // engine is left to load when one of them turns out to need it.
  void readyToJudge(std::size_t workers, const std::filesystem::path& temporary, int stop);
  // The walk's word that a file the verdict cache does not know clean (or
  // to pass over) by its state is on its way to be judged.
  void fileToJudgeAhead() { fileToJudgeAhead_ = true; }
  // At the end of the run: the own engine is left to the end of the process.
  void leaveEngineToProcessEnd() {
    if (engine_) engine_->leaveToProcessEnd();
  }

  // Judges `size` bytes at `data` over the given connection.  `file` is
  // the open file they were read from, -1 for none.
  Verdict judge(std::size_t connection, const void* data, std::size_t size, int file, const std::string& name,
                bool unpack) const;
  // The whole of an open file, from memory where it is mapped or read.
  // `before` is the digest of its contents as read before, for a judgement
  // that tells what it judged (none: the digest is not wanted).
  FileJudgement judgeFile(std::size_t connection, FileInMemory& file, const std::string& name, bool unpack,
                          const std::optional<ContentDigest>& before) const;

  // At a stop: the scanning threads (their connections) that the own
  // engine holds in this process, given up (see InProcessJudging).
  std::vector<std::size_t> giveUpJudgingHere() { return inProcess_->giveUp(); }
  bool anyJudgingGivenUp() const { return inProcess_->anyGivenUp(); }

 private:
  FileJudgement judgeHere(FileInMemory& file, const std::string& name, bool unpack,
                          const std::optional<ContentDigest>& before) const;

  std::unique_ptr<EngineOnDemand> engine_;
  std::unique_ptr<ServerPool> servers_;
  std::unique_ptr<VerdictCache> cache_;
  std::unique_ptr<EngineWorkers> workers_;
  std::unique_ptr<InProcessJudging> inProcess_ = std::make_unique<InProcessJudging>();
  bool fileToJudgeAhead_ = false;
};

}  // namespace korax::scanner
