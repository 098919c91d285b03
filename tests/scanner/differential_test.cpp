// SPDX-License-Identifier: GPL-2.0-or-later
// Every road by which scan judges a file, against clamscan with the same
// database, over a corpus of real-sized containers (tests/scanner/corpus.h)
// and Debian's clamav-testfiles: each road must find in each file what
// clamscan finds there, by the same signature, and call nothing clean that
// clamscan finds.  The roads are a table: a new fast road is one more row.
//
// `make test` scans a slice of the corpus; with KORAX_CORPUS=whole the
// whole of it (the bench does so), and with KORAX_CORPUS_FIGURES=<file>
// the mismatches of each road go to that file as JSON.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/dos/cp437.h"
#include "scanner/engine/engine.h"
#include "scanner/report/report.h"
#include "tests/scanner/clamd_server.h"
#include "tests/scanner/corpus.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ClamdServer;
using testing::Corpus;
using testing::CorpusFile;
using testing::CorpusScale;
using testing::readFile;

// Who judges the files of a road: the own engine; the test's clamd named
// by /SERVER (its Unix socket or its TCP port; SCAN.INI states its limits),
// whose verdicts are not kept; or the same clamd as the system's, named by
// SCAN.INI's clamdconf (scan reads its limits there), whose verdicts are.
enum class Judging { OwnEngine, ClamdOpenFiles, ClamdStreams, SystemClamd };

// What the verdict cache knows: nothing; the verdicts of a first run over
// the same files; or those of a first run over the files with each twin
// in the other's place, put back since under the times of that run, so
// that the state the walk sees differs in the change time alone.
enum class Cache { Fresh, SecondRun, SecondRunTwinsPutBack };

struct Road {
  std::string name;
  // Each file a run of its own (a run over one file needs no engine
  // workers and judges it in the process), or the corpus's directory.
  bool eachFile;
  Judging judging;
  std::vector<std::string> switches;
  Cache cache = Cache::Fresh;
  // /NODOC: documents passed over, and unparsed inside others, as clamscan
  // leaves them with kClamscanWithoutDocuments.
  bool documentsPassedOver = false;
};

const std::vector<Road> kRoads = {
    {"own engine in the process", true, Judging::OwnEngine, {}},
    {"own engine in the process, /ALL", true, Judging::OwnEngine, {"/ALL"}},
    {"own engine in the process, from the cache", true, Judging::OwnEngine, {}, Cache::SecondRun},
    {"engine workers", false, Judging::OwnEngine, {}},
    {"engine workers, /ALL", false, Judging::OwnEngine, {"/ALL"}},
    {"engine workers, /NOCACHE", false, Judging::OwnEngine, {"/NOCACHE"}},
    {"engine workers, from the cache", false, Judging::OwnEngine, {}, Cache::SecondRun},
    {"engine workers, from the cache, twins put back", false, Judging::OwnEngine, {}, Cache::SecondRunTwinsPutBack},
    {"engine workers, /FAST, from the cache", false, Judging::OwnEngine, {"/FAST"}, Cache::SecondRun},
    {"engine workers, /FAST, from the cache, twins put back", false, Judging::OwnEngine, {"/FAST"},
     Cache::SecondRunTwinsPutBack},
    {"engine workers, /NODOC", false, Judging::OwnEngine, {"/NODOC"}, Cache::Fresh, true},
    {"engine workers, /NODOC /ALL, from the cache", false, Judging::OwnEngine, {"/NODOC", "/ALL"}, Cache::SecondRun,
     true},
    // Access times kept: opened with O_NOATIME, or put back, the states the
    // cache keeps for /FAST taken after.
    {"engine workers, /PLAD", false, Judging::OwnEngine, {"/PLAD"}},
    {"engine workers, /PLAD /FAST, from the cache", false, Judging::OwnEngine, {"/PLAD", "/FAST"}, Cache::SecondRun},
    {"clamd, open files handed over (FILDES)", false, Judging::ClamdOpenFiles, {}},
    {"clamd, open files handed over, /ALL", false, Judging::ClamdOpenFiles, {"/ALL"}},
    {"clamd, streams (INSTREAM)", false, Judging::ClamdStreams, {}},
    {"the system's clamd", false, Judging::SystemClamd, {}},
    {"the system's clamd, from the cache", false, Judging::SystemClamd, {}, Cache::SecondRun},
    {"the system's clamd, from the cache, twins put back", false, Judging::SystemClamd, {},
     Cache::SecondRunTwinsPutBack},
};

// What clamscan or scan said of one file.
struct Said {
  // NotInFull: not judged in full (a limit, passed over, an error), so
  // neither clean nor a find.
  enum class Kind { Clean, Found, NotInFull } kind = Kind::Clean;
  std::string text;        // the signature, or what was said instead
  bool fromCache = false;  // clean by a verdict of an earlier run
};

std::string shown(const Said& said) {
  switch (said.kind) {
    case Said::Kind::Clean: return said.fromCache ? "clean (from the cache)" : "clean";
    case Said::Kind::Found: return "found " + said.text;
    case Said::Kind::NotInFull: return "not judged in full (" + said.text + ")";
  }
  return "";
}

// The same limits as scan's own (EngineLimits) for clamscan and clamd, and
// a file stopped short at one of them named so.
const std::vector<std::string> kClamscanLimits = {
    "--max-filesize=2047M",  "--max-scansize=8192M",      "--max-recursion=40",    "--max-files=100000",
    "--max-scantime=600000", "--pcre-max-filesize=2047M", "--alert-exceeds-max=yes"};
struct ClamdLimit {
  std::string name;  // in clamd.conf
  std::string value;
  bool inSettings;  // one SCAN.INI states for a server
};
const std::vector<ClamdLimit> kClamdLimits = {
    {"MaxFileSize", "2047M", true},
    {"MaxScanSize", "4095M", true},
    {"MaxRecursion", "40", true},
    {"MaxFiles", "100000", true},
    {"MaxScanTime", "600000", true},
    {"AlertExceedsMax", "yes", true},
    {"PCREMaxFileSize", "2047M", false},
};

std::string clamdConfigurationLimits() {
  std::string lines;
  for (const ClamdLimit& limit : kClamdLimits) lines += limit.name + " " + limit.value + "\n";
  return lines;
}

// SCAN.INI's lines for `address`, a server of the test's clamd, which
// accepts streams up to `stream_limit`.
std::string serverSettings(const std::string& address, const std::string& stream_limit) {
  std::string lines = "server=" + address + "\r\nserverStreamMaxLength=" + stream_limit + "\r\n";
  for (const ClamdLimit& limit : kClamdLimits)
    if (limit.inSettings) lines += "server" + limit.name + "=" + limit.value + "\r\n";
  return lines;
}

const std::vector<std::string> kClamscanWithoutDocuments = {"--scan-ole2=no", "--scan-pdf=no", "--scan-xmldocs=no"};

// clamscan's verdict on each file of `directory`, by name, with `options`
// besides the limits; an answer that is neither OK nor a find fails the
// test.
std::map<std::string, Said> clamscanVerdicts(const fs::path& directory, const fs::path& database,
                                             const fs::path& output, const std::vector<std::string>& options = {}) {
  std::vector<std::string> words{"clamscan", "--no-summary", "-r", "-d", database.string()};
  words.insert(words.end(), kClamscanLimits.begin(), kClamscanLimits.end());
  words.insert(words.end(), options.begin(), options.end());
  words.push_back(directory.string());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const bool started = posix_spawnp(&child, "clamscan", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  EXPECT_TRUE(started && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) <= 1)
      << "clamscan (package clamav): " << readFile(output);
  std::map<std::string, Said> verdicts;
  std::istringstream text(readFile(output));
  const std::string prefix = directory.string() + "/";
  for (std::string line; std::getline(text, line);) {
    const std::size_t colon = line.rfind(": ");
    if (!line.starts_with(prefix) || colon == std::string::npos) continue;
    const std::string name = line.substr(prefix.size(), colon - prefix.size());
    const std::string answer = line.substr(colon + 2);
    if (answer == "OK") {
      verdicts[name] = {};
    } else if (answer.ends_with(" FOUND")) {
      const std::string signature = answer.substr(0, answer.size() - 6);
      verdicts[name] = {signature.starts_with(kLimitFindPrefix) ? Said::Kind::NotInFull : Said::Kind::Found, signature};
    } else {
      ADD_FAILURE() << "clamscan: " << line;
    }
  }
  return verdicts;
}

// The files of `directory` that libmagic (file(1)) takes for office
// documents or PDF, by name.
std::set<std::string> documentsOf(const fs::path& directory, const fs::path& output) {
  std::vector<std::string> words{"file", "--brief", "--mime-type"};
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
    words.push_back(entry.path().string());
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const bool started = posix_spawnp(&child, "file", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  EXPECT_TRUE(started && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "file (package file)";
  // OLE2 by what it holds (installers among them), Office Open XML, PDF.
  const std::vector<std::string> kDocumentTypes = {
      "application/msword", "application/vnd.ms-excel", "application/vnd.ms-powerpoint", "application/vnd.ms-office",
      "application/x-ole-storage", "application/CDFV2", "application/x-msi",
      "application/vnd.openxmlformats-officedocument.", "application/pdf"};
  std::set<std::string> documents;
  std::istringstream types(readFile(output));
  std::string type;
  for (const std::string& name : names) {
    if (!std::getline(types, type)) break;
    for (const std::string& document_type : kDocumentTypes)
      if (type.starts_with(document_type)) documents.insert(name);
  }
  return documents;
}

// What a report of scan says of each file below `dos_directory`, by name:
// every line the file has.
void readReport(const std::string& report, const std::string& dos_directory,
                std::map<std::string, std::vector<Said>>& verdicts) {
  std::istringstream text(report);
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with(dos_directory)) continue;
    // The names of the corpus have neither ": " nor " > " in them; a find
    // in an archive names its members after " > ".
    const std::size_t end = std::min(line.find(": ", dos_directory.size()), line.find(" > ", dos_directory.size()));
    const std::size_t colon = line.find(": ", end);
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(dos_directory.size(), end - dos_directory.size());
    const std::string verdict = line.substr(colon + 2);
    const std::size_t dash = verdict.find(" - ");
    Said said;
    if (verdict == "ok" || verdict == dosText("ok (früher geprüft)")) {
      said.fromCache = verdict != "ok";
    } else if (dash != std::string::npos && verdict.find(' ') == dash) {
      said = {Said::Kind::Found, verdict.substr(0, dash)};
    } else {
      said = {Said::Kind::NotInFull, cp437::toUtf8(verdict)};
    }
    verdicts[name].push_back(said);
  }
}

// Why what scan said of a file is not what clamscan said, or nothing.
std::optional<std::string> mismatch(const Said& clamscan, const std::vector<Said>& scan) {
  if (scan.size() != 1) return std::to_string(scan.size()) + " lines in the report";
  const Said& said = scan.front();
  switch (clamscan.kind) {
    case Said::Kind::Found:
      if (said.kind == Said::Kind::Found && said.text == clamscan.text) return std::nullopt;
      break;
    case Said::Kind::Clean:
      if (said.kind != Said::Kind::Found) return std::nullopt;
      break;
    case Said::Kind::NotInFull:
      if (said.kind == Said::Kind::NotInFull) return std::nullopt;
      break;
  }
  return "clamscan: " + shown(clamscan) + "; scan: " + shown(said);
}

std::string withMegabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + "M"; }

// Writes `contents` over `file` in place (the same inode), and gives it
// `times` (access and modification) where they are given.
void overwrite(const fs::path& file, const std::string& contents, const timespec* times = nullptr) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(descriptor, 0) << file;
  EXPECT_TRUE(writeAll(descriptor, contents)) << file;
  if (times != nullptr) {
    EXPECT_EQ(::futimens(descriptor, times), 0) << file;
  }
  ::close(descriptor);
}

// The verdict cache records no file changed in the last second or two
// before the run began: waits until every file of `directory` changed
// longer ago than that.
void waitUntilCacheRecords(const fs::path& directory) {
  std::time_t newest = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0) newest = std::max(newest, status.st_ctim.tv_sec);
  }
  while (std::time(nullptr) <= newest + 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Each twin of the corpus with the other's contents, until put back: then
// with its own again, under the times it had with the other's.
class TwinsSwapped {
 public:
  TwinsSwapped(const fs::path& directory, const std::vector<std::pair<std::string, std::string>>& twins) {
    for (const auto& [found, clean] : twins) {
      const std::string found_contents = readFile(directory / found);
      const std::string clean_contents = readFile(directory / clean);
      for (const auto& [file, own, other] : {std::tuple{found, &found_contents, &clean_contents},
                                             std::tuple{clean, &clean_contents, &found_contents}}) {
        overwrite(directory / file, *other);
        struct stat status {};
        ::stat((directory / file).c_str(), &status);
        swapped_.push_back({directory / file, *own, {status.st_atim, status.st_mtim}});
      }
    }
  }

  void putBack() const {
    for (const Swapped& file : swapped_) overwrite(file.path, file.own, file.times);
  }

 private:
  struct Swapped {
    fs::path path;
    std::string own;
    timespec times[2];
  };
  std::vector<Swapped> swapped_;
};

class DifferentialCorpus : public testing::ScanProgram {
 protected:
  // What scan says of each file by `road`, in verdict caches below
  // `caches`.  Runs over one file each run side by side, a verdict cache
  // and a report each, as many as the machine has cores.
  std::map<std::string, std::vector<Said>> scanVerdicts(const Road& road, const std::vector<CorpusFile>& files,
                                                        const fs::path& database, const ClamdServer& server,
                                                        const fs::path& caches) {
    std::vector<std::string> targets;
    if (road.eachFile) {
      for (const CorpusFile& file : files) targets.push_back(kDosCorpus + file.name);
    } else {
      targets.push_back(kDosCorpus.substr(0, kDosCorpus.size() - 1));
    }
    std::vector<std::string> switches{"/SUB", "/NOMEM", "/RPTALL", "/RPTERR"};
    switches.insert(switches.end(), road.switches.begin(), road.switches.end());
    if (road.judging == Judging::OwnEngine) switches.insert(switches.end(), {"/DATABASE", database.string()});
    if (road.judging == Judging::ClamdOpenFiles) switches.insert(switches.end(), {"/SERVER", server.socket().string()});
    if (road.judging == Judging::ClamdStreams) switches.insert(switches.end(), {"/SERVER", server.tcp()});
    // The system's clamd is asked where no database and no server is named.
    const bool system_clamd = road.judging == Judging::SystemClamd;
    const fs::path program = drive() / "SCANNER" / "scan";
    if (road.judging != Judging::OwnEngine) {
      if (!fs::exists(program)) installWithSettings("");
      testing::writeFile(program.parent_path() / "SCAN.INI",
                         system_clamd ? "clamdconf=" + server.configuration().string() + "\r\n"
                                      : serverSettings(server.socket().string(), streamLimit_) +
                                            serverSettings(server.tcp(), streamLimit_));
    }
    fs::create_directories(drive() / "REPORTS");
    const std::size_t side_by_side = std::max(1u, std::thread::hardware_concurrency());
    std::map<std::string, std::vector<Said>> verdicts;
    std::optional<TwinsSwapped> twins;
    if (road.cache == Cache::SecondRunTwinsPutBack) twins.emplace(drive() / "CORPUS", twins_);
    for (int pass = 0; pass < (road.cache == Cache::Fresh ? 1 : 2); ++pass) {
      if (pass == 0 && road.cache != Cache::Fresh) waitUntilCacheRecords(drive() / "CORPUS");
      if (pass == 1 && twins) twins->putBack();
      verdicts.clear();
      for (std::size_t first = 0; first < targets.size(); first += side_by_side) {
        std::vector<pid_t> runs;
        const std::size_t end = std::min(targets.size(), first + side_by_side);
        for (std::size_t index = first; index < end; ++index) {
          std::vector<std::string> words{targets[index], "/REPORT", reportOf(index)};
          words.insert(words.end(), switches.begin(), switches.end());
          cacheHome_ = caches / std::to_string(index);
          fs::create_directories(cacheHome_);
          runs.push_back(road.judging == Judging::OwnEngine ? start(words) : start(words, false, program));
        }
        for (std::size_t index = first; index < end; ++index) {
          const testing::Result result = finish(runs[index - first]);
          EXPECT_TRUE(result.status >= 0 && result.status <= 2) << targets[index] << ": status " << result.status;
          const std::string report = readFile(drive() / "REPORTS" / (std::to_string(index) + ".DAT"));
          EXPECT_EQ(testing::has(report, dosText("Geprüft auf dem clamd des Systems")), system_clamd) << report;
          readReport(report, kDosCorpus, verdicts);
        }
      }
    }
    return verdicts;
  }

  static std::string reportOf(std::size_t index) { return "C:\\REPORTS\\" + std::to_string(index) + ".DAT"; }

  const std::string kDosCorpus = "C:\\CORPUS\\";
  std::vector<std::pair<std::string, std::string>> twins_;
  std::string streamLimit_;  // the test's clamd's, as clamd.conf has it
};

TEST_F(DifferentialCorpus, EveryRoadFindsWhatClamscanFinds) {
  const char* scale_name = std::getenv("KORAX_CORPUS");
  const CorpusScale scale =
      scale_name != nullptr && std::string(scale_name) == "whole" ? CorpusScale::Whole : CorpusScale::Slice;
  const fs::path corpus_directory = drive() / "CORPUS";
  const fs::path database = root_.path() / "database";
  Corpus corpus;
  try {
    testing::writeCorpusDatabase(SCAN_TEST_DATABASE, database);
    corpus = testing::writeCorpus(corpus_directory, scale);
    twins_ = corpus.twins;
    // A document inside an archive whose find only its parsing gives:
    // what /NODOC leaves unparsed.
    const std::string documents_zip = "dokumente.zip";
    testing::writeFile(corpus_directory / documents_zip,
                       testing::storedZip("clam.ppt", readFile(testing::kClamavTestfiles / "clam.ppt")));
    corpus.files.push_back({documents_zip, true});
    corpus.bytes += fs::file_size(corpus_directory / documents_zip);
  } catch (const std::exception& failure) {
    FAIL() << "the corpus: " << failure.what();
  }

  const std::map<std::string, Said> oracle = clamscanVerdicts(corpus_directory, database, root_.path() / "clamscan");
  // For /NODOC: what clamscan finds with documents left unparsed, and the
  // documents, which scan passes over.
  std::map<std::string, Said> oracle_without_documents =
      clamscanVerdicts(corpus_directory, database, root_.path() / "clamscan-nodoc", kClamscanWithoutDocuments);
  const std::set<std::string> documents = documentsOf(corpus_directory, root_.path() / "file-types");
  EXPECT_FALSE(documents.empty()) << "clamav-testfiles hold documents";
  for (const std::string& name : documents) oracle_without_documents[name] = {Said::Kind::NotInFull, "a document"};
  // A corpus clamscan does not judge as it was made would compare nothing.
  for (const CorpusFile& file : corpus.files) {
    const auto verdict = oracle.find(file.name);
    EXPECT_TRUE(verdict != oracle.end() && (verdict->second.kind == Said::Kind::Found) == file.planted)
        << file.name << ": clamscan " << (verdict == oracle.end() ? "said nothing" : shown(verdict->second));
  }

  streamLimit_ = withMegabytes(corpus.streamLimit);
  ClamdServer server(root_.path() / "clamd", database, streamLimit_, clamdConfigurationLimits());
  ASSERT_TRUE(server.ready()) << server.log();
  std::map<std::string, std::size_t> mismatches_of_road;
  std::map<std::string, double> seconds_of_road;
  for (std::size_t index = 0; index < kRoads.size(); ++index) {
    const Road& road = kRoads[index];
    SCOPED_TRACE(road.name);
    const auto started = std::chrono::steady_clock::now();
    const std::map<std::string, std::vector<Said>> verdicts =
        scanVerdicts(road, corpus.files, database, server, root_.path() / ("cache-" + std::to_string(index)));
    seconds_of_road[road.name] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string list;
    std::size_t mismatches = 0;
    bool any_from_cache = false;
    for (const auto& [name, lines] : verdicts)
      for (const Said& said : lines) any_from_cache = any_from_cache || said.fromCache;
    // A second run that knew nothing from the first would be one more
    // first run.
    EXPECT_EQ(any_from_cache, road.cache != Cache::Fresh);
    for (const CorpusFile& file : corpus.files) {
      const auto said = verdicts.find(file.name);
      const std::map<std::string, Said>& road_oracle = road.documentsPassedOver ? oracle_without_documents : oracle;
      const auto expected = road_oracle.find(file.name);
      if (expected == road_oracle.end()) continue;
      if (const auto why = mismatch(expected->second, said == verdicts.end() ? std::vector<Said>{} : said->second)) {
        ++mismatches;
        list += "  " + file.name + ": " + *why + "\n";
      }
    }
    mismatches_of_road[road.name] = mismatches;
    EXPECT_EQ(mismatches, 0u) << road.name << ": " << mismatches << " of " << corpus.files.size()
                              << " files not as clamscan has them:\n"
                              << list;
  }

  if (const char* figures = std::getenv("KORAX_CORPUS_FIGURES")) {
    std::ostringstream json;
    std::size_t total = 0;
    json << "{\"files\": " << corpus.files.size() << ", \"megabytes\": " << (corpus.bytes >> 20)
         << ", \"stream_limit_megabytes\": " << (corpus.streamLimit >> 20) << ", \"roads\": {";
    for (std::size_t index = 0; index < kRoads.size(); ++index) {
      const std::string& name = kRoads[index].name;
      total += mismatches_of_road[name];
      json << (index == 0 ? "" : ", ") << "\"" << name << "\": {\"mismatches\": " << mismatches_of_road[name]
           << ", \"seconds\": " << seconds_of_road[name] << "}";
    }
    json << "}, \"mismatches\": " << total << "}\n";
    testing::writeFile(figures, json.str());
  }
}

}  // namespace
}  // namespace korax::scanner
