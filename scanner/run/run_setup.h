// SPDX-License-Identifier: GPL-2.0-or-later
// Setting a run of scan up, step by step: the drives of the KORAX prefix,
// the report file, the judge (the servers the settings name, the system's
// clamd, or the own engine with its database and the verdict cache), the
// /MOVE directory, what is left out, and the targets.  A step that fails
// throws SetupFailure (see run_state.h); a step that only notes something
// says it through the run's state and goes on.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos_filesystem.h"
#include "scanner/engine/database.h"
#include "scanner/run/infected_file.h"
#include "scanner/run/judge.h"
#include "scanner/run/run_state.h"
#include "scanner/walk/exclude_list.h"
#include "scanner/walk/targets.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

// The report's line (code page 437) for a note on a target.
std::string targetNoteLine(const TargetNote& note);

class RunSetup {
 public:
  explicit RunSetup(RunState& state) : state_(state) {}

  void openPrefix();
  // The drives, once openPrefix has been done.
  const DosFileSystem& dos() const { return *dos_; }
  // No report can be written: nothing is scanned that no report would tell
  // of, and the failure has no report to go in.
  void openReport();
  Judge chooseJudge();
  // The names of the signatures of the database the own engine loads
  // (/VIRLIST), sorted; the report's head names the database.
  std::vector<std::string> signatureNamesOfDatabase();
  std::optional<MoveDirectory> prepareMoveDirectory();
  // The directory /DATABASE names, as a host path; none without it.
  std::optional<std::filesystem::path> requestedDatabase() const;
  // What the walk leaves out: the /EXCLUDE file's entries, and the move
  // directory (after the targets, which may name it).
  Exclusions readExcludeFile();
  std::vector<Target> resolveTargets();
  // A directory infected files are put aside in (the move directory, the
  // quarantine) is left out, unless it is a target itself.
  static void excludeDirectoryAside(std::map<FileIdentity, bool>& excluded, const std::vector<Target>& targets,
                                    const std::filesystem::path& directory);

 private:
  // With /JSON, its file beside the report, written whole at the end too.
  void openJsonReport();
  Judge loadDatabase();
  // The database the own engine loads: the one /DATABASE names, else the
  // system's, else the user's own, else the test database.
  DatabaseChoice ownDatabase() const;
  Judge connectServers();
  std::optional<Judge> connectSystemClamd();
  // The servers judge the files; the header names them under `heading`.
  // `cacheJudge` keys the verdict cache: none, no cache (what servers other
  // than the system's clamd have loaded, scan cannot tell).
  Judge useServers(std::unique_ptr<ServerPool> pool, const std::vector<ServerPool::Greeting>& greetings,
                   const std::string& heading, const std::optional<std::string>& cache_judge);
  // The run's verdict cache for `judge`.
  std::unique_ptr<VerdictCache> openCache(const std::optional<std::string>& judge) const;
  // With /FAST and a cache, the header's last line says so, then the
  // header goes on the screen.
  void showHeader(const Judge& judge);
  void addOldDatabaseLines(std::time_t built, const std::string& server);
  // The notice of a server that dropped out in the run.
  void serverDown(const std::string& server, const Outcome& why);

  RunState& state_;
  std::optional<DosFileSystem> dos_;
};

}  // namespace korax::scanner
