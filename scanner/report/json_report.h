// SPDX-License-Identifier: GPL-2.0-or-later
// The run as a program reads it (/JSON): one JSON object a line, UTF-8.
// First the run's head, then a line for every file the run met, in the
// order of the walk, whatever the report leaves out, and last the summary
// with the exit status.  Every line is a json-c object, never text pasted
// together, and every string in it is valid UTF-8: the DOS texts are
// turned from code page 437, and a host path that is not UTF-8 is written
// with U+FFFD for each byte that is not, beside "pathBytes", the path's
// bytes with every byte outside printable ASCII and "%" as %XX.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/report/report.h"

namespace korax::scanner {

// What the run came to for one file, as "verdict" spells it.
enum class FileVerdict {
  Clean,       // judged in full, nothing found
  Infected,    // a find
  Incomplete,  // the engine stopped short at a limit
  NotScanned,  // no server was left, or the run was stopped
  Changed,     // changed while it was read
  Excluded,    // left out by /EXCLUDE
  PassedOver,  // no program, document or archive (without /ALL)
  Damaged,     // judged clean, but broken for its format
  Unreadable,  // could not be read
  Failed,      // the engine or server failed on it
};

struct FileFacts {
  FileFacts() = default;
  FileFacts(std::filesystem::path host_path, std::string dos_path, FileVerdict verdict_of = FileVerdict::Clean,
            std::string reason_of = {})
      : host(std::move(host_path)), dosPath(std::move(dos_path)), verdict(verdict_of), reason(std::move(reason_of)) {}

  std::filesystem::path host;  // empty where the walk had none to give
  std::string dosPath;         // code page 437
  pid_t processId = 0;         // a running program's
  FileVerdict verdict = FileVerdict::Clean;
  std::string reason;     // UTF-8: why it was not judged, or what was wrong
  bool fromCache = false;  // clean by an earlier run's judgement
  std::string signature;  // of a find, as the signature names it
  std::string members;    // code page 437: the chain of members holding it ("A.ZIP > A.EXE")
  std::string action;     // asked for a find: "none", "delete", "move", "quarantine"
  std::string actionResult;  // code page 437: what became of it
};

struct RunHead {
  std::string commandLine;           // code page 437
  std::vector<std::string> switches;  // code page 437, each with its argument
  std::vector<std::string> targets;  // code page 437, as given
  std::string engine;                // "libclamav", "clamd"
  std::string engineVersion;
  std::filesystem::path database;
  std::optional<std::time_t> databaseBuilt;
  std::vector<std::string> notes;  // the report's lines about the database and the like, code page 437
};

// `bytes` as valid UTF-8: each byte that is not part of a well-formed
// character becomes U+FFFD.
std::string validUtf8(std::string_view bytes);
// Every byte outside printable ASCII, and "%", as %XX.
std::string percentEncoded(std::string_view bytes);

// The lines, each ended by LF.  `now` is the run's start.
std::string jsonHeadLine(const RunHead& head, std::time_t now);
std::string jsonFileLine(const FileFacts& facts);
std::string jsonSummaryLine(const RunSummary& summary, int exit_status);

// The JSON report being written: a new file put in place of the old one
// whole at the end.
class JsonReport {
 public:
  explicit JsonReport(ReportFile file) : file_(std::move(file)) {}

  void head(const RunHead& head, std::time_t now) { file_.write(jsonHeadLine(head, now)); }
  void file(const FileFacts& facts) { file_.write(jsonFileLine(facts)); }
  // The summary, and the file put in place; the German reason on failure.
  std::optional<std::string> finish(const RunSummary& summary, int exit_status);

 private:
  ReportFile file_;
};

}  // namespace korax::scanner
