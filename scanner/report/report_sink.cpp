#include "scanner/report/report_sink.h"

namespace korax::scanner {

ReportSink::ReportSink(std::optional<ReportFile> file, Options options, std::string date_time,
                       std::string command_line)
    : file_(std::move(file)), options_(options), dateTime_(std::move(date_time)), commandLine_(std::move(command_line)) {}

void ReportSink::start(const std::vector<std::string>& header_lines) {
  const std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  if (file_) file_->write(reportHead(dateTime_, commandLine_, header_lines));
  writeReadyLocked();
}

void ReportSink::put(std::size_t sequence, ReportEntry entry) {
  // What the report leaves out is not held while it waits for its turn.
  const bool kept = reported(entry.kind);
  settle(sequence, kept ? std::optional(std::move(entry)) : std::nullopt);
}

bool ReportSink::reported(ReportEntry::Kind kind) const {
  return isReported(kind, options_.reportAll, options_.reportErrors, options_.reportModified,
                    options_.reportDamaged);
}

void ReportSink::done(std::size_t sequence) { settle(sequence, std::nullopt); }

void ReportSink::settle(std::size_t sequence, std::optional<ReportEntry> entry) {
  const std::lock_guard lock(mutex_);
  if (sequence < next_ || held_.contains(sequence)) return;
  held_.emplace(sequence, std::move(entry));
  writeReadyLocked();
}

void ReportSink::writeReadyLocked() {
  if (!started_) return;
  const std::size_t before = next_;
  for (auto first = held_.begin(); first != held_.end() && first->first == next_; first = held_.erase(first)) {
    ++next_;
    const std::optional<ReportEntry>& entry = first->second;
    if (!entry || !reported(entry->kind)) continue;
    if (file_) file_->write(reportLine(entry->text));
    anyEntry_ = true;
  }
  if (next_ != before) written_.notify_all();
}

void ReportSink::waitForRoom(std::size_t sequence) {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this, sequence] { return !started_ || sequence < next_ + kWindow; });
}

std::optional<std::string> ReportSink::finish(const RunSummary& summary) {
  start({});
  const std::lock_guard lock(mutex_);
  // What is held behind a number that never came (a run cut short) is
  // written all the same, in its order.
  for (auto& [sequence, entry] : held_)
    if (entry && reported(entry->kind)) {
      if (file_) file_->write(reportLine(entry->text));
      anyEntry_ = true;
    }
  held_.clear();
  if (!file_) return std::nullopt;
  if (anyEntry_) file_->write(reportLine(""));
  for (const std::string& line : summaryLines(summary)) file_->write(reportLine(line));
  return file_->commit();
}

}  // namespace korax::scanner
