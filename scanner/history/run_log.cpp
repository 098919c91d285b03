// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/history/run_log.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string_view>

#include "platform/dos/cp437.h"
#include "platform/dos/descriptor.h"
#include "platform/dos/errors.h"
#include "platform/dos/replacing_writer.h"
#include "platform/dos/user_directories.h"
#include "scanner/cache/cache_directory.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// A line longer than any run writes is none of ours.
constexpr std::size_t kMaxLineBytes = 64 * 1024;
// With kMaxRuns at 1000 this comes to 4,096,000 bytes. Both runs(), when it reads, and runsOf(),
// when it parses, stop there, so a huge file cannot fill memory.
constexpr std::size_t kMaxLogBytes = RunLog::kMaxRuns * 4096;

using Json = std::unique_ptr<json_object, decltype(&json_object_put)>;

// The switches that change which files a run judges and how deep.
struct CoverageSwitch {
  const char* name;
  // A pointer to member, so that coverageOf can test each switch in one loop with request.*flag.
  bool ScanRequest::*flag;
};
// The order here is the order in the coverage text. Reordering or renaming entries changes that
// text, and lastRunOf then no longer matches runs logged before.
constexpr CoverageSwitch kCoverageSwitches[] = {
    {"/SUB", &ScanRequest::subdirectories}, {"/ALL", &ScanRequest::allFiles},
    {"/NOCOMP", &ScanRequest::noUnpacking},  {"/NOMEM", &ScanRequest::noMemoryCheck},
    {"/BOOT", &ScanRequest::bootOnly},       {"/NODOC", &ScanRequest::noDocuments},
};

// The directory `directory` and those missing on the way to it, each made
// inside one of this user's.
bool makeOwnDirectories(const fs::path& directory) {
  if (isOwnDirectory(directory)) return true;
  std::error_code error;
  // The recursion climbs to the nearest directory that exists, then makes the missing ones on its
  // way back down. With only ~/.local there, it makes state first, then korax. One failure ends
  // the whole chain.
  if (!fs::exists(directory.parent_path(), error) && !makeOwnDirectories(directory.parent_path())) return false;
  return makeOwnDirectory(directory);
}

std::string utf8Of(const std::string& dos) { return cp437::toUtf8(dos); }

// Reads back what runLogLine wrote. A line that is no JSON object, or lacks a member, gives none,
// and runsOf passes it over.
std::optional<LoggedRun> runOf(std::string_view line) {
  // The view need not end in a null byte, which the parser needs, hence the copy.
  const Json object(json_tokener_parse(std::string(line).c_str()), json_object_put);
  if (!object || !json_object_is_type(object.get(), json_type_object)) return std::nullopt;
  // Null for a missing key as well as for a value of another type, so that "files":"5" counts as
  // absent.
  const auto member = [&](const char* key, json_type type) -> json_object* {
    json_object* value = nullptr;
    return json_object_object_get_ex(object.get(), key, &value) && json_object_is_type(value, type) ? value : nullptr;
  };
  json_object* time = member("time", json_type_int);
  json_object* coverage = member("coverage", json_type_string);
  json_object* command_line = member("commandLine", json_type_string);
  json_object* status = member("status", json_type_int);
  json_object* complete = member("complete", json_type_boolean);
  json_object* files = member("files", json_type_int);
  json_object* infected = member("infected", json_type_int);
  // The member "date" is not asked for, since nothing is computed from it.
  if (!time || !coverage || !command_line || !status || !complete || !files || !infected) return std::nullopt;
  // Back to code page 437, the form coverageOf gives, since lastRunOf compares the strings byte
  // for byte.
  const std::optional<std::string> dos_coverage = cp437::fromUtf8(json_object_get_string(coverage));
  const std::optional<std::string> dos_command_line = cp437::fromUtf8(json_object_get_string(command_line));
  // A negative count would turn into a huge one in the casts below: -1 would become
  // 18446744073709551615.
  if (!dos_coverage || !dos_command_line || json_object_get_int64(files) < 0 || json_object_get_int64(infected) < 0)
    return std::nullopt;
  return LoggedRun{json_object_get_int64(time),
                   *dos_coverage,
                   *dos_command_line,
                   json_object_get_int(status),
                   json_object_get_boolean(complete) != 0,
                   static_cast<std::uint64_t>(json_object_get_int64(files)),
                   static_cast<std::uint64_t>(json_object_get_int64(infected))};
}


}  // namespace

std::string runLogLine(const LoggedRun& run) {
  const Json object(json_object_new_object(), json_object_put);
  char date[32] = "";
  const std::time_t time = run.time;
  std::tm local{};
  // Where the time cannot be converted, the date stays an empty string and the line is still
  // written.
  if (::localtime_r(&time, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S%z", &local);
  // The date is for a reader of the file; the time is what counts.
  json_object_object_add(object.get(), "date", json_object_new_string(date));
  // Each value added passes into the object's ownership, so only the object itself is released.
  json_object_object_add(object.get(), "time", json_object_new_int64(run.time));
  json_object_object_add(object.get(), "coverage", json_object_new_string(utf8Of(run.coverage).c_str()));
  json_object_object_add(object.get(), "commandLine", json_object_new_string(utf8Of(run.commandLine).c_str()));
  json_object_object_add(object.get(), "status", json_object_new_int(run.status));
  json_object_object_add(object.get(), "complete", json_object_new_boolean(run.complete));
  json_object_object_add(object.get(), "files", json_object_new_int64(static_cast<std::int64_t>(run.files)));
  json_object_object_add(object.get(), "infected", json_object_new_int64(static_cast<std::int64_t>(run.infected)));
  // The plain form has no line breaks, and those within strings are escaped, so a run stays on one
  // line. The text belongs to the object and is copied before that is released.
  return std::string(json_object_to_json_string_ext(object.get(), JSON_C_TO_STRING_PLAIN)) + "\n";
}

// Builds a canonical text by upper-casing, sorting and removing duplicates. The targets d:\b, C:\A
// and c:\a with subdirectories set give "C:\A D:\B /SUB".
std::string coverageOf(const std::vector<std::string>& dos_targets, const ScanRequest& request) {
  std::vector<std::string> targets;
  for (const std::string& target : dos_targets) targets.push_back(cp437::toUpper(target));
  std::sort(targets.begin(), targets.end());
  // unique only drops neighbours that are equal, so the sort has to come first.
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  std::string coverage;
  for (const std::string& target : targets) coverage += (coverage.empty() ? "" : " ") + target;
  for (const CoverageSwitch& entry : kCoverageSwitches)
    if (request.*entry.flag) coverage += std::string(" ") + entry.name;
  if (request.excludeFile) coverage += " /EXCLUDE " + cp437::toUpper(*request.excludeFile);
  return coverage;
}

LoggedRun loggedRun(std::int64_t start, std::string coverage, std::string command_line, int status,
                    const RunSummary& summary) {
  // Any one count above zero, an interruption or an exit status other than 0 makes the run
  // incomplete. A run that found a virus is therefore never complete, even if it read every file.
  const bool complete = status == 0 && !summary.interrupted && summary.infected == 0 && summary.unreadable == 0 &&
                        summary.notScanned == 0 && summary.incomplete == 0 && summary.changed == 0 &&
                        summary.errors == 0;
  return {start, std::move(coverage), std::move(command_line), status, complete, summary.files, summary.infected};
}

fs::path RunLog::userFile() {
  const fs::path home = userBaseDirectory("XDG_STATE_HOME", ".local/state");
  // An empty base stays an empty path rather than becoming the relative korax/runs; add() refuses
  // an empty path.
  return home.empty() ? fs::path() : home / "korax" / "runs";
}

std::vector<LoggedRun> RunLog::runs() const {
  if (!isOwnDirectory(file_.parent_path())) return {};
  const Descriptor file(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  // The checks are made on the open descriptor, so they hold for the very file that is read below.
  // The mask 022 refuses write permission for group or others: mode 0644 passes, 0664 does not.
  if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & 022) != 0)
    return {};
  // The size is fixed here: bytes added to the file after this are not read.
  std::string contents(std::min<std::uint64_t>(static_cast<std::uint64_t>(status.st_size), kMaxLogBytes), '\0');
  std::size_t read_so_far = 0;
  while (read_so_far < contents.size()) {
    // A read may return fewer bytes than asked for, so each one goes on where the last stopped.
    const ssize_t count = ::read(file.get(), contents.data() + read_so_far, contents.size() - read_so_far);
    if (count <= 0) break;
    read_so_far += static_cast<std::size_t>(count);
  }
  // Cuts off the zero bytes left where the file ended before the size fstat gave.
  contents.resize(read_so_far);
  return runsOf(contents);
}

std::vector<LoggedRun> runsOf(std::string_view contents) {
  std::vector<LoggedRun> runs;
  contents = contents.substr(0, kMaxLogBytes);
  for (std::size_t start = 0; start < contents.size();) {
    // Without a further line end, find gives npos and min turns that into the size of the
    // contents. For "a\nb" the second line ends at 3, the size, and so counts as cut short.
    const std::size_t end = std::min(contents.size(), contents.find('\n', start));
    const std::string_view line = contents.substr(start, end - start);
    // A line cut short, by the size bound or a write that ended, is passed
    // over.
    if (end < contents.size() && line.size() <= kMaxLineBytes)
      if (std::optional<LoggedRun> run = runOf(line)) runs.push_back(std::move(*run));
    start = end + 1;
  }
  // New runs stand at the end, so the surplus is taken off the front.
  if (runs.size() > RunLog::kMaxRuns) runs.erase(runs.begin(), runs.end() - RunLog::kMaxRuns);
  return runs;
}

// Reads the log, appends the run and writes everything anew, all under one lock. Reading before
// the lock was held could lose a line another run adds in between.
bool RunLog::add(const LoggedRun& run) const {
  if (file_.empty() || !makeOwnDirectories(file_.parent_path())) return false;
  // Runs that end at the same time add one after the other.
  const Descriptor lock(::open((file_.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // Stays -1 when the lock file could not be opened, so that case fails below like a refused lock.
  int locked = -1;
  // Waits until the lock is free; only a wait broken off by a signal is tried again.
  while (lock.valid() && (locked = ::flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) return false;
  std::vector<LoggedRun> logged = runs();
  logged.push_back(run);
  // A full log of 1000 runs has 1001 entries here and loses its oldest.
  if (logged.size() > kMaxRuns) logged.erase(logged.begin(), logged.end() - kMaxRuns);
  try {
    ReplacingWriter writer(file_);
    for (const LoggedRun& entry : logged) writer.write(runLogLine(entry));
    // Comes after every line is written; a DosError on the way skips it and makes add() return
    // false.
    writer.commit();
  } catch (const DosError&) {
    return false;
  }
  return true;
}

std::optional<LoggedRun> lastRunOf(const std::vector<LoggedRun>& runs, const std::string& coverage) {
  const auto found =
      std::find_if(runs.rbegin(), runs.rend(), [&](const LoggedRun& run) { return run.coverage == coverage; });
  if (found == runs.rend()) return std::nullopt;
  return *found;
}

std::string loggedRunLine(const LoggedRun& run) {
  char when[32] = "";
  const std::time_t time = run.time;
  std::tm local{};
  if (::localtime_r(&time, &local) != nullptr) std::strftime(when, sizeof when, "%d.%m.%Y %H:%M", &local);
  std::string result;
  // Tested first, since a run with finds is never complete and would otherwise read as not fully
  // checked.
  if (run.infected > 0) {
    result = dosText("Viren gefunden: ") + groupedNumber(run.infected);
  } else if (run.complete) {
    result = dosText("nichts gefunden");
  } else {
    // Nothing was found, but something was left unjudged, broken off or in error, so the line must
    // not say that nothing is there.
    result = dosText("nicht alles geprüft");
  }
  return std::string(when) + "  " + run.coverage + ": " + groupedNumber(run.files) +
         (run.files == 1 ? " Datei, " : " Dateien, ") + result;
}

}  // namespace korax::scanner
