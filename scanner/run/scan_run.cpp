#include "scanner/run/scan_run.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos/cp437.h"
#include "scanner/report/report.h"
#include "scanner/run/boot_check.h"
#include "scanner/run/infected_file.h"
#include "scanner/run/job_queue.h"
#include "scanner/run/judge.h"
#include "scanner/run/run_setup.h"
#include "scanner/run/run_state.h"
#include "scanner/run/scan_pool.h"
#include "scanner/servers/clamd_connection.h"
#include "scanner/walk/targets.h"

namespace korax::scanner {

namespace {

std::atomic<bool> stopRequested = false;
// Written once the run is to stop and never read, so that it stays
// readable: a wait on a worker or a server that polls it ends at once.
// None (-1) until the run is set up.
std::atomic<int> stopDescriptor = -1;

// Once a process; a stop said before it was there is said again on it.
int openStopDescriptor() {
  if (stopDescriptor < 0) stopDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopRequested) requestStop();
  stopServerWaitsOn(stopDescriptor);
  return stopDescriptor;
}

class Run {
 public:
  Run(const ScanRequest& request, const RunEnvironment& environment)
      : state_(request, environment, stopRequested, openStopDescriptor()), setup_(state_) {}

  int execute();
  void leaveEngineToProcessEnd() {
    if (judge_) judge_->leaveEngineToProcessEnd();
  }
  // A scanning thread given up at a stop may be inside the engine still:
  // the process ends before anything it uses goes (the engine, the run's
  // state, what the libraries tear down at exit), and with it the thread.
  void endProcessIfJudgingGivenUp(int status) {
    if (!judge_ || !judge_->anyJudgingGivenUp()) return;
    std::error_code ignored;
    std::filesystem::remove_all(state_.privateDirectory.path(), ignored);
    std::fflush(nullptr);
    ::_exit(status);
  }

 private:
  void setUp();
  void scan();
  int fatal(const std::string& dos_text);
  void finishReport();

  // Declared first, gone last: the engine's temporary files lie in its
  // private directory.
  RunState state_;
  RunSetup setup_;
  std::optional<Judge> judge_;
  std::optional<InfectedFileActions> actions_;
  std::vector<Target> targets_;
  std::map<FileIdentity, bool> excluded_;  // and whether it is a directory
  bool reportError_ = false;
};

int Run::fatal(const std::string& dos_text) {
  state_.screen.finish();
  std::fprintf(stderr, "scan: %s\n", cp437::toUtf8(dos_text).c_str());
  state_.count(&RunSummary::errors);
  if (state_.report)
    state_.report->put(state_.nextSequence(), {ReportEntry::Kind::Notice, dosText("Fehler: ") + dos_text});
  finishReport();
  return kExitError;
}

void Run::finishReport() {
  state_.changeSummary([this](RunSummary& summary) {
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - state_.started).count();
    summary.interrupted = state_.anythingLeftUndone();
  });
  if (!state_.report) return;
  state_.report->start(state_.headerLines);
  if (const auto failure = state_.report->finish(state_.summary())) {
    std::fprintf(stderr, "scan: Bericht %s kann nicht geschrieben werden: %s\n",
                 cp437::toUtf8(*state_.request.reportFile).c_str(), failure->c_str());
    reportError_ = true;
  }
}

void Run::setUp() {
  const ScanRequest& request = state_.request;
  setup_.openPrefix();
  setup_.openReport();
  if (request.targets.empty() && !request.allLocalDrives && !request.allNetworkDrives)
    throw SetupFailure{dosText("Kein Laufwerk, Verzeichnis oder Datei angegeben (Hilfe mit /?).")};
  state_.codes = CodeCheck::forRun(request, setup_.dos());
  judge_.emplace(setup_.chooseJudge());
  actions_.emplace(state_, setup_.dos(), setup_.prepareMoveDirectory());
}

void Run::scan() {
  const ScanRequest& request = state_.request;
  state_.report->start(state_.headerLines);
  excluded_ = setup_.readExcludeFile();
  targets_ = setup_.resolveTargets();
  RunSetup::excludeMoveDirectory(excluded_, targets_, actions_->moveDirectory());
  if (request.bootOnly) {
    checkBootSectors(state_, *judge_, targets_);
    return;
  }
  const std::size_t workers = workersNeeded(targets_, !request.noMemoryCheck, engineThreads());
  bool first = true;
  while (true) {
    scanRound(state_, *judge_, *actions_, setup_.dos(),
              {targets_, excluded_, first && !request.noMemoryCheck, workers});
    first = false;
    if (!request.many || stopRequested) break;
    const std::optional<std::string> answer =
        state_.screen.ask(dosText("Nächste Diskette einlegen; Eingabetaste prüft sie, N beendet: "));
    if (!answer || answer->starts_with('n') || answer->starts_with('N')) break;
  }
}

int Run::execute() {
  try {
    setUp();
  } catch (const SetupFailure& failure) {
    return fatal(failure.dosText);
  }
  scan();
  // Gone are only the files of a walk that went everywhere.
  if (state_.codes)
    state_.codes->finish(state_, setup_.dos(), targets_, !state_.request.bootOnly && !state_.stopRequested);
  state_.screen.finish();
  // A cache that cannot be written costs the next run time, nothing else.
  if (judge_->cache() != nullptr) judge_->cache()->save();
  finishReport();
  state_.screen.line("");
  const RunSummary summary = state_.summary();
  for (const std::string& line : summaryLines(summary)) state_.screen.line(line);
  if (state_.request.pause) state_.screen.ask(dosText("Weiter mit der Eingabetaste ..."));
  if (summary.infected > 0) return kExitFound;
  if (summary.changedFiles + summary.newFiles + summary.missingFiles > 0) return kExitChanged;
  // Whatever was given or met and not judged in full is an error.
  if (summary.errors + summary.unreadable + summary.notScanned + summary.incomplete + summary.changed > 0 ||
      reportError_ || summary.interrupted)
    return kExitError;
  return kExitNothingFound;
}

}  // namespace

// From a signal handler: only what is safe there.
void requestStop() {
  stopRequested = true;
  if (const int descriptor = stopDescriptor; descriptor >= 0) {
    const std::uint64_t once = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &once, sizeof once);
  }
}

int runScan(const ScanRequest& request, const RunEnvironment& environment) {
  Run run(request, environment);
  const int status = run.execute();
  run.endProcessIfJudgingGivenUp(status);
  run.leaveEngineToProcessEnd();
  return status;
}

}  // namespace korax::scanner
