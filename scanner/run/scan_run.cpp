// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/scan_run.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dos/cp437.h"
#include "scanner/history/run_log.h"
#include "scanner/quarantine/quarantine.h"
#include "scanner/report/report.h"
#include "scanner/run/boot_check.h"
#include "scanner/run/infected_file.h"
#include "scanner/run/job_queue.h"
#include "scanner/run/judge.h"
#include "scanner/run/quarantine_requests.h"
#include "scanner/run/run_setup.h"
#include "scanner/run/run_state.h"
#include "scanner/run/scan_pool.h"
#include "scanner/run/standard_input.h"
#include "scanner/servers/clamd_connection.h"
#include "scanner/update/signature_update.h"
#include "scanner/walk/dos_name.h"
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

// Whether the run names anything to scan.
bool hasTargets(const ScanRequest& request) {
  return !request.targets.empty() || request.standardInput || request.allLocalDrives || request.allNetworkDrives;
}

class Run {
 public:
  Run(const ScanRequest& request, const RunEnvironment& environment)
      : state_(request, environment, stopRequested, openStopDescriptor()), setup_(state_) {}

  int execute();
  // The run up to its report in place, with the status it ends with.
  int scanAndReport();
  // With /LOG, the run in the user's log; not a run that only showed
  // something, nor one left out for /FREQUENCY, which would make it seem
  // that the targets had been checked once more.
  void logRun(int status);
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
  // What a run does in place of a scan, as its switches ask: shows the log,
  // the database's signatures or the quarantine, restores or removes an
  // entry of the quarantine, or says that the targets were checked
  // in full lately.  None when the run is to scan.
  std::optional<int> inPlaceOfAScan();
  std::optional<int> showLog();
  std::optional<int> checkedLately();
  int listSignatures();
  int manageQuarantine();
  // /UPDATE: the database brought up to date before anything else.  The
  // status to end with, where the run has nothing else to do or the update
  // failed without targets; a failure before a scan counts as its error.
  std::optional<int> updateDatabase();

  // Declared first, gone last: the engine's temporary files lie in its
  // private directory.
  RunState state_;
  RunSetup setup_;
  std::optional<Judge> judge_;
  std::optional<InfectedFileActions> actions_;
  std::vector<Target> targets_;
  Exclusions excluded_;
  bool reportError_ = false;
  const std::time_t startedAt_ = std::time(nullptr);
  std::string coverage_;  // what the run checks, for the log
  bool scanned_ = false;  // or tried to: the run's setup may fail
};

// How many runs /SHOWLOG /LOG shows.
constexpr std::size_t kRunsShown = 20;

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
  if (request.virusList || asksOfQuarantine(request) || (request.showLog && request.targets.empty())) return;
  if (request.update && !hasTargets(request)) return;
  if (!hasTargets(request))
    throw SetupFailure{dosText("Kein Laufwerk, Verzeichnis oder Datei angegeben (Hilfe mit /?).")};
  targets_ = setup_.resolveTargets();
  std::vector<std::string> dos_targets;
  for (const Target& target : targets_) dos_targets.push_back(target.dosPath);
  if (request.standardInput) dos_targets.push_back("-");
  coverage_ = coverageOf(dos_targets, request);
}

std::optional<int> Run::updateDatabase() {
  const std::variant<UpdateDirectory, std::string> chosen = chooseUpdateDirectory(setup_.requestedDatabase());
  if (const auto* refused = std::get_if<std::string>(&chosen)) throw SetupFailure{dosNameOf(*refused)};
  const UpdateDirectory& directory = std::get<UpdateDirectory>(chosen);
  state_.screen.line(dosNameOf("Aktualisieren mit freshclam: " + directory.path.string()));
  const UpdateOutcome outcome =
      updateSignatures(directory.path, state_.environment.settings.update, state_.privateDirectory.path(),
                       [this](const std::string& line) { state_.screen.line(dosNameOf("  " + line)); });
  const std::string said = updateOutcomeText(outcome);
  if (outcome.failed()) {
    state_.count(&RunSummary::errors);
    state_.notice(dosNameOf("Aktualisieren fehlgeschlagen: " + said));
  } else {
    state_.notice(dosNameOf(said + " (" + directory.path.string() + ")"));
  }
  if (hasTargets(state_.request) || state_.request.virusList) return std::nullopt;
  state_.report->start(state_.headerLines);
  finishReport();
  return outcome.failed() ? kExitError : kExitNothingFound;
}

std::optional<int> Run::inPlaceOfAScan() {
  const ScanRequest& request = state_.request;
  if (request.virusList) return listSignatures();
  if (asksOfQuarantine(request)) return manageQuarantine();
  if (request.showLog) return showLog();
  if (request.frequency) return checkedLately();
  return std::nullopt;
}

std::optional<int> Run::showLog() {
  const ScanRequest& request = state_.request;
  const std::vector<LoggedRun> runs = RunLog(RunLog::userFile()).runs();
  state_.report->start(state_.headerLines);
  if (!request.targets.empty() || request.allLocalDrives || request.allNetworkDrives) {
    const std::optional<LoggedRun> last = lastRunOf(runs, coverage_);
    state_.notice(last ? dosText("Letzte Prüfung: ") + loggedRunLine(*last)
                       : dosText("Im Protokoll ist keine Prüfung von ") + coverage_ + ".");
  }
  if (request.log) {
    state_.notice(runs.empty() ? dosText("Das Protokoll ist leer.") : dosText("Die letzten Läufe, die neuesten zuerst:"));
    for (auto run = runs.rbegin(); run != runs.rend() && run - runs.rbegin() < std::ptrdiff_t{kRunsShown}; ++run)
      state_.notice("  " + loggedRunLine(*run));
  }
  finishReport();
  return kExitNothingFound;
}

std::optional<int> Run::checkedLately() {
  const std::optional<LoggedRun> last = lastRunOf(RunLog(RunLog::userFile()).runs(), coverage_);
  // What standard input brings is new each time.
  if (state_.request.standardInput) return std::nullopt;
  const std::int64_t window = std::int64_t{state_.request.frequencyHours} * 3600;
  // A run logged in the future is no proof of anything.
  if (!last || !last->complete || last->time > startedAt_ || startedAt_ - last->time >= window) return std::nullopt;
  state_.report->start(state_.headerLines);
  state_.notice(dosText("Nicht geprüft: ganz und ohne Fund geprüft vor weniger als ") +
                std::to_string(state_.request.frequencyHours) + " Stunden (/FREQUENCY)");
  state_.notice(dosText("Letzte Prüfung: ") + loggedRunLine(*last));
  finishReport();
  return kExitNothingFound;
}

int Run::listSignatures() {
  const std::vector<std::string> names = setup_.signatureNamesOfDatabase();
  state_.report->start(state_.headerLines);
  for (const std::string& name : names) state_.notice(name);
  finishReport();
  return kExitNothingFound;
}

int Run::manageQuarantine() {
  state_.report->start(state_.headerLines);
  const int status = carryOutQuarantineRequest(state_);
  finishReport();
  return status;
}

void Run::logRun(int status) {
  if (!state_.request.log || !scanned_) return;
  if (coverage_.empty()) coverage_ = coverageOf(state_.request.targets, state_.request);
  const LoggedRun run = loggedRun(startedAt_, coverage_, state_.environment.commandLine, status, state_.summary());
  if (!RunLog(RunLog::userFile()).add(run))
    std::fprintf(stderr, "scan: das Protokoll %s kann nicht geschrieben werden\n", RunLog::userFile().c_str());
}

void Run::scan() {
  const ScanRequest& request = state_.request;
  state_.codes = CodeCheck::forRun(request, setup_.dos());
  judge_.emplace(setup_.chooseJudge());
  actions_.emplace(state_, setup_.dos(), setup_.prepareMoveDirectory());
  state_.report->start(state_.headerLines);
  excluded_ = setup_.readExcludeFile();
  if (const auto& move_directory = actions_->moveDirectory())
    RunSetup::excludeDirectoryAside(excluded_.identities, targets_, move_directory->host);
  RunSetup::excludeDirectoryAside(excluded_.identities, targets_, Quarantine::userDirectory());
  if (request.bootOnly) {
    checkBootSectors(state_, *judge_, targets_);
    return;
  }
  const std::size_t workers = workersNeeded(targets_, !request.noMemoryCheck, engineThreads());
  std::optional<std::filesystem::path> standard_input;
  if (request.standardInput) {
    auto copied = copyStandardInput(state_.privateDirectory.path(), state_.environment.settings.limits.maxFileSize,
                                    state_.stopRequested);
    if (const auto* failure = std::get_if<std::string>(&copied)) {
      state_.count(&RunSummary::unreadable);
      state_.error(state_.nextSequence(),
                   std::string(kStandardInputName) + dosText(": nicht lesbar (") + dosText(*failure) + ")");
    } else {
      standard_input = std::get<std::filesystem::path>(copied);
    }
  }
  bool first = true;
  while (true) {
    scanRound(state_, *judge_, *actions_, setup_.dos(),
              {targets_, excluded_, first && !request.noMemoryCheck, workers, first ? standard_input : std::nullopt});
    first = false;
    if (!request.many || stopRequested) break;
    const std::optional<std::string> answer =
        state_.screen.ask(dosText("Nächste Diskette einlegen; Eingabetaste prüft sie, N beendet: "));
    if (!answer || answer->starts_with('n') || answer->starts_with('N')) break;
  }
}

int Run::execute() {
  int status = scanAndReport();
  // The JSON report ends with the status, so it is put in place last; one
  // that cannot be is an error of the run all the same.
  if (!state_.report) return status;
  if (const auto failure = state_.report->finishJson(state_.summary(), status)) {
    std::fprintf(stderr, "scan: JSON-Bericht %s kann nicht geschrieben werden: %s\n",
                 cp437::toUtf8(*state_.request.jsonFile).c_str(), failure->c_str());
    status = kExitError;
  }
  return status;
}

int Run::scanAndReport() {
  try {
    setUp();
    if (state_.request.update)
      if (const std::optional<int> status = updateDatabase()) return *status;
    if (const std::optional<int> status = inPlaceOfAScan()) return *status;
    scanned_ = true;
    scan();
  } catch (const SetupFailure& failure) {
    return fatal(failure.dosText);
  }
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
  run.logRun(status);
  run.endProcessIfJudgingGivenUp(status);
  run.leaveEngineToProcessEnd();
  return status;
}

}  // namespace korax::scanner
