// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/run_state.h"

namespace korax::scanner {

// Request, environment and stop flag are kept as references, so the caller's objects must outlive
// this state. The report stays null here until setup opens it.
RunState::RunState(const ScanRequest& run_request, const RunEnvironment& run_environment,
                   const std::atomic<bool>& stop, int stop_descriptor)
    : request(run_request),
      environment(run_environment),
      stopRequested(stop),
      stopDescriptor(stop_descriptor),
      screen(run_environment.terminal, run_request.pause),
      started(std::chrono::steady_clock::now()),
      dateTime(reportDateTime()) {}

// Needs the report in place, since it is used without a check; Run::fatal tests for it first.
void RunState::add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen) {
  // The screen comes first because the next statement moves the text away.
  if (on_screen) screen.line(dos_text);
  report->put(sequence, {kind, std::move(dos_text)});
}

void RunState::add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen,
                   FileFacts facts) {
  if (on_screen) screen.line(dos_text);
  report->put(sequence, {kind, std::move(dos_text)}, std::move(facts));
}

void RunState::addWithFacts(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text,
                            std::optional<FileFacts> facts, FileVerdict verdict, std::string reason) {
  // Without facts the entry is text alone, and the verdict and reason are dropped.
  if (!facts) {
    add(kind, sequence, std::move(dos_text), true);
    return;
  }
  facts->verdict = verdict;
  facts->reason = std::move(reason);
  add(kind, sequence, std::move(dos_text), true, std::move(*facts));
}

void RunState::leftOut(std::size_t sequence, const std::filesystem::path& host, const std::string& dos_path) {
  // Goes to the report only, not on the screen.
  add(ReportEntry::Kind::File, sequence, dos_path + ": ausgelassen", false,
      FileFacts(host, dos_path, FileVerdict::Excluded));
}

void RunState::notScanned(std::size_t sequence, const std::string& what, const Outcome& why,
                          std::optional<FileFacts> facts) {
  count(&RunSummary::notScanned);
  // Only a stop marks the run interrupted; any other reason just raises the count.
  if (why.reason == Reason::Stopped) leftUndone();
  // `what` is in code page 437 already, so only the German part is converted; the facts get the
  // reason unconverted.
  addWithFacts(ReportEntry::Kind::Notice, sequence, what + dosText(": nicht geprüft (" + outcomeText(why) + ")"),
               std::move(facts), FileVerdict::NotScanned, outcomeText(why));
}

void RunState::stoppedShort(std::size_t sequence, const std::string& what, const std::string& limit,
                            std::optional<FileFacts> facts) {
  count(&RunSummary::incomplete);
  // This does not mark the run interrupted, yet a nonzero incomplete count still rules out
  // kExitNothingFound.
  addWithFacts(ReportEntry::Kind::Notice, sequence,
               what + dosText(": nicht vollständig geprüft (") + dosText(limit) + ")", std::move(facts),
               FileVerdict::Incomplete, limit);
}

// The field is chosen by member pointer: count(&RunSummary::errors) adds 1 to errors. The mutex is
// not recursive, so a change passed to changeSummary must not call this or summary().
void RunState::count(std::uint64_t RunSummary::*field, std::uint64_t by) {
  const std::lock_guard lock(summaryMutex_);
  summary_.*field += by;
}

// Returns a copy taken under the lock, so later counts do not show in it.
RunSummary RunState::summary() const {
  const std::lock_guard lock(summaryMutex_);
  return summary_;
}

}  // namespace korax::scanner
