// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/report/report_sink.h"

namespace korax::scanner {

// Brings entries from many threads into the order of their numbers and passes them to the report
// file and, if there is one, the JSON report. Each number settles once into held_, and the
// unbroken run from next_ on is written under mutex_. writeJson has to come before start, which
// writes the JSON head, and before put, which reads json_ without the lock. finishJson belongs
// after finish, which still writes held facts.
ReportSink::ReportSink(std::optional<ReportFile> file, Options options, std::string date_time,
                       std::string command_line)
    : file_(std::move(file)), options_(options), dateTime_(std::move(date_time)), commandLine_(std::move(command_line)) {}

void ReportSink::start(const std::vector<std::string>& header_lines) {
  const std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  if (file_) file_->write(reportHead(dateTime_, commandLine_, header_lines));
  if (json_) {
    jsonHead_.notes = header_lines;
    json_->head(jsonHead_, startedAt_);
  }
  writeReadyLocked();
}

void ReportSink::put(std::size_t sequence, ReportEntry entry) {
  // What the report leaves out is not held while it waits for its turn.
  const bool kept = reported(entry.kind);
  // An entry that is left out still settles its number; otherwise all later numbers would wait
  // behind it.
  settle(sequence, {kept ? std::optional(std::move(entry)) : std::nullopt, std::nullopt});
}

void ReportSink::put(std::size_t sequence, ReportEntry entry, FileFacts facts) {
  const bool kept = reported(entry.kind);
  settle(sequence, {kept ? std::optional(std::move(entry)) : std::nullopt,
                    json_ ? std::optional(std::move(facts)) : std::nullopt});
}

bool ReportSink::reported(ReportEntry::Kind kind) const {
  return isReported(kind, options_.reportAll, options_.reportErrors, options_.reportModified,
                    options_.reportDamaged);
}

void ReportSink::done(std::size_t sequence) { settle(sequence, {}); }

void ReportSink::settle(std::size_t sequence, Held held) {
  const std::lock_guard lock(mutex_);
  // The number is already written or already waiting, so the first call for it wins.
  if (sequence < next_ || held_.contains(sequence)) return;
  held_.emplace(sequence, std::move(held));
  writeReadyLocked();
}

void ReportSink::writeLocked(const Held& held) {
  if (held.facts && json_) json_->file(*held.facts);
  if (!held.entry || !reported(held.entry->kind)) return;
  if (file_) file_->write(reportLine(held.entry->text));
  anyEntry_ = true;
}

void ReportSink::writeReadyLocked() {
  if (!started_) return;
  const std::size_t before = next_;
  // With next_ at 3 and 3, 4 and 6 held, this writes 3 and 4 and stops with next_ at 5; 6 waits
  // for 5.
  for (auto first = held_.begin(); first != held_.end() && first->first == next_; first = held_.erase(first)) {
    ++next_;
    writeLocked(first->second);
  }
  if (next_ != before) written_.notify_all();
}

void ReportSink::waitForRoom(std::size_t sequence) {
  std::unique_lock lock(mutex_);
  // With next_ at 100, number 65635 may go on and 65636 waits. Before start nothing moves next_,
  // so no one is held up then.
  written_.wait(lock, [this, sequence] { return !started_ || sequence < next_ + kWindow; });
}

std::optional<std::string> ReportSink::finish(const RunSummary& summary) {
  // start takes mutex_ itself, so it must run before the lock below. If the report was already
  // started, it changes nothing.
  start({});
  const std::lock_guard lock(mutex_);
  // What is held behind a number that never came (a run cut short) is
  // written all the same, in its order.
  for (const auto& [sequence, held] : held_) writeLocked(held);
  held_.clear();
  // Comes after the loop because held facts go to the JSON report even without a report file.
  if (!file_) return std::nullopt;
  if (anyEntry_) file_->write(reportLine(""));
  for (const std::string& line : summaryLines(summary)) file_->write(reportLine(line));
  return file_->commit();
}

void ReportSink::writeJson(JsonReport json, RunHead head) {
  const std::lock_guard lock(mutex_);
  json_.emplace(std::move(json));
  jsonHead_ = std::move(head);
}

std::optional<std::string> ReportSink::finishJson(const RunSummary& summary, int exit_status) {
  const std::lock_guard lock(mutex_);
  if (!json_) return std::nullopt;
  return json_->finish(summary, exit_status);
}

}  // namespace korax::scanner
