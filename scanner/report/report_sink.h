// SPDX-License-Identifier: GPL-2.0-or-later
// The report as the run goes: entries come from the scanning threads in
// any order, each with the number the walk gave its file, and go into the
// report file in that order as soon as all before them are in.  The walk
// waits while too many numbers are open, so that memory stays flat however
// many files a run meets.  Finds and notices are in the file at the end
// whatever the run met; the file replaces the old report only whole.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scanner/report/json_report.h"
#include "scanner/report/report.h"

namespace korax::scanner {

class ReportSink {
 public:
  // How many numbers may be open (handed out, not yet written) at once:
  // enough for the small files the other threads finish while one thread
  // spends seconds on a large one, so that the walk does not wait for it.
  static constexpr std::size_t kWindow = std::size_t{1} << 16;

  struct Options {
    bool reportAll = false;
    bool reportErrors = false;
    bool reportModified = false;
    bool reportDamaged = false;
  };

  // Without a file, entries are only put in order and dropped.
  ReportSink(std::optional<ReportFile> file, Options options, std::string date_time, std::string command_line);

  // The lines before the entries; entries handed in before are held until
  // then.  Called once; finish calls it when no one did.
  void start(const std::vector<std::string>& header_lines);
  // Hands in number `sequence` with its entry, or without one (done).
  // Each number counts once: done after an entry changes nothing.
  void put(std::size_t sequence, ReportEntry entry);
  // The same of a file, with what the JSON report says of it.
  void put(std::size_t sequence, ReportEntry entry, FileFacts facts);
  void done(std::size_t sequence);
  // Waits until `sequence` is within the window of what is written.
  void waitForRoom(std::size_t sequence);
  // Writes what is held, the summary, and puts the file in place (the
  // German reason on failure).  Numbers still open are passed over.
  std::optional<std::string> finish(const RunSummary& summary);

  // With /JSON: the JSON report, its head written at start.  Its summary
  // line is written, and the file put in place, by finishJson, once the
  // exit status is known.
  void writeJson(JsonReport json, RunHead head);
  RunHead* jsonHead() { return json_ ? &jsonHead_ : nullptr; }
  std::optional<std::string> finishJson(const RunSummary& summary, int exit_status);

 private:
  struct Held {
    std::optional<ReportEntry> entry;
    std::optional<FileFacts> facts;
  };
  void settle(std::size_t sequence, Held held);
  void writeLocked(const Held& held);
  bool reported(ReportEntry::Kind kind) const;
  void writeReadyLocked();

  std::optional<ReportFile> file_;
  Options options_;
  std::string dateTime_;
  std::string commandLine_;

  std::mutex mutex_;
  std::condition_variable written_;
  bool started_ = false;
  std::size_t next_ = 0;  // the first number not yet written
  std::map<std::size_t, Held> held_;
  bool anyEntry_ = false;
  std::optional<JsonReport> json_;
  RunHead jsonHead_;
  std::time_t startedAt_ = std::time(nullptr);
};

}  // namespace korax::scanner
