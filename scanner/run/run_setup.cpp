// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/run_setup.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fstream>

#include "platform/dos/cp437.h"
#include "platform/dos/errors.h"
#include "scanner/cache/verdict_key.h"
#include "scanner/config/clamd_config.h"
#include "scanner/engine/database.h"
#include "scanner/engine/engine_on_demand.h"
#include "scanner/engine/signature_names.h"
#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/report/system_error_text.h"
#include "scanner/walk/dos_name.h"
#include "scanner/walk/exclude_list.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// How long the system's clamd may take to answer before scan loads its own
// engine instead.
constexpr std::chrono::milliseconds kSystemClamdAnswerTime{3000};

// The head's lines of the servers are cut to the width of a DOS screen:
// what a server answers to VERSION is its own, of any length.
constexpr std::size_t kHeadLineWidth = 80;

std::string cutToHeadLine(std::string line) {
  // A line of 80 characters stays whole; one of 100 keeps its first 77 and gets three dots, 80
  // again. It counts bytes, so it has to be given text already in code page 437, where a character
  // is one byte.
  if (line.size() > kHeadLineWidth) line = line.substr(0, kHeadLineWidth - 3) + "...";
  return line;
}

// The head's line of the own engine's database, with which one it is.
std::string databaseHeadLine(const DatabaseChoice& choice, const std::string& where) {
  // Indexed by the number of choice.kind: the order here has to follow that of the enumerators,
  // and a new kind needs an entry, or the read goes past the end.
  static constexpr const char* kWhich[] = {"", " (des Systems)", " (eigene des Benutzers)", " (Testdatenbank)"};
  return dosText("Datenbank: ") + where + dosText(kWhich[static_cast<int>(choice.kind)]);
}

// The words (code page 437) of a failing DOS operation.
std::string dosFailureText(const DosError& failure) { return dosText(outcomeText(outcomeOf(failure))); }

}  // namespace

// Has to run before the other steps that use dos_, which is empty until here: opening the reports,
// finding the database, the move directory, the targets and the exclude file.
void RunSetup::openPrefix() {
  fs::path prefix = state_.environment.prefix;
  std::error_code error;
  // With an error code passed, exists() does not throw; a prefix that cannot be looked at gives
  // false and is treated like one that is not there.
  if (!fs::exists(prefix, error)) {
    // Without a KORAX prefix, the host's file system is drive Z:, as in a
    // fresh prefix; nothing is created for that outside the run's directory.
    prefix = state_.privateDirectory.path() / "prefix";
    fs::create_directories(prefix / "dosdevices", error);
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:", error);
  }
  try {
    dos_.emplace(prefix);
    // Relative DOS names in the request are resolved from the directory set here, so this belongs
    // to opening the prefix.
    dos_->enterHostDirectory(state_.environment.workingDirectory);
  } catch (const DosError& failure) {
    throw SetupFailure{dosText("Präfix ") + dosNameOf(prefix.string()) + ": " + dosFailureText(failure)};
  }
}

// Creates state_.report whether or not a report file is asked for. It has to come before
// chooseJudge, because loadDatabase asks the report for its JSON head.
void RunSetup::openReport() {
  const ScanRequest& request = state_.request;
  std::optional<ReportFile> file;
  if (request.reportFile) {
    // Builds the failure and leaves the throwing to the caller, so that both ways to fail name the
    // report file alike.
    const auto refuse = [&request](const std::string& reason) {
      return SetupFailure{"Bericht " + *request.reportFile + ": " + reason};
    };
    try {
      auto opened = ReportFile::open(dos_->resolveForCreate(*request.reportFile), request.append);
      // open() gives either the file or the text of what went wrong, so the file may be taken out
      // only after this check.
      if (const auto* failure = std::get_if<std::string>(&opened)) throw refuse(dosText(*failure));
      file.emplace(std::move(std::get<ReportFile>(opened)));
    } catch (const DosError& failure) {
      throw refuse(dosFailureText(failure));
    }
  }
  state_.report = std::make_unique<ReportSink>(std::move(file),
                                               ReportSink::Options{request.reportAll, request.reportErrors,
                                                                   request.reportModified, request.reportDamaged},
                                               state_.dateTime, state_.environment.commandLine);
  // Last, because it hands its file to the sink created just above.
  openJsonReport();
}

void RunSetup::openJsonReport() {
  const ScanRequest& request = state_.request;
  if (!request.jsonFile) return;
  const std::string& name = *request.jsonFile;
  const auto refuse = [&name](const std::string& reason) { return SetupFailure{"JSON " + name + ": " + reason}; };
  fs::path file;
  try {
    // A leading slash marks a host path, which is converted from code page 437 to UTF-8:
    // "/tmp/out.json" is taken as it stands. Anything else, such as "C:\OUT.JSON", is resolved as
    // a DOS name.
    file = name.starts_with('/') ? fs::path(cp437::toUtf8(name)) : dos_->resolveForCreate(name);
  } catch (const DosError& failure) {
    throw refuse(dosFailureText(failure));
  }
  // Not opened for appending, whatever the switch for the text report says.
  auto opened = ReportFile::open(file, false);
  if (const auto* failure = std::get_if<std::string>(&opened)) throw refuse(dosText(*failure));
  // Only what is known before a judge is chosen; loadDatabase adds engine and database later
  // through jsonHead().
  RunHead head;
  head.commandLine = state_.environment.commandLine;
  head.switches = request.switchesGiven;
  head.targets = request.targets;
  state_.report->writeJson(JsonReport(std::move(std::get<ReportFile>(opened))), std::move(head));
}

// Configured servers come first, then the system's clamd, then the own engine. Only the clamd step
// falls through to the next: connectServers and loadDatabase throw when they cannot provide a
// judge.
Judge RunSetup::chooseJudge() {
  if (!state_.environment.settings.servers.empty()) return connectServers();
  // A database the user names is for the own engine.
  if (!state_.request.databaseDirectory && !state_.environment.settings.localEngineOnly)
    if (std::optional<Judge> clamd = connectSystemClamd()) return std::move(*clamd);
  return loadDatabase();
}

std::optional<fs::path> RunSetup::requestedDatabase() const {
  const ScanRequest& request = state_.request;
  if (!request.databaseDirectory) return std::nullopt;
  const std::string& given = *request.databaseDirectory;
  // A backslash anywhere or a colon in second place makes it a DOS path: "C:DB" and "SIG\NEW" are
  // resolved on the DOS drives, while "/var/lib/clamav" and a bare "db" are host paths.
  const bool dos_form = given.find('\\') != std::string::npos || (given.size() >= 2 && given[1] == ':');
  try {
    return dos_form ? dos_->resolveExisting(given) : fs::path(cp437::toUtf8(given));
  } catch (const DosError& failure) {
    throw SetupFailure{dosText("Datenbank ") + given + ": " + dosFailureText(failure)};
  }
}

DatabaseChoice RunSetup::ownDatabase() const {
  // A requested directory that does not resolve has already thrown in requestedDatabase; an empty
  // choice means that no database was found at all.
  const std::optional<DatabaseChoice> choice = chooseDatabase(requestedDatabase(), state_.environment.programDirectory);
  if (!choice) throw SetupFailure{dosText("keine Signaturdatenbank gefunden (Paket clamav-freshclam installieren)")};
  return *choice;
}

// Reads the names from the database files without loading the engine, with the run's private
// directory as room for unpacking. The head lines are only collected here; showHeader is not
// called.
std::vector<std::string> RunSetup::signatureNamesOfDatabase() {
  const DatabaseChoice choice = ownDatabase();
  std::optional<std::vector<std::string>> names = signatureNames(choice.directory, state_.privateDirectory.path());
  // A database outside what the DOS drives reach has no DOS path; its host path is shown instead.
  const std::string where = dos_->dosPathOf(choice.directory).value_or(dosNameOf(choice.directory.string()));
  if (!names) throw SetupFailure{dosText("Datenbank ") + where + dosText(": ein signierter Teil lässt sich nicht entpacken")};
  state_.headerLines.push_back(databaseHeadLine(choice, where));
  state_.headerLines.push_back("  " + groupedNumber(names->size()) + " Namen von Signaturen");
  return *std::move(names);
}

// Sets up the own engine but loads it only if the cache does not know this database. The count of
// signatures kept in the cache is what tells: it stands in for the number the head would otherwise
// need a load for.
Judge RunSetup::loadDatabase() {
  const DatabaseChoice choice = ownDatabase();
  if (state_.privateDirectory.path().empty())
    throw SetupFailure{dosText("kein temporäres Verzeichnis: ") + germanErrorText(errno)};
  // May run long after this method has returned, on the first file that needs the engine. So the
  // directory is captured as a copy, while the state is captured by reference and has to outlive
  // the engine.
  auto engine = std::make_unique<EngineOnDemand>([&state = state_, directory = choice.directory] {
    auto loaded = Engine::load(directory, state.privateDirectory.path(), state.environment.settings.limits,
                               [&state](const std::string& step, unsigned percent) { state.screen.loading(step, percent); });
    // The options are set on the fresh engine before anyone can scan with it. A failed load skips
    // this and is returned as it is.
    if (auto* ready = std::get_if<std::unique_ptr<Engine>>(&loaded); ready != nullptr) {
      if (state.request.reportDamaged) (*ready)->reportDamage();
      if (state.request.noDocuments) (*ready)->leaveDocumentsUnparsed();
    }
    return loaded;
  });
  const std::string where = dos_->dosPathOf(choice.directory).value_or(dosNameOf(choice.directory.string()));
  // A database the cache knows loads when a first file needs it, others now.
  std::unique_ptr<VerdictCache> cache = openCache(ownEngineJudge(choice.directory));
  // Empty both without a cache and with a cache that has no count yet; either way the engine is
  // loaded at once below, and a broken database ends the run before the first file.
  std::optional<unsigned> signatures = cache ? cache->signatures() : std::nullopt;
  if (!signatures) {
    if (const auto failure = engine->load()) {
      // A load that fails names the signature file where it could tell.
      const fs::path named = failure->file.empty() ? choice.directory : failure->file;
      throw SetupFailure{dosText(outcomeText(failure->why)) + " (" + dos_->dosPathOf(named).value_or(dosNameOf(named.string())) +
                         ")"};
    }
    signatures = engine->signatures();
    // Kept so that a later run with the same database can show the number without loading.
    if (cache) cache->setSignatures(*signatures);
  }
  // May be missing; the head then leaves out the date, and nothing is said about the database's
  // age.
  const std::optional<std::time_t> built = databaseBuildTime(choice.directory);
  // Completes the head that openJsonReport began; the pointer is null when there is none to fill.
  if (RunHead* head = state_.report->jsonHead()) {
    head->engine = "libclamav";
    head->engineVersion = Engine::libraryVersion();
    head->database = choice.directory;
    head->databaseBuilt = built;
  }
  std::vector<std::string>& header = state_.headerLines;
  header.push_back(databaseHeadLine(choice, where));
  header.push_back("  " + groupedNumber(*signatures) + " Signaturen" +
                   (built ? ", Stand " + dayText(*built) : std::string()));
  if (choice.testOnly) {
    header.push_back(dosText("  Nur die Testdatenbank von KORAX: sie findet nur"));
    header.push_back(dosText("  Testdateien wie EICAR, keine echten Viren. Die volle"));
    header.push_back(dosText("  Datenbank: apt install clamav-freshclam"));
  } else if (built) {
    // The test database is never brought up to date; it says so above.
    addOldDatabaseLines(*built, "");
  }
  // The engine is given away here, so its signature count had to be read before.
  Judge judge(std::move(engine), std::move(cache));
  showHeader(judge);
  return judge;
}

std::unique_ptr<VerdictCache> RunSetup::openCache(const std::optional<std::string>& judge) const {
  return openVerdictCache(state_.request, state_.environment.settings.limits, judge);
}

// Prints all head lines gathered so far in one go, so it has to be called once and after the last
// line was added.
void RunSetup::showHeader(const Judge& judge) {
  std::vector<std::string>& header = state_.headerLines;
  // The switch works through the cache, so without one the lines would promise what does not
  // happen.
  if (judge.cache() != nullptr && state_.request.fast) {
    header.push_back(dosText("/FAST: eine Datei, die seit ihrem sauberen Ergebnis dieselbe Größe und"));
    header.push_back(dosText("  dieselben Zeiten hat, gilt ungelesen als sauber"));
  }
  for (const std::string& line : header) state_.screen.line(line);
}

void RunSetup::addOldDatabaseLines(std::time_t built, const std::string& server) {
  // The age is reckoned against the present time; as many lines are added as oldDatabaseLines
  // gives.
  for (const std::string& line : oldDatabaseLines(built, std::time(nullptr), server))
    state_.headerLines.push_back(dosNameOf(line));
}

// Called back by the server pools made below when one of their servers drops out.
void RunSetup::serverDown(const std::string& server, const Outcome& why) {
  state_.notice(
      dosNameOf("Server " + server + " fällt aus (" + outcomeText(why) + "); die anderen Server prüfen weiter"));
}

// Every way out without a usable clamd returns nothing, so that chooseJudge goes on to the own
// engine. All but one of them leave a notice saying why.
std::optional<Judge> RunSetup::connectSystemClamd() {
  const ScannerSettings& settings = state_.environment.settings;
  const ClamdLookup lookup = readClamdConfig(settings.clamdConfig);
  // Without clamav-daemon there is nothing to say.
  if (lookup.kind == ClamdLookup::Kind::Missing && settings.clamdConfig == kSystemClamdConfig) return std::nullopt;
  const std::string own = "; scan prüft mit der eigenen Datenbank";
  if (lookup.kind != ClamdLookup::Kind::Found) {
    state_.notice(dosNameOf("Kein clamd des Systems: " + outcomeText(lookup.file, lookup.why) + own));
    return std::nullopt;
  }
  auto pool = std::make_unique<ServerPool>(std::vector<ServerAddress>{lookup.address}, settings.timeout,
                                           [this](const std::string& server, const Outcome& why) {
                                             // Captures this, and the pool moves on into the
                                             // Judge: the RunSetup has to live as long as that
                                             // Judge can still report a failing server.
                                             serverDown(server, why);
                                           });
  // A clamd that takes longer for its version is not worth waiting for:
  // the own engine would be loading meanwhile.
  const std::vector<ServerPool::Greeting> greetings = pool->greet(kSystemClamdAnswerTime);
  // The pool was given a single address, so the first greeting is the one that counts.
  if (!greetings.front().answered) {
    state_.notice(dosNameOf("clamd des Systems " + greetings.front().server + " antwortet nicht (" +
                            outcomeText(greetings.front().why) + ")" + own));
    return std::nullopt;
  }
  // Its database is where its file says, else where libclamav keeps it.
  const fs::path database = lookup.databaseDirectory.empty() ? systemDatabaseDirectory() : lookup.databaseDirectory;
  // The cache is kept for this clamd by its version answer and its database directory, so a clamd
  // that answers differently is a different judge to it.
  return useServers(std::move(pool), greetings,
                    "Geprüft auf dem clamd des Systems (" + settings.clamdConfig.string() + "):",
                    systemClamdJudge(greetings.front().text, database));
}

Judge RunSetup::connectServers() {
  auto pool = std::make_unique<ServerPool>(state_.environment.settings.servers, state_.environment.settings.timeout,
                                           [this](const std::string& server, const Outcome& why) {
                                             serverDown(server, why);
                                           });
  const std::vector<ServerPool::Greeting> greetings = pool->greet();
  // Read before the pool is moved into useServers; afterwards this pointer is null.
  const bool any = pool->connections() > 0;
  // No cache judge is named here, unlike for the system's clamd.
  Judge judge = useServers(std::move(pool), greetings, "Geprüft auf clamd-Servern:", std::nullopt);
  // Thrown only after useServers has printed the head, so the user has already seen for each
  // server why it could not be reached.
  if (!any) throw SetupFailure{dosText("Kein Server erreichbar, nichts geprüft.")};
  return judge;
}

// Gathers the head in the order it is read: heading, one line per server, lines on old databases,
// then notes on switches. showHeader has to stay last, or lines added after it would not be
// printed.
Judge RunSetup::useServers(std::unique_ptr<ServerPool> pool, const std::vector<ServerPool::Greeting>& greetings,
                           const std::string& heading, const std::optional<std::string>& cache_judge) {
  std::vector<std::string>& header = state_.headerLines;
  header.push_back(dosNameOf(heading));
  std::vector<std::string> greeting_lines;
  for (const ServerPool::Greeting& greeting : greetings)
    greeting_lines.push_back("Server " + greeting.server + ": " +
                             (greeting.answered ? greeting.text : "nicht erreichbar (" + outcomeText(greeting.why) + ")"));
  // Converted first and cut afterwards, since the width is counted in bytes; the two blanks of
  // indent count towards the 80.
  for (const std::string& line : greeting_lines) header.push_back(cutToHeadLine("  " + dosNameOf(line)));
  Judge judge(std::move(pool), openCache(cache_judge));
  for (const ServerPool::Greeting& greeting : greetings) {
    // A server that did not answer has an error in place of a version, so there is no database
    // time to read from it.
    const std::optional<std::time_t> built = greeting.answered ? clamdDatabaseTime(greeting.text) : std::nullopt;
    if (built) addOldDatabaseLines(*built, greeting.server);
  }
  // What the servers decide themselves, said where a switch asks for it.
  if (state_.request.noUnpacking)
    header.push_back(dosText("  /NOCOMP: ob entpackt wird, entscheiden die Server selbst"));
  if (state_.request.noDocuments)
    header.push_back(dosText("  /NODOC: ob Dokumente in Archiven zerlegt werden, entscheiden die Server"));
  if (state_.request.databaseDirectory)
    header.push_back(dosText("  /DATABASE: die Server prüfen mit ihrer eigenen Datenbank"));
  showHeader(judge);
  return judge;
}

std::optional<MoveDirectory> RunSetup::prepareMoveDirectory() {
  const ScanRequest& request = state_.request;
  if (!request.moveDirectory) return std::nullopt;
  try {
    // The DOS form is fixed first, for the report's lines; the host path is filled in once the
    // directory is known to exist.
    MoveDirectory move{dos_->fullPath(*request.moveDirectory), {}};
    // The root of a drive is there already and has no name to create.
    fs::path host = move.dos.ends_with(":\\") ? dos_->resolveExisting(move.dos)
                                               : dos_->resolveForCreate(*request.moveDirectory);
    std::error_code error;
    // Creates the last directory of the path only, not missing parents, and opens it to its owner
    // alone because infected files will lie there. One that exists already keeps its mode.
    if (!fs::exists(host, error) && ::mkdir(host.c_str(), 0700) != 0)
      throw SetupFailure{dosText("Verzeichnis ") + move.dos + ": " + dosText(germanErrorText(errno))};
    // Catches a plain file of that name, which passes the exists() check above without any mkdir.
    if (!fs::is_directory(host, error))
      throw SetupFailure{dosText("Verzeichnis ") + move.dos + dosText(": kein Verzeichnis")};
    // Symbolic links are resolved once here, so later moves go to the real directory; if that
    // fails, the path found above is used as it is.
    move.host = fs::canonical(host, error);
    if (error) move.host = host;
    return move;
  } catch (const DosError& failure) {
    throw SetupFailure{dosText("Verzeichnis ") + *request.moveDirectory + ": " + dosFailureText(failure)};
  }
}

std::string targetNoteLine(const TargetNote& note) {
  const std::string words = dosText(outcomeText(note.why));
  return note.target.empty() ? words : note.target + ": " + words;
}

std::vector<Target> RunSetup::resolveTargets() {
  ResolvedTargets resolved = korax::scanner::resolveTargets(state_.request, *dos_);
  // Every note is shown, but only those marked as errors count towards the summary. The run goes
  // on with the targets that did resolve.
  for (const TargetNote& note : resolved.notes) {
    state_.notice(targetNoteLine(note));
    if (note.error) state_.count(&RunSummary::errors);
  }
  // A member of a local is not moved by itself on return; without std::move the list would be
  // copied.
  return std::move(resolved.targets);
}

// Unlike the other steps, a list that cannot be resolved does not end the run: it is reported and
// counted as an error, and the scan goes on without exclusions.
Exclusions RunSetup::readExcludeFile() {
  const std::optional<std::string>& name = state_.request.excludeFile;
  if (!name) return {};
  std::ifstream file;
  try {
    file.open(dos_->resolveExisting(*name));
  } catch (const DosError& failure) {
    // Takes a sequence number of its own, so the error has its place among the report's numbered
    // entries.
    state_.error(state_.nextSequence(), dosText("/EXCLUDE ") + *name + ": " + dosFailureText(failure));
    state_.count(&RunSummary::errors);
    return {};
  }
  return excludedBy(file, *dos_);
}

// What was put aside is not found again when the walk gets there, run
// after run; a target that is that directory itself is still scanned.
void RunSetup::excludeDirectoryAside(std::map<FileIdentity, bool>& excluded, const std::vector<Target>& targets,
                                     const fs::path& directory) {
  std::error_code error;
  struct stat status {};
  // A directory that is not there has no identity to exclude, so it is left out quietly.
  if (directory.empty() || ::stat(directory.c_str(), &status) != 0) return;
  // equivalent() compares the files themselves, not their paths, so a target that reaches the
  // directory through a link counts too. One such target lifts the exclusion for the whole run.
  for (const Target& target : targets)
    if (fs::equivalent(target.host, directory, error)) return;
  // Keyed by device and inode, so the walk can recognise the directory by whatever path it comes
  // to it.
  excluded[{status.st_dev, status.st_ino}] = true;
}

}  // namespace korax::scanner
