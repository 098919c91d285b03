// SPDX-License-Identifier: GPL-2.0-or-later
// What the whole of one run of scan shares: its request and environment,
// the screen, the report, the numbers the report entries are ordered by,
// the summary's counts, and whether the run is to stop.
//
// How failures travel in scan, one way each:
// - A failure that ends the run while it is set up (prefix, report file,
//   database, servers, move directory) is thrown as SetupFailure with the
//   text of its line; the run catches it in one place, says it on standard
//   error and in the report, and ends with status 2.  What a lower layer
//   reports its own way (DosError, an engine's EngineError, errno) becomes
//   a SetupFailure where it is met.
// - What one file, running program or boot sector came to is a value: a
//   Verdict from the engine or a server, an ActionOutcome from /DEL or
//   /MOVE, each with its German reason.  It is counted and reported through
//   RunState and never ends the run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scanner/command_line/switches.h"
#include "scanner/engine/private_directory.h"
#include "scanner/report/json_report.h"
#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/report/report_sink.h"
#include "scanner/report/screen.h"
#include "scanner/run/code_check.h"
#include "scanner/run/run_environment.h"

namespace korax::scanner {

struct SetupFailure {
  std::string dosText;  // code page 437, the line's text after "Fehler: "
};

class RunState {
 public:
  RunState(const ScanRequest& run_request, const RunEnvironment& run_environment, const std::atomic<bool>& stop,
           int stop_descriptor);

  const ScanRequest& request;
  const RunEnvironment& environment;
  const std::atomic<bool>& stopRequested;
  // Turns readable, and stays so, once the run is to stop: whatever waits
  // on an engine worker or a server waits on it too.
  const int stopDescriptor;
  Screen screen;
  const std::chrono::steady_clock::time_point started;
  const std::string dateTime;  // the report's, from the start
  // The engine's temporary files and, without a KORAX prefix, the run's own.
  PrivateDirectory privateDirectory;
  std::unique_ptr<ReportSink> report;  // none until the report file is known
  std::unique_ptr<CodeCheck> codes;    // none without validation codes
  std::vector<std::string> headerLines;

  // The next number of the report's order.
  std::size_t nextSequence() { return sequence_++; }

  // An entry in the report, and on the screen where `on_screen` says so.
  void add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen);
  // The same of a file, with what the JSON report says of it.
  void add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen, FileFacts facts);
  // A file or directory /EXCLUDE leaves out.
  void leftOut(std::size_t sequence, const std::filesystem::path& host, const std::string& dos_path);
  void notice(std::string dos_text) { add(ReportEntry::Kind::Notice, nextSequence(), std::move(dos_text), true); }
  void error(std::size_t sequence, std::string dos_text) {
    add(ReportEntry::Kind::Error, sequence, std::move(dos_text), true);
  }
  // What was not judged (no server left, the run stopped), and what an
  // engine stopped short on at a limit: counted and said.
  // `facts`: of a file, for the JSON report; its verdict and reason are
  // filled in here.
  void notScanned(std::size_t sequence, const std::string& what, const Outcome& why,
                  std::optional<FileFacts> facts = std::nullopt);
  void stoppedShort(std::size_t sequence, const std::string& what, const std::string& limit,
                    std::optional<FileFacts> facts = std::nullopt);

  // The summary's counts, changed by any scanning thread.
  void count(std::uint64_t RunSummary::*field, std::uint64_t by = 1);
  template <typename Change>
  void changeSummary(Change change) {
    const std::lock_guard lock(summaryMutex_);
    change(summary_);
  }
  RunSummary summary() const;

  // A stop that left something undone: a file held or still to judge, a
  // directory or target not walked.  Only such a stop is said in the
  // summary; one after the last file was judged stops no work.
  void leftUndone() { leftUndone_ = true; }
  bool anythingLeftUndone() const { return leftUndone_; }

 private:
  void addWithFacts(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text,
                    std::optional<FileFacts> facts, FileVerdict verdict, std::string reason);

  std::atomic<bool> leftUndone_ = false;
  std::atomic<std::size_t> sequence_ = 0;
  mutable std::mutex summaryMutex_;
  RunSummary summary_;
};

}  // namespace korax::scanner
