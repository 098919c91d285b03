/*
 * Carries out one scan from the parsed request to the exit status. Run::execute sets up the DOS
 * view of the file system, the report and the judge (clamd servers or an engine of its own) in
 * that order, since the later steps use the earlier ones. In a round the calling thread walks the
 * targets and queues numbered jobs; scanning threads judge them, act on infected files and enter
 * the results in the report under the jobs' numbers. Totals gather in one summary, shared under a
 * mutex while threads run, from which the exit status is mostly derived.
 */
#include "scanner/scan_run.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_filesystem.h"
#include "platform/dos/errors.h"
#include "scanner/actions.h"
#include "scanner/boot.h"
#include "scanner/clamd_config.h"
#include "scanner/content_type.h"
#include "scanner/database.h"
#include "scanner/engine_on_demand.h"
#include "scanner/exclude_list.h"
#include "scanner/file_in_memory.h"
#include "scanner/job_queue.h"
#include "scanner/member_chain.h"
#include "scanner/private_directory.h"
#include "scanner/report.h"
#include "scanner/report_sink.h"
#include "scanner/running_programs.h"
#include "scanner/scan_servers.h"
#include "scanner/screen.h"
#include "scanner/system_error_text.h"
#include "scanner/targets.h"
#include "scanner/verdict_key.h"
#include "scanner/walk.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// Belongs to the process and not to a Run, since requestStop has no Run to reach. Atomic because
// scanning threads and the walk read it while it may be set from elsewhere; once set it stays set.
std::atomic<bool> stopRequested = false;

// The largest file read whole to be sent to a server.
constexpr std::size_t kServerFileLimit = std::size_t{256} << 20;

// How long the system's clamd may take to answer before scan loads its own
// engine instead.
constexpr std::chrono::milliseconds kSystemClamdAnswerTime{3000};

// One scanning thread per core this process may run on.
unsigned usableCores() {
  // The affinity mask counts, not the machine: a process bound to 2 of 16 cores gets 2 threads.
  // The call can fail, for one when the kernel's mask is larger than cpu_set_t.
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
  // hardware_concurrency may give 0 for "unknown"; at least one thread is needed, or no job would
  // ever leave the queue.
  return std::max(1u, std::thread::hardware_concurrency());
}

// Holds the whole state of one run and is meant for a single execute(): the clock, the totals and
// the header lines are not reset. Members are destroyed in reverse order, so engine_ goes before
// private_, whose path it loads with.
class Run {
 public:
  Run(const ScanRequest& request, const RunEnvironment& environment)
      : request_(request),
        environment_(environment),
        screen_(environment.terminal, request.pause),
        started_(std::chrono::steady_clock::now()),
        dateTime_(reportDateTime()) {}

  int execute();

 private:
  // Setting up; each gives false after a fatal error it has reported.
  bool openPrefix();
  bool resolveReportFile();
  bool chooseJudge();
  bool loadDatabase();
  bool connectServers();
  // Unlike the others, false is not fatal here: it only means that the own engine has to judge.
  bool connectSystemClamd();
  // The servers judge the files; the header names them under `heading`.
  void useServers(std::unique_ptr<ServerPool> pool, const std::vector<ServerPool::Greeting>& greetings,
                  const std::string& heading);
  void addOldDatabaseLines(std::time_t built, const std::string& server);
  bool prepareMoveDirectory();
  void readExcludeFile();
  void excludeMoveDirectory(const std::vector<Target>& targets);
  std::vector<Target> resolveTargets();

  void scanRound(const std::vector<Target>& targets, bool with_memory);
  void queueRunningPrograms(JobQueue& queue);
  void checkBootSectors(const std::vector<Target>& targets);
  void scanJob(const Job& job, std::size_t connection);
  void judgeJob(const Job& job, std::size_t connection);
  // The local engine's verdict, or a server's over the given connection.
  // `file` is the open file the data was read from, -1 for none.
  Verdict judge(std::size_t connection, const void* data, std::size_t size, int file, const std::string& name,
                bool unpack) const;
  Verdict judgeFile(std::size_t connection, FileInMemory& file, const std::string& name) const;
  void notScanned(std::size_t sequence, const std::string& what);
  void stoppedShort(std::size_t sequence, const std::string& what, const std::string& limit);
  std::string actOn(const Job& job, const FileInMemory& file, const Verdict& verdict);
  std::string actionText(const Job& job, const FileInMemory& file);

  void add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen);
  // Draws a new number, so it is for lines that belong to no job; what concerns a job is entered
  // under the job's own number.
  void notice(std::string dos_text) { add(ReportEntry::Kind::Notice, sequence_++, std::move(dos_text), true); }
  // Only enters the line. The caller does the counting, because some of these lines count as
  // unreadable and others as errors.
  void error(std::size_t sequence, std::string dos_text) { add(ReportEntry::Kind::Error, sequence, std::move(dos_text), true); }
  int fatal(std::string dos_text);
  void finishReport();

  // Both are references to the caller's objects, which must outlive the Run.
  const ScanRequest& request_;
  const RunEnvironment& environment_;
  Screen screen_;
  std::chrono::steady_clock::time_point started_;
  std::string dateTime_;

  PrivateDirectory private_;
  std::optional<DosFileSystem> dos_;
  std::unique_ptr<ReportSink> report_;
  std::unique_ptr<EngineOnDemand> engine_;
  std::unique_ptr<VerdictCache> cache_;  // none with /NOCACHE
  std::unique_ptr<ServerPool> servers_;
  // Empty unless infected files are to be moved; the other methods ask this, not the request,
  // whether to move.
  std::optional<fs::path> moveHost_;
  std::string moveDos_;
  LeftoverSearch leftovers_;
  std::map<FileIdentity, bool> excluded_;  // and whether it is a directory
  // Filled while the judge is chosen. They go to the screen at once, but to the report only when
  // it is started.
  std::vector<std::string> headerLines_;

  // Numbers are given out when a job is queued, not when it is judged, so a job's entries keep the
  // place of the walk however long its thread takes.
  std::atomic<std::size_t> sequence_ = 0;
  // Guards summary_ while scanning threads run; the steps before and after them change it without
  // the lock. It is not recursive and is released before add, notScanned or stoppedShort is
  // called, the last two of which take it themselves.
  std::mutex resultsMutex_;
  RunSummary summary_;
  bool reportError_ = false;
};

// Needs report_, so nothing may call this, notice or error before resolveReportFile has succeeded.
// The screen comes first because the text is then moved into the report's entry.
void Run::add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen) {
  if (on_screen) screen_.line(dos_text);
  report_->put(sequence, {kind, std::move(dos_text)});
}

// Ends a run that cannot go on: the message goes to standard error in UTF-8 and into the report,
// which is finished so that it also tells why nothing was scanned. The setup steps drop the
// returned status and give false; execute returns it directly.
int Run::fatal(std::string dos_text) {
  screen_.finish();
  std::fprintf(stderr, "scan: %s\n", cp437::toUtf8(dos_text).c_str());
  {
    const std::lock_guard lock(resultsMutex_);
    ++summary_.errors;
  }
  // There is no report yet when openPrefix fails; then standard error alone has the message.
  if (report_) report_->put(sequence_++, {ReportEntry::Kind::Notice, dosText("Fehler: ") + dos_text});
  finishReport();
  return kExitError;
}

// Gives dos_ its value. The later steps use it without asking whether it is there, so this has to
// come first.
bool Run::openPrefix() {
  fs::path prefix = environment_.prefix;
  std::error_code error;
  if (!fs::exists(prefix, error)) {
    // Without a KORAX prefix, the host's file system is drive Z:, as in a
    // fresh prefix; nothing is created for that outside the run's directory.
    prefix = private_.path() / "prefix";
    fs::create_directories(prefix / "dosdevices", error);
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:", error);
  }
  try {
    dos_.emplace(prefix);
    dos_->enterHostDirectory(environment_.workingDirectory);
  } catch (const DosError& failure) {
    fatal(dosText("Präfix ") + dosNameOf(prefix.string()) + ": " + dosErrorText(failure));
    return false;
  }
  return true;
}

// Makes the sink even when no report file is asked for, with an empty file, so that the rest of
// the run can enter its lines without asking.
bool Run::resolveReportFile() {
  std::optional<ReportFile> file;
  if (request_.reportFile) {
    // No report can be written: the screen alone says so, and nothing is
    // scanned that no report would tell of.
    const auto refuse = [this](const std::string& reason) {
      screen_.finish();
      std::fprintf(stderr, "scan: Bericht %s: %s\n", cp437::toUtf8(*request_.reportFile).c_str(),
                   cp437::toUtf8(reason).c_str());
      return false;
    };
    // Two kinds of failure meet in refuse: a DOS name that cannot be resolved throws, while a file
    // that cannot be opened comes back as a text.
    try {
      auto opened = ReportFile::open(dos_->resolveForCreate(*request_.reportFile), request_.append);
      if (const auto* failure = std::get_if<std::string>(&opened)) return refuse(dosText(*failure));
      file.emplace(std::move(std::get<ReportFile>(opened)));
    } catch (const DosError& failure) {
      return refuse(dosErrorText(failure));
    }
  }
  report_ = std::make_unique<ReportSink>(std::move(file), ReportSink::Options{request_.reportAll, request_.reportErrors},
                                         dateTime_, environment_.commandLine);
  return true;
}

// Prepares the own engine without necessarily loading it. The loader is made before the cache is
// opened, because a cache that does not know the number of signatures has to be answered by
// loading at once.
bool Run::loadDatabase() {
  std::optional<fs::path> requested;
  if (request_.databaseDirectory) {
    const std::string& given = *request_.databaseDirectory;
    // A backslash, or a colon in second place, marks a DOS name: C:\DB and D:DB are resolved
    // through the drives. Anything else, such as /var/lib/clamav or a bare DB, is taken as a host
    // path and only converted from code page 437 to UTF-8.
    const bool dos_form = given.find('\\') != std::string::npos || (given.size() >= 2 && given[1] == ':');
    try {
      requested = dos_form ? dos_->resolveExisting(given) : fs::path(cp437::toUtf8(given));
    } catch (const DosError& failure) {
      fatal(dosText("Datenbank ") + given + ": " + dosErrorText(failure));
      return false;
    }
  }
  const std::optional<DatabaseChoice> choice = chooseDatabase(requested, environment_.programDirectory);
  if (!choice) {
    fatal(dosText("keine Signaturdatenbank gefunden (Paket clamav-freshclam installieren)"));
    return false;
  }
  if (private_.path().empty()) {
    fatal(dosText("kein temporäres Verzeichnis: ") + germanErrorText(errno));
    return false;
  }
  // The directory is copied into the loader, since choice is gone by the time a first file makes
  // the engine load. Holding this is enough for the rest, as the engine is a member of the Run.
  engine_ = std::make_unique<EngineOnDemand>([this, directory = choice->directory] {
    return Engine::load(directory, private_.path(), environment_.settings.limits);
  });
  const std::string where = dos_->dosPathOf(choice->directory).value_or(dosNameOf(choice->directory.string()));
  // A database the cache knows loads when a first file needs it, others now.
  cache_ = openVerdictCache(request_, environment_.settings.limits, ownEngineJudge(choice->directory));
  // Empty both without a cache and with one that does not know the number. Loading now then also
  // brings a broken database to light before any file is walked.
  std::optional<unsigned> signatures = cache_ ? cache_->signatures() : std::nullopt;
  if (!signatures) {
    if (const auto failure = engine_->load()) {
      fatal(dosText(failure->message) + " (" + where + ")");
      return false;
    }
    signatures = engine_->signatures();
    // Kept in the cache, which execute saves at the end, so that a later run can show the number
    // without loading the engine first.
    if (cache_) cache_->setSignatures(*signatures);
  }
  const std::optional<std::time_t> built = databaseBuildTime(choice->directory);
  headerLines_.push_back(dosText("Datenbank: ") + where);
  headerLines_.push_back("  " + groupedNumber(*signatures) + " Signaturen" +
                         (built ? ", Stand " + dayText(*built) : std::string()));
  if (choice->testOnly) {
    headerLines_.push_back(dosText("  Nur die Testdatenbank von KORAX: sie findet nur"));
    headerLines_.push_back(dosText("  Testdateien wie EICAR, keine echten Viren. Die volle"));
    headerLines_.push_back(dosText("  Datenbank: apt install clamav-freshclam"));
  } else if (built) {
    // The test database is never brought up to date; it says so above.
    addOldDatabaseLines(*built, "");
  }
  for (const std::string& line : headerLines_) screen_.line(line);
  return true;
}

// Only appends to headerLines_. Both callers print these lines to the screen as their last step,
// so it has to be called before that.
void Run::addOldDatabaseLines(std::time_t built, const std::string& server) {
  for (const std::string& line : oldDatabaseLines(built, std::time(nullptr), server))
    headerLines_.push_back(dosNameOf(line));
}

// The order is configured servers, the system's clamd, the own engine. Configured servers are
// final: if none can be reached the run ends, and no other judge takes their place. Only the
// system's clamd gives way to the own engine.
bool Run::chooseJudge() {
  if (!environment_.settings.servers.empty()) return connectServers();
  // A database the user names is for the own engine.
  if (!request_.databaseDirectory && !environment_.settings.localEngineOnly && connectSystemClamd()) return true;
  return loadDatabase();
}

// A missing configuration is passed over in silence only at the default path; at another path, or
// when the file is there but gives no usable address, a notice says why. The pool becomes servers_
// only after an answer, so after false servers_ is still empty and judge turns to the engine.
bool Run::connectSystemClamd() {
  const ScannerSettings& settings = environment_.settings;
  const ClamdLookup lookup = readClamdConfig(settings.clamdConfig);
  // Without clamav-daemon there is nothing to say.
  if (lookup.kind == ClamdLookup::Kind::Missing && settings.clamdConfig == kSystemClamdConfig) return false;
  const std::string own = "; scan prüft mit der eigenen Datenbank";
  if (lookup.kind != ClamdLookup::Kind::Found) {
    notice(dosNameOf("Kein clamd des Systems: " + lookup.why + own));
    return false;
  }
  auto pool = std::make_unique<ServerPool>(std::vector<ServerAddress>{lookup.address}, settings.timeout,
                                           [this](const std::string& what) { notice(dosNameOf(what)); });
  // A clamd that takes longer for its version is not worth waiting for:
  // the own engine would be loading meanwhile.
  const std::vector<ServerPool::Greeting> greetings = pool->greet(kSystemClamdAnswerTime);
  // The pool was given a single address, so the first greeting is the one to look at.
  if (!greetings.front().answered) {
    notice(dosNameOf("clamd des Systems " + greetings.front().server + " antwortet nicht (" + greetings.front().text +
                     ")" + own));
    return false;
  }
  useServers(std::move(pool), greetings, "Geprüft auf dem clamd des Systems (" + settings.clamdConfig.string() + "):");
  return true;
}

bool Run::connectServers() {
  auto pool = std::make_unique<ServerPool>(environment_.settings.servers, environment_.settings.timeout,
                                           [this](const std::string& what) { notice(dosNameOf(what)); });
  const std::vector<ServerPool::Greeting> greetings = pool->greet();
  // Asked before the pool is moved into useServers, after which this pointer is null.
  const bool any = pool->connections() > 0;
  // Done even if no server answered: the header then lists the reason for each one before fatal
  // finishes the report.
  useServers(std::move(pool), greetings, "Geprüft auf clamd-Servern:");
  if (!any) fatal(dosText("Kein Server erreichbar, nichts geprüft."));
  return any;
}

// Makes the pool the judge of the run, which judge and scanRound recognise by servers_ being set.
// The header lines are complete before the last loop prints them.
void Run::useServers(std::unique_ptr<ServerPool> pool, const std::vector<ServerPool::Greeting>& greetings,
                     const std::string& heading) {
  servers_ = std::move(pool);
  headerLines_.push_back(dosNameOf(heading));
  std::vector<std::string> greetingLines;
  for (const ServerPool::Greeting& greeting : greetings)
    greetingLines.push_back("Server " + greeting.server + ": " +
                            (greeting.answered ? greeting.text : "nicht erreichbar (" + greeting.text + ")"));
  // The cache is opened for what the servers answered, an unreachable one included, so the
  // greeting lines are built first and handed over without the header's indentation.
  cache_ = openVerdictCache(request_, environment_.settings.limits, serversJudge(greetingLines));
  for (const std::string& line : greetingLines) headerLines_.push_back("  " + dosNameOf(line));
  for (const ServerPool::Greeting& greeting : greetings) {
    // Only an answer can hold the date of a database; the text of a silent server is the reason
    // for its silence.
    const std::optional<std::time_t> built = greeting.answered ? clamdDatabaseTime(greeting.text) : std::nullopt;
    if (built) addOldDatabaseLines(*built, greeting.server);
  }
  // What the servers decide themselves, said where a switch asks for it.
  if (request_.noUnpacking)
    headerLines_.push_back(dosText("  /NOCOMP: ob entpackt wird, entscheiden die Server selbst"));
  if (request_.databaseDirectory)
    headerLines_.push_back(dosText("  /DATABASE: die Server prüfen mit ihrer eigenen Datenbank"));
  for (const std::string& line : headerLines_) screen_.line(line);
}

// The one way to a verdict on bytes in memory. With servers, name and unpack are not used, and
// connection is the index of the calling thread, so that no two threads share one; without servers
// connection is not used. A server's find that starts with the limit prefix is turned into
// Incomplete, which keeps it from being counted as infected, moved or deleted.
Verdict Run::judge(std::size_t connection, const void* data, std::size_t size, int file, const std::string& name,
                   bool unpack) const {
  if (!servers_) return engine_->scan(data, size, name, unpack);
  Verdict verdict = servers_->scan(connection, data, size, file);
  // A server set to report its limits names them as finds: such a file was
  // not checked in full, and is nothing to act on.
  if (verdict.kind == Verdict::Kind::Infected && verdict.detail.starts_with(kLimitFindPrefix))
    return {Verdict::Kind::Incomplete, "Grenze des Servers: " + verdict.detail.substr(kLimitFindPrefix.size())};
  return verdict;
}

// An empty file is clean without asking anyone; a default Verdict means clean. Data already in
// memory goes straight to judge. Otherwise the own engine reads through the descriptor, while for
// the servers the file is first read whole, up to 256 << 20 = 268435456 bytes.
Verdict Run::judgeFile(std::size_t connection, FileInMemory& file, const std::string& name) const {
  if (file.size() == 0) return {};
  const bool unpack = !request_.noUnpacking;
  if (file.data() != nullptr) return judge(connection, file.data(), file.size(), file.descriptor(), name, unpack);
  if (!servers_) return engine_->scanDescriptor(file.descriptor(), file.size(), name, unpack);
  // A server is sent the file from memory: it is read whole first, up to
  // a bound that keeps a thread per connection within reason.
  if (file.readWhole(kServerFileLimit)) return judge(connection, file.data(), file.size(), file.descriptor(), name, unpack);
  // The default Verdict does not pass as clean here: judgeJob asks for a change itself before it
  // accepts one, and reports the file as changed.
  if (file.changedSinceOpened()) return {};
  return {Verdict::Kind::Failed, "größer als " + megabytes(kServerFileLimit) + ", für die Server"};
}

// Takes resultsMutex_ itself, so the caller must not hold it. What is counted here makes the exit
// status an error unless something infected was found.
void Run::stoppedShort(std::size_t sequence, const std::string& what, const std::string& limit) {
  {
    const std::lock_guard lock(resultsMutex_);
    ++summary_.incomplete;
  }
  add(ReportEntry::Kind::Notice, sequence, what + dosText(": nicht vollständig geprüft (") + dosText(limit) + ")", true);
}

void Run::notScanned(std::size_t sequence, const std::string& what) {
  {
    const std::lock_guard lock(resultsMutex_);
    ++summary_.notScanned;
  }
  add(ReportEntry::Kind::Notice, sequence, what + dosText(": nicht geprüft (kein Server erreichbar)"), true);
}

// Done before the first file is judged, so that a directory that cannot be used ends the run
// before anything infected waits to be moved. Without the switch it succeeds and leaves moveHost_
// empty.
bool Run::prepareMoveDirectory() {
  if (!request_.moveDirectory) return true;
  try {
    moveDos_ = dos_->fullPath(*request_.moveDirectory);
    // The root of a drive is there already and has no name to create.
    fs::path host = moveDos_.ends_with(":\\") ? dos_->resolveExisting(moveDos_)
                                                : dos_->resolveForCreate(*request_.moveDirectory);
    std::error_code error;
    // Only the last part of the path is created; a missing parent is a fatal error. Mode 0700
    // keeps other users out of what is moved there.
    if (!fs::exists(host, error) && ::mkdir(host.c_str(), 0700) != 0) {
      fatal(dosText("Verzeichnis ") + moveDos_ + ": " + dosText(germanErrorText(errno)));
      return false;
    }
    // Something of that name may exist without being a directory, which the test above lets
    // through.
    if (!fs::is_directory(host, error)) {
      fatal(dosText("Verzeichnis ") + moveDos_ + dosText(": kein Verzeichnis"));
      return false;
    }
    moveHost_ = fs::canonical(host, error);
    if (error) moveHost_ = host;
    return true;
  } catch (const DosError& failure) {
    fatal(dosText("Verzeichnis ") + *request_.moveDirectory + ": " + dosErrorText(failure));
    return false;
  }
}

// What was moved aside is not found again when the walk gets there; a
// target that is the move directory itself is still scanned.
void Run::excludeMoveDirectory(const std::vector<Target>& targets) {
  std::error_code error;
  struct stat status {};
  if (!moveHost_ || ::stat(moveHost_->c_str(), &status) != 0) return;
  // Device and inode are compared, not spelling, so a target that reaches the directory through a
  // symbolic link is recognised too.
  for (const Target& target : targets)
    if (fs::equivalent(target.host, *moveHost_, error)) return;
  excluded_[{status.st_dev, status.st_ino}] = true;
}

// A list that cannot be opened does not end the run: the scan goes on without its exclusions, but
// the counted error keeps the exit status from being kExitNothingFound.
void Run::readExcludeFile() {
  if (!request_.excludeFile) return;
  std::ifstream file;
  try {
    file.open(dos_->resolveExisting(*request_.excludeFile));
  } catch (const DosError& failure) {
    error(sequence_++, dosText("/EXCLUDE ") + *request_.excludeFile + ": " + dosErrorText(failure));
    ++summary_.errors;
    return;
  }
  excluded_.merge(excludedBy(file, *dos_));
}

std::vector<Target> Run::resolveTargets() {
  // Qualified, because the bare name would find this member function instead of the free one.
  ResolvedTargets resolved = korax::scanner::resolveTargets(request_, *dos_);
  for (const TargetNote& note : resolved.notes) {
    notice(note.text);
    if (note.error) ++summary_.errors;
  }
  // Without the move the vector would be copied, since a member of a local object is not moved on
  // return by itself.
  return std::move(resolved.targets);
}

// Gives the end of the find's line and carries out the action on the way. A running program
// returns before actionText, so it is neither moved nor deleted, whatever the request says.
std::string Run::actOn(const Job& job, const FileInMemory& file, const Verdict& verdict) {
  if (job.processId != 0) return dosText("laufendes Programm, nicht verändert");
  return actionText(job, file) + wholeFileNote(verdict.members, moveHost_ || request_.remove) +
         (moveHost_ || request_.remove ? linkTargetNote(job.dosPath, job.host, *dos_) : "");
}

// Moving goes before deleting if both are asked for, and the branch returns in either case: a file
// that could not be moved is not deleted instead. The file's identity is handed over with its
// path, as the path alone may by now lead to another file.
std::string Run::actionText(const Job& job, const FileInMemory& file) {
  const std::string cleaning = request_.clean ? dosText("nicht säuberbar, ") : std::string();
  if (moveHost_) {
    const ActionOutcome outcome = moveInfected(job.host, file.identity(), file.descriptor(), *moveHost_, leftovers_);
    // Taken only after the file has been moved, so that slow disk work does not hold up the other
    // threads' counting.
    const std::lock_guard lock(resultsMutex_);
    if (outcome.kind == ActionOutcome::Kind::Moved) {
      ++summary_.moved;
      const std::string separator = moveDos_.ends_with('\\') ? "" : "\\";
      return cleaning + "bewegt nach " + moveDos_ + separator + dosNameOf(outcome.destination.filename().string());
    }
    ++summary_.actionsFailed;
    return cleaning + "nicht bewegt: " + dosText(outcome.reason);
  }
  if (request_.remove) {
    const ActionOutcome outcome = deleteInfected(job.host, file.identity(), leftovers_);
    const std::lock_guard lock(resultsMutex_);
    if (outcome.kind == ActionOutcome::Kind::Deleted) {
      ++summary_.deleted;
      return cleaning + dosText("gelöscht");
    }
    ++summary_.actionsFailed;
    return cleaning + dosText("nicht gelöscht: ") + dosText(outcome.reason);
  }
  if (request_.clean) return dosText("nicht säuberbar (diese Engine repariert nicht), nicht verändert");
  return dosText("nicht verändert");
}

// Kept apart from judgeJob because that returns early in many places, and the number has to be
// marked done after each of them.
void Run::scanJob(const Job& job, std::size_t connection) {
  judgeJob(job, connection);
  // Its number is done whatever the file gave, so that the report goes on.
  report_->done(job.sequence);
}

void Run::judgeJob(const Job& job, std::size_t connection) {
  // After a stop the jobs still in the queue are taken off without being opened, which lets the
  // threads come to their end quickly.
  if (stopRequested) return;
  RunSummary so_far;
  {
    const std::lock_guard lock(resultsMutex_);
    // A copy, so that the lock is not held while the screen is drawn.
    so_far = summary_;
  }
  screen_.progress(so_far.files, so_far.bytes, so_far.infected, job.dosPath);
  FileInMemory file(job.host, job.processId != 0, cache_.get());
  // Left out without a count or a line in the report.
  if (file.notRegular()) return;
  if (!file.usable()) {
    // A running program this user may not read is simply not checked.
    if (job.processId != 0) return;
    {
      const std::lock_guard lock(resultsMutex_);
      ++summary_.unreadable;
    }
    error(job.sequence, job.dosPath + dosText(": nicht lesbar (") + dosText(germanErrorText(file.error())) + ")");
    return;
  }
  // Running programs are exempt from the choice by type. A file passed over gets a line in the
  // report but none on the screen, and is not counted among the checked files.
  if (job.processId == 0 && !request_.allFiles &&
      !isProgramDocumentOrArchive(file.head(), job.host.filename().string())) {
    {
      const std::lock_guard lock(resultsMutex_);
      ++summary_.passedOver;
    }
    add(ReportEntry::Kind::File, job.sequence, job.dosPath + dosText(": übergangen (kein Programm)"), false);
    return;
  }
  // A file the cache knows as clean is not judged again; it goes on with a clean verdict through
  // the same steps as the others.
  const Verdict verdict = file.knownClean() ? Verdict{} : judgeFile(connection, file, job.host.string());
  const std::string where = job.processId != 0 ? dosText("Im Speicher: ") + job.dosPath + " (Prozess " +
                                                    std::to_string(job.processId) + ")"
                                              : job.dosPath;
  // Comes before all counting, so that a file no server looked at does not appear among the
  // checked ones.
  if (verdict.kind == Verdict::Kind::NotScanned) {
    notScanned(job.sequence, where);
    return;
  }
  // What was read is not the file as it is: a find in it is still a find,
  // but neither a clean result nor a file to act on.
  const bool changed = file.changedSinceOpened();
  // Returning here also keeps a changed file away from recordClean, which would otherwise vouch
  // for contents nobody judged.
  if (changed && verdict.kind != Verdict::Kind::Infected) {
    {
      const std::lock_guard lock(resultsMutex_);
      ++summary_.changed;
    }
    add(ReportEntry::Kind::Notice, job.sequence, where + dosText(": während der Prüfung verändert, nicht geprüft"), true);
    return;
  }
  if (verdict.kind == Verdict::Kind::Incomplete) {
    stoppedShort(job.sequence, where, verdict.detail);
    return;
  }
  {
    // Only clean, infected and failed verdicts get this far, and their counts change under one
    // lock so that a progress copy sees them together. An infected file of 500 bytes that changed
    // meanwhile adds 1 to files, infected and changed, and 500 to bytes.
    const std::lock_guard lock(resultsMutex_);
    if (verdict.kind == Verdict::Kind::Failed) {
      ++summary_.errors;
    } else if (job.processId != 0) {
      ++summary_.programsInMemory;
    } else {
      ++summary_.files;
      summary_.bytes += file.size();
    }
    if (file.knownClean()) ++summary_.fromCache;
    if (verdict.kind == Verdict::Kind::Infected) ++summary_.infected;
    if (changed) ++summary_.changed;
  }
  switch (verdict.kind) {
    case Verdict::Kind::Clean:
      // Recorded only when the verdict is new; one that came from the cache is there already.
      if (cache_ && !file.knownClean()) cache_->recordClean(file.descriptor(), file.identity());
      add(ReportEntry::Kind::File, job.sequence,
          where + (file.knownClean() ? dosText(": ok (früher geprüft)") : std::string(": ok")), false);
      break;
    case Verdict::Kind::Infected:
      add(ReportEntry::Kind::Find, job.sequence,
          where + afterPath(verdict.members) + ": " + dosNameOf(verdict.detail) + " - " +
              (changed ? dosText("während der Prüfung verändert, nicht verändert") : actOn(job, file, verdict)),
          true);
      break;
    case Verdict::Kind::Failed:
      error(job.sequence, where + dosText(": nicht geprüft (") + dosNameOf(verdict.detail) + ")");
      break;
    case Verdict::Kind::Incomplete:
    case Verdict::Kind::NotScanned:
      break;
  }
}

// The process number, which is not 0, is what later tells judgeJob that the job is a program in
// memory and not a file of the walk. Only the calling thread waits for room in the report, so the
// scanning threads can go on finishing jobs meanwhile.
void Run::queueRunningPrograms(JobQueue& queue) {
  for (RunningProgram& running : runningPrograms()) {
    const std::string shown = dos_->dosPathOf(running.program).value_or(dosNameOf(running.program.string()));
    const std::size_t sequence = sequence_++;
    report_->waitForRoom(sequence);
    queue.push({sequence, std::move(running.executable), shown, running.processId});
  }
}

// Runs on the calling thread while no scanning threads exist, which is why it may use connection 0
// and change summary_ without the lock.
void Run::checkBootSectors(const std::vector<Target>& targets) {
  std::set<char> drives;
  for (const Target& target : targets) {
    const char letter = target.dosPath.front();
    if (!drives.insert(letter).second) continue;
    const std::string drive{letter, ':'};
    const auto sectors = bootSectorsUnder(target.host);
    if (const auto* reason = std::get_if<std::string>(&sectors)) {
      ++summary_.unreadable;
      notice(dosText("Bootsektor von ") + drive + dosText(" kann nicht gelesen werden: ") + dosText(*reason));
      continue;
    }
    for (const BootSector& sector : std::get<std::vector<BootSector>>(sectors)) {
      const std::string what = dosText(sector.what) + " von " + drive + " (" + dosNameOf(sector.device.string()) + ")";
      const SectorRead read = readBootSector(sector.device);
      if (!read.error.empty()) {
        ++summary_.unreadable;
        notice(what + dosText(" kann nicht gelesen werden: ") + dosText(read.error));
        continue;
      }
      // The sector is handed over as bytes alone, with -1 for no open file and without unpacking.
      const Verdict verdict = judge(0, read.bytes.data(), read.bytes.size(), -1, sector.device.string(), false);
      if (verdict.kind == Verdict::Kind::NotScanned) {
        notScanned(sequence_++, what);
        continue;
      }
      if (verdict.kind == Verdict::Kind::Incomplete) {
        stoppedShort(sequence_++, what, verdict.detail);
        continue;
      }
      // A sector that was read but could not be judged does not count as checked.
      if (verdict.kind != Verdict::Kind::Failed) ++summary_.bootSectors;
      if (verdict.kind == Verdict::Kind::Infected) {
        ++summary_.infected;
        add(ReportEntry::Kind::Find, sequence_++, what + ": " + dosNameOf(verdict.detail) + dosText(" - nicht verändert"), true);
      } else if (verdict.kind == Verdict::Kind::Failed) {
        ++summary_.errors;
        error(sequence_++, what + dosText(": nicht geprüft (") + dosNameOf(verdict.detail) + ")");
      } else {
        notice(what + ": sauber");
      }
    }
  }
}

// The scanning threads start before the walk, so files are judged while it is still finding more.
// A new queue and new threads are made for each round.
void Run::scanRound(const std::vector<Target>& targets, bool with_memory) {
  JobQueue queue;
  // On servers, a thread for each connection of the pool.
  const std::size_t thread_count = servers_ ? servers_->connections() : usableCores();
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < thread_count; ++index)
    threads.emplace_back([this, &queue, index] {
      while (std::optional<Job> job = queue.pop()) scanJob(*job, index);
    });

  if (with_memory) queueRunningPrograms(queue);
  Walker walker({[this, &queue](WalkEntry entry) {
                   const std::size_t sequence = sequence_++;
                   report_->waitForRoom(sequence);
                   // The 0 in place of a process number marks an ordinary file, which may be
                   // passed over by type, moved or deleted.
                   queue.push({sequence, std::move(entry.host), std::move(entry.dosPath), 0});
                 },
                 [this](const std::string& dos_path, int error_number) {
                   {
                     const std::lock_guard lock(resultsMutex_);
                     ++summary_.unreadable;
                   }
                   error(sequence_++, dos_path + dosText(": nicht lesbar (") + dosText(germanErrorText(error_number)) + ")");
                 },
                 [this] {
                   const std::lock_guard lock(resultsMutex_);
                   ++summary_.directories;
                 }},
                stopRequested);
  for (const auto& [identity, directory] : excluded_) walker.exclude(identity, directory);
  // The engine's own temporary files are not for scanning.
  if (struct stat status {}; ::stat(private_.path().c_str(), &status) == 0)
    walker.exclude({status.st_dev, status.st_ino}, true);
  for (const Target& target : targets) {
    if (stopRequested) break;
    walker.walk(target.host, target.dosPath, target.wholeDrive || request_.subdirectories);
  }
  // Must come before the joins: a thread leaves its loop only when pop gives nothing, and would
  // otherwise be waited for without end.
  queue.close();
  for (std::thread& thread : threads) thread.join();
}

// Used by the normal end and by fatal. Time and interruption are set before the report gets the
// summary, and before execute prints it.
void Run::finishReport() {
  summary_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  summary_.interrupted = stopRequested;
  if (!report_) return;
  // After a fatal error in the setup, execute has not come to start the report, so the header is
  // handed over here.
  report_->start(headerLines_);
  if (const auto failure = report_->finish(summary_)) {
    std::fprintf(stderr, "scan: Bericht %s kann nicht geschrieben werden: %s\n",
                 cp437::toUtf8(*request_.reportFile).c_str(), failure->c_str());
    reportError_ = true;
  }
}

// The report is opened before the targets are looked at, so that even a missing target can be told
// there. An infected file decides the exit status before errors do: 1 infected and 3 unreadable
// give kExitFound, 3 unreadable alone give kExitError. Files passed over by type do not count as
// errors.
int Run::execute() {
  if (!openPrefix()) return kExitError;
  if (!resolveReportFile()) return kExitError;
  if (request_.targets.empty() && !request_.allLocalDrives && !request_.allNetworkDrives)
    return fatal(dosText("Kein Laufwerk, Verzeichnis oder Datei angegeben (Hilfe mit /?)."));
  // If chooseJudge fails the second step is not tried, so only one fatal error is reported and the
  // report is finished once.
  if (!chooseJudge() || !prepareMoveDirectory())
    return kExitError;
  report_->start(headerLines_);
  readExcludeFile();
  const auto targets = resolveTargets();
  excludeMoveDirectory(targets);
  if (request_.bootOnly) {
    checkBootSectors(targets);
  } else {
    bool first = true;
    while (true) {
      // Each round walks the same targets again; the running programs are checked in the first one
      // only.
      scanRound(targets, first && !request_.noMemoryCheck);
      first = false;
      if (!request_.many || stopRequested) break;
      const std::optional<std::string> answer =
          screen_.ask(dosText("Nächste Diskette einlegen; Eingabetaste prüft sie, N beendet: "));
      // No answer at all ends the rounds like N does, and so does any word that begins with it,
      // such as "nein".
      if (!answer || answer->starts_with('n') || answer->starts_with('N')) break;
    }
  }
  screen_.finish();
  if (cache_) cache_->save();  // one that cannot be written costs the next run time, nothing else
  // Comes before the summary is printed, because it fills in the time and the interruption, and
  // before the exit status, because it may set reportError_.
  finishReport();
  screen_.line("");
  for (const std::string& line : summaryLines(summary_)) screen_.line(line);
  if (request_.pause) screen_.ask(dosText("Weiter mit der Eingabetaste ..."));
  if (summary_.infected > 0) return kExitFound;
  // Whatever was given or met and not judged in full is an error.
  if (summary_.errors + summary_.unreadable + summary_.notScanned + summary_.incomplete + summary_.changed > 0 ||
      reportError_ || stopRequested)
    return kExitError;
  return kExitNothingFound;
}

}  // namespace

// Does no more than set the atomic flag, so a signal handler can call it; the run ends where it
// next looks at the flag.
void requestStop() { stopRequested = true; }

// A new Run for each call, so totals, numbers and header lines start afresh.
int runScan(const ScanRequest& request, const RunEnvironment& environment) {
  Run run(request, environment);
  return run.execute();
}

}  // namespace korax::scanner
