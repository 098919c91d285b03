// SPDX-License-Identifier: GPL-2.0-or-later
// The report of a run, as the report viewer pages it: code page 437 text
// with CR LF, German, DOS paths.  The date and time, the command line, the
// database, one line per find with the virus and the action taken, the
// errors (with /RPTERR), every file (with /RPTALL) and the summary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dos/descriptor.h"

namespace korax::scanner {

// Code page 437 of a German text literal (written in UTF-8 in the source).
std::string dosText(std::string_view utf8);

struct ReportEntry {
  // Finds and notices always go into the report, errors with /RPTERR,
  // files with /RPTALL, and changed, new and gone files with /RPTMOD and
  // damaged ones with /RPTCOR (and with /RPTALL, as they are files).
  enum class Kind { Find, Notice, Error, File, Modified, Damaged } kind = Kind::Find;
  std::string text;  // code page 437
};

struct RunSummary {
  std::uint64_t files = 0;          // judged by an engine in full
  std::uint64_t bytes = 0;          // of those files
  std::uint64_t fromCache = 0;      // of those files and programs, judged clean by an earlier run
  std::uint64_t passedOver = 0;     // not programs, documents or archives (without /ALL)
  std::uint64_t directories = 0;
  std::uint64_t programsInMemory = 0;
  std::uint64_t bootSectors = 0;
  std::uint64_t infected = 0;
  std::uint64_t deleted = 0;
  std::uint64_t moved = 0;
  std::uint64_t actionsFailed = 0;
  std::uint64_t unreadable = 0;
  std::uint64_t notScanned = 0;     // no server was left to judge them, or the run was stopped
  std::uint64_t incomplete = 0;     // the engine stopped short at a limit
  std::uint64_t changed = 0;        // changed while they were read
  std::uint64_t errors = 0;         // other errors (targets, the report)
  // What the validation codes found: contents other than their code's,
  // files without a code, and files of a code file that are gone.
  std::uint64_t changedFiles = 0;
  std::uint64_t newFiles = 0;
  std::uint64_t missingFiles = 0;
  std::uint64_t damaged = 0;  // of the files checked, broken for their format (/RPTCOR)
  double seconds = 0;
  bool interrupted = false;
};

// "1.234.567" and "12,3 MB", as a German reader writes numbers.
std::string groupedNumber(std::uint64_t value);
std::string megabytes(std::uint64_t bytes);

// The summary's lines (code page 437); the screen shows the same.
std::vector<std::string> summaryLines(const RunSummary& summary);

struct ReportContent {
  std::string dateTime;                  // "23.12.2026  19:30:12"
  std::string commandLine;               // code page 437
  std::vector<std::string> headerLines;  // the database and the like
  std::vector<ReportEntry> entries;      // in the order of the walk
  RunSummary summary;
};

// The local date and time for the report's title ("23.12.2026  19:30:12").
std::string reportDateTime();

// One line of the report as it goes into the file, ended by CR LF.
std::string reportLine(std::string dos_text);
// The lines before the entries, and whether an entry of a kind is written.
std::string reportHead(const std::string& date_time, const std::string& command_line,
                       const std::vector<std::string>& header_lines);
bool isReported(ReportEntry::Kind kind, bool report_all, bool report_errors, bool report_modified = false,
                bool report_damaged = false);

// The whole report as it goes into the file: lines ended by CR LF.
std::string formatReport(const ReportContent& content, bool report_all, bool report_errors);

// A report file being written: a new file beside the old one (with the
// old one's text first, to append to it, and a blank line after it), put
// in its place whole by commit.  Not committed, it is removed and the old
// file stays.
class ReportFile {
 public:
  // The German reason on failure.
  static std::variant<ReportFile, std::string> open(const std::filesystem::path& file, bool append);
  ReportFile(ReportFile&& other) noexcept;
  ReportFile& operator=(ReportFile&&) = delete;
  ~ReportFile();

  // Written through a buffer of bounded size.
  void write(std::string_view text);
  std::optional<std::string> commit();

 private:
  ReportFile(std::filesystem::path file, std::string temporary, int descriptor)
      : file_(std::move(file)), temporary_(std::move(temporary)), descriptor_(descriptor) {}
  bool flush();

  std::filesystem::path file_;
  std::string temporary_;
  Descriptor descriptor_;
  std::string buffer_;
  int error_ = 0;
};

// Writes all of `text` to an open file, going on after signals; false
// when it cannot (errno tells why).
bool writeAll(int descriptor, std::string_view text);

// Writes `text` to `file`: a new file put in place of the old one whole,
// or, with `append`, the old one's text and `text`.  The German reason on
// failure.
std::optional<std::string> writeReportFile(const std::filesystem::path& file, std::string_view text, bool append);

}  // namespace korax::scanner
