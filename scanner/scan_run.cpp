#include "scanner/scan_run.h"

#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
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
#include "scanner/engine.h"
#include "scanner/file_in_memory.h"
#include "scanner/job_queue.h"
#include "scanner/private_directory.h"
#include "scanner/report.h"
#include "scanner/scan_servers.h"
#include "scanner/screen.h"
#include "scanner/system_error_text.h"
#include "scanner/walk.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

std::atomic<bool> stopRequested = false;

// How long the system's clamd may take to answer before scan loads its own
// engine instead.
constexpr std::chrono::milliseconds kSystemClamdAnswerTime{3000};

// One scanning thread per core this process may run on.
unsigned usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string dosErrorText(const DosError& error) {
  switch (error.code()) {
    case ErrorCode::FileNotFound: return dosText("nicht gefunden");
    case ErrorCode::PathNotFound: return dosText("Pfad nicht gefunden");
    case ErrorCode::DiskNotReady: return dosText("Laufwerk nicht bereit");
    case ErrorCode::BadFileName: return dosText("ungültiger Name");
    case ErrorCode::PermissionDenied: return dosText("Zugriff verweigert");
    default: return dosText("Fehler ") + std::to_string(static_cast<int>(error.code()));
  }
}

std::string localDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y  %H:%M:%S", &local);
  return text;
}

struct Target {
  fs::path host;
  std::string dosPath;
  bool wholeDrive = false;  // all of a drive, subdirectories included
};

class Run {
 public:
  Run(const ScanRequest& request, const RunEnvironment& environment)
      : request_(request),
        environment_(environment),
        screen_(environment.terminal, request.pause),
        started_(std::chrono::steady_clock::now()),
        dateTime_(localDateTime()) {}

  int execute();

 private:
  // Setting up; each gives false after a fatal error it has reported.
  bool openPrefix();
  bool resolveReportFile();
  bool chooseJudge();
  bool loadDatabase();
  bool connectServers();
  bool connectSystemClamd();
  // The servers judge the files; the header names them under `heading`.
  void useServers(std::unique_ptr<ServerPool> pool, const std::vector<ServerPool::Greeting>& greetings,
                  const std::string& heading);
  void addOldDatabaseLines(std::time_t built, const std::string& server);
  bool prepareMoveDirectory();
  void readExcludeFile();
  std::vector<Target> resolveTargets();

  void scanRound(const std::vector<Target>& targets, bool with_memory);
  void queueRunningPrograms(JobQueue& queue);
  void checkBootSectors(const std::vector<Target>& targets);
  void scanJob(const Job& job, std::size_t connection);
  // The local engine's verdict, or a server's over the given connection.
  // `file` is the open file the data was read from, -1 for none.
  Verdict judge(std::size_t connection, const void* data, std::size_t size, int file, const std::string& name,
                bool unpack) const;
  void notScanned(std::size_t sequence, const std::string& what);
  std::string actOn(const Job& job, const FileInMemory& file);

  void add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen);
  void notice(std::string dos_text) { add(ReportEntry::Kind::Notice, sequence_++, std::move(dos_text), true); }
  void error(std::size_t sequence, std::string dos_text);
  int fatal(std::string dos_text);
  void finishReport();

  const ScanRequest& request_;
  const RunEnvironment& environment_;
  Screen screen_;
  std::chrono::steady_clock::time_point started_;
  std::string dateTime_;

  PrivateDirectory private_;
  std::optional<DosFileSystem> dos_;
  std::optional<fs::path> reportHost_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<ServerPool> servers_;
  std::optional<fs::path> moveHost_;
  std::string moveDos_;
  std::map<FileIdentity, bool> excluded_;  // and whether it is a directory
  std::vector<std::string> headerLines_;

  std::atomic<std::size_t> sequence_ = 0;
  std::mutex resultsMutex_;
  std::vector<std::pair<std::size_t, ReportEntry>> entries_;
  RunSummary summary_;
  bool reportError_ = false;
};

void Run::add(ReportEntry::Kind kind, std::size_t sequence, std::string dos_text, bool on_screen) {
  if (on_screen) screen_.line(dos_text);
  const std::lock_guard lock(resultsMutex_);
  entries_.push_back({sequence, {kind, std::move(dos_text)}});
}

void Run::error(std::size_t sequence, std::string dos_text) {
  add(ReportEntry::Kind::Error, sequence, std::move(dos_text), true);
}

int Run::fatal(std::string dos_text) {
  screen_.finish();
  std::fprintf(stderr, "scan: %s\n", cp437::toUtf8(dos_text).c_str());
  {
    const std::lock_guard lock(resultsMutex_);
    entries_.push_back({sequence_++, {ReportEntry::Kind::Notice, dosText("Fehler: ") + dos_text}});
    ++summary_.errors;
  }
  finishReport();
  return kExitError;
}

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

bool Run::resolveReportFile() {
  if (!request_.reportFile) return true;
  try {
    reportHost_ = dos_->resolveForCreate(*request_.reportFile);
    return true;
  } catch (const DosError& failure) {
    // No report can be written: the screen alone says so.
    screen_.finish();
    std::fprintf(stderr, "scan: Bericht %s: %s\n", cp437::toUtf8(*request_.reportFile).c_str(),
                 cp437::toUtf8(dosErrorText(failure)).c_str());
    return false;
  }
}

bool Run::loadDatabase() {
  std::optional<fs::path> requested;
  if (request_.databaseDirectory) {
    const std::string& given = *request_.databaseDirectory;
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
  auto loaded = Engine::load(choice->directory, private_.path());
  const std::string where = dos_->dosPathOf(choice->directory).value_or(dosNameOf(choice->directory.string()));
  if (auto* failure = std::get_if<EngineError>(&loaded)) {
    fatal(dosText(failure->message) + " (" + where + ")");
    return false;
  }
  engine_ = std::move(std::get<std::unique_ptr<Engine>>(loaded));
  const std::optional<std::time_t> built = databaseBuildTime(choice->directory);
  headerLines_.push_back(dosText("Datenbank: ") + where);
  headerLines_.push_back("  " + groupedNumber(engine_->signatures()) + " Signaturen" +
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

void Run::addOldDatabaseLines(std::time_t built, const std::string& server) {
  for (const std::string& line : oldDatabaseLines(built, std::time(nullptr), server))
    headerLines_.push_back(dosNameOf(line));
}

bool Run::chooseJudge() {
  if (!environment_.settings.servers.empty()) return connectServers();
  // A database the user names is for the own engine.
  if (!request_.databaseDirectory && !environment_.settings.localEngineOnly && connectSystemClamd()) return true;
  return loadDatabase();
}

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
  const bool any = pool->connections() > 0;
  useServers(std::move(pool), greetings, "Geprüft auf clamd-Servern:");
  if (!any) fatal(dosText("Kein Server erreichbar, nichts geprüft."));
  return any;
}

void Run::useServers(std::unique_ptr<ServerPool> pool, const std::vector<ServerPool::Greeting>& greetings,
                     const std::string& heading) {
  servers_ = std::move(pool);
  headerLines_.push_back(dosNameOf(heading));
  for (const ServerPool::Greeting& greeting : greetings)
    headerLines_.push_back(dosNameOf("  Server " + greeting.server + ": " +
                                     (greeting.answered ? greeting.text : "nicht erreichbar (" + greeting.text + ")")));
  for (const ServerPool::Greeting& greeting : greetings) {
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

Verdict Run::judge(std::size_t connection, const void* data, std::size_t size, int file, const std::string& name,
                   bool unpack) const {
  if (servers_) return servers_->scan(connection, data, size, file);
  return engine_->scan(data, size, name, unpack);
}

void Run::notScanned(std::size_t sequence, const std::string& what) {
  {
    const std::lock_guard lock(resultsMutex_);
    ++summary_.notScanned;
  }
  add(ReportEntry::Kind::Notice, sequence, what + dosText(": nicht geprüft (kein Server erreichbar)"), true);
}

bool Run::prepareMoveDirectory() {
  if (!request_.moveDirectory) return true;
  try {
    moveDos_ = dos_->fullPath(*request_.moveDirectory);
    fs::path host = dos_->resolveForCreate(*request_.moveDirectory);
    std::error_code error;
    if (!fs::exists(host, error) && ::mkdir(host.c_str(), 0700) != 0) {
      fatal(dosText("Verzeichnis ") + moveDos_ + ": " + dosText(germanErrorText(errno)));
      return false;
    }
    if (!fs::is_directory(host, error)) {
      fatal(dosText("Verzeichnis ") + moveDos_ + dosText(": kein Verzeichnis"));
      return false;
    }
    moveHost_ = fs::canonical(host, error);
    if (error) moveHost_ = host;
    // What was moved aside is not found again when the walk gets there.
    struct stat status {};
    if (::stat(moveHost_->c_str(), &status) == 0) excluded_[{status.st_dev, status.st_ino}] = true;
    return true;
  } catch (const DosError& failure) {
    fatal(dosText("Verzeichnis ") + *request_.moveDirectory + ": " + dosErrorText(failure));
    return false;
  }
}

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
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const std::size_t end = line.find('\x1a'); end != std::string::npos) line.resize(end);
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    try {
      struct stat status {};
      if (::stat(dos_->resolveExisting(line).c_str(), &status) == 0)
        excluded_[{status.st_dev, status.st_ino}] = S_ISDIR(status.st_mode);
    } catch (const DosError&) {
      // A path that is not there leaves nothing out.
    }
  }
}

std::vector<Target> Run::resolveTargets() {
  std::vector<std::string> names = request_.targets;
  if (request_.allLocalDrives || request_.allNetworkDrives) {
    const std::size_t given = names.size();
    for (const DriveInfo& drive : dos_->drives()) {
      const bool local = drive.type == DriveType::Fixed || drive.type == DriveType::CdRom;
      const bool network = drive.type == DriveType::Network;
      if ((request_.allLocalDrives && local) || (request_.allNetworkDrives && network)) {
        if (drive.ready) names.push_back(std::string{drive.letter, ':'});
        else notice(dosText("Laufwerk ") + std::string{drive.letter, ':'} + dosText(" nicht bereit"));
      }
    }
    if (names.size() == given) {
      notice(dosText(request_.allNetworkDrives && !request_.allLocalDrives ? "Kein Netzlaufwerk bereit."
                                                                          : "Kein Laufwerk bereit."));
      ++summary_.errors;
    }
  }
  std::vector<Target> targets;
  for (const std::string& name : names) {
    // A drive alone ("d:") is all of it; its root ("d:\\") obeys /SUB.
    const bool whole_drive = name.size() == 2 && name[1] == ':';
    try {
      const std::string typed = dos_->fullPath(whole_drive ? name + '\\' : name);
      // A target reached through a link is scanned, and acted on, where it is.
      std::error_code error;
      fs::path host = dos_->resolveExisting(typed);
      if (fs::path real = fs::canonical(host, error); !error) host = std::move(real);
      // Names as they are on disk, where the same drive shows them.
      const std::optional<std::string> on_disk = dos_->dosPathOf(host);
      targets.push_back({host, on_disk && on_disk->front() == typed.front() ? *on_disk : typed, whole_drive});
    } catch (const DosError& failure) {
      notice(name + ": " + dosErrorText(failure));
      ++summary_.errors;
    }
  }
  return targets;
}

std::string Run::actOn(const Job& job, const FileInMemory& file) {
  if (job.processId != 0) return dosText("laufendes Programm, nicht verändert");
  const std::string cleaning = request_.clean ? dosText("nicht säuberbar, ") : std::string();
  if (moveHost_) {
    const ActionOutcome outcome = moveInfected(job.host, file.identity(), file.descriptor(), *moveHost_);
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
    const ActionOutcome outcome = deleteInfected(job.host, file.identity());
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

void Run::scanJob(const Job& job, std::size_t connection) {
  if (stopRequested) return;
  RunSummary so_far;
  {
    const std::lock_guard lock(resultsMutex_);
    so_far = summary_;
  }
  screen_.progress(so_far.files, so_far.bytes, so_far.infected, job.dosPath);
  const FileInMemory file(job.host, job.processId != 0);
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
  if (job.processId == 0 && !request_.allFiles &&
      !isProgramDocumentOrArchive(file.head(), job.host.filename().string())) {
    {
      const std::lock_guard lock(resultsMutex_);
      ++summary_.passedOver;
    }
    add(ReportEntry::Kind::File, job.sequence, job.dosPath + dosText(": übergangen (kein Programm)"), false);
    return;
  }
  const Verdict verdict = file.size() == 0 ? Verdict{}
                                            : judge(connection, file.data(), file.size(), file.descriptor(), job.host.string(),
                                                    !request_.noUnpacking);
  const std::string where = job.processId != 0 ? dosText("Im Speicher: ") + job.dosPath + " (Prozess " +
                                                    std::to_string(job.processId) + ")"
                                              : job.dosPath;
  if (verdict.kind == Verdict::Kind::NotScanned) {
    notScanned(job.sequence, where);
    return;
  }
  {
    const std::lock_guard lock(resultsMutex_);
    if (job.processId != 0) {
      ++summary_.programsInMemory;
    } else {
      ++summary_.files;
      summary_.bytes += file.size();
    }
    if (verdict.kind == Verdict::Kind::Infected) ++summary_.infected;
    if (verdict.kind == Verdict::Kind::Failed) ++summary_.errors;
  }
  switch (verdict.kind) {
    case Verdict::Kind::Clean:
      add(ReportEntry::Kind::File, job.sequence, where + ": ok", false);
      break;
    case Verdict::Kind::Infected: {
      add(ReportEntry::Kind::Find, job.sequence, where + ": " + dosNameOf(verdict.detail) + " - " + actOn(job, file), true);
      break;
    }
    case Verdict::Kind::Failed:
      error(job.sequence, where + dosText(": nicht geprüft (") + dosNameOf(verdict.detail) + ")");
      break;
    case Verdict::Kind::NotScanned:
      break;
  }
}

void Run::queueRunningPrograms(JobQueue& queue) {
  std::set<FileIdentity> seen;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return;
  while (const dirent* entry = ::readdir(processes)) {
    const std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path executable = fs::path("/proc") / name / "exe";
    struct stat status {};
    // Only the programs this user may read; each file once.
    if (::stat(executable.c_str(), &status) != 0 || !seen.insert({status.st_dev, status.st_ino}).second) continue;
    std::error_code error;
    const fs::path program = fs::read_symlink(executable, error);
    if (error) continue;
    const std::string shown = dos_->dosPathOf(program).value_or(dosNameOf(program.string()));
    queue.push({sequence_++, executable, shown, std::stoi(name)});
  }
  ::closedir(processes);
}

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
      const Verdict verdict = judge(0, read.bytes.data(), read.bytes.size(), -1, sector.device.string(), false);
      if (verdict.kind == Verdict::Kind::NotScanned) {
        notScanned(sequence_++, what);
        continue;
      }
      ++summary_.bootSectors;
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
                   queue.push({sequence_++, std::move(entry.host), std::move(entry.dosPath), 0});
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
  queue.close();
  for (std::thread& thread : threads) thread.join();
}

void Run::finishReport() {
  summary_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  summary_.interrupted = stopRequested;
  if (!reportHost_) return;
  std::sort(entries_.begin(), entries_.end(),
            [](const auto& left, const auto& right) { return left.first < right.first; });
  ReportContent content{dateTime_, environment_.commandLine, headerLines_, {}, summary_};
  for (const auto& [sequence, entry] : entries_) content.entries.push_back(entry);
  std::string text = formatReport(content, request_.reportAll, request_.reportErrors);
  if (request_.append) text = "\r\n" + text;
  if (const auto failure = writeReportFile(*reportHost_, text, request_.append)) {
    std::fprintf(stderr, "scan: Bericht %s kann nicht geschrieben werden: %s\n",
                 cp437::toUtf8(*request_.reportFile).c_str(), failure->c_str());
    reportError_ = true;
  }
}

int Run::execute() {
  if (!openPrefix()) return kExitError;
  if (!resolveReportFile()) return kExitError;
  if (request_.targets.empty() && !request_.allLocalDrives && !request_.allNetworkDrives)
    return fatal(dosText("Kein Laufwerk, Verzeichnis oder Datei angegeben (Hilfe mit /?)."));
  if (!chooseJudge() || !prepareMoveDirectory())
    return kExitError;
  readExcludeFile();
  const auto targets = resolveTargets();
  if (request_.bootOnly) {
    checkBootSectors(targets);
  } else {
    bool first = true;
    while (true) {
      scanRound(targets, first && !request_.noMemoryCheck);
      first = false;
      if (!request_.many || stopRequested) break;
      const std::optional<std::string> answer =
          screen_.ask(dosText("Nächste Diskette einlegen; Eingabetaste prüft sie, N beendet: "));
      if (!answer || answer->starts_with('n') || answer->starts_with('N')) break;
    }
  }
  screen_.finish();
  finishReport();
  screen_.line("");
  for (const std::string& line : summaryLines(summary_)) screen_.line(line);
  if (request_.pause) screen_.ask(dosText("Weiter mit der Eingabetaste ..."));
  if (summary_.infected > 0) return kExitFound;
  if (summary_.errors > 0 || summary_.notScanned > 0 || reportError_ || stopRequested) return kExitError;
  return kExitNothingFound;
}

}  // namespace

void requestStop() { stopRequested = true; }

int runScan(const ScanRequest& request, const RunEnvironment& environment) {
  Run run(request, environment);
  return run.execute();
}

}  // namespace korax::scanner
