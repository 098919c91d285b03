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
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>

#include "scanner/engine.h"
#include "scanner/report.h"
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

// Who judges the files of a road.
enum class Judging { OwnEngine, ClamdOpenFiles, ClamdStreams };

struct Road {
  std::string name;
  // Each file a run of its own (a run over one file needs no engine
  // workers and judges it in the process), or the corpus's directory.
  bool eachFile;
  Judging judging;
  std::vector<std::string> switches;
  // Judged by a second run, from the verdict cache of the first.
  bool fromCache = false;
};

const std::vector<Road> kRoads = {
    {"own engine in the process", true, Judging::OwnEngine, {}},
    {"own engine in the process, /ALL", true, Judging::OwnEngine, {"/ALL"}},
    {"own engine in the process, from the cache", true, Judging::OwnEngine, {}, true},
    {"engine workers", false, Judging::OwnEngine, {}},
    {"engine workers, /ALL", false, Judging::OwnEngine, {"/ALL"}},
    {"engine workers, /NOCACHE", false, Judging::OwnEngine, {"/NOCACHE"}},
    {"engine workers, from the cache", false, Judging::OwnEngine, {}, true},
    {"clamd, open files handed over (FILDES)", false, Judging::ClamdOpenFiles, {}},
    {"clamd, open files handed over, /ALL", false, Judging::ClamdOpenFiles, {"/ALL"}},
    {"clamd, streams (INSTREAM)", false, Judging::ClamdStreams, {}},
    {"clamd, streams, from the cache", false, Judging::ClamdStreams, {}, true},
};

// What clamscan or scan said of one file.
struct Said {
  // NotInFull: not judged in full (a limit, passed over, an error), so
  // neither clean nor a find.
  enum class Kind { Clean, Found, NotInFull } kind = Kind::Clean;
  std::string text;  // the signature, or what was said instead
};

std::string shown(const Said& said) {
  switch (said.kind) {
    case Said::Kind::Clean: return "clean";
    case Said::Kind::Found: return "found " + said.text;
    case Said::Kind::NotInFull: return "not judged in full (" + said.text + ")";
  }
  return "";
}

// The same limits as scan's own (EngineLimits) for clamscan and clamd, and
// a file stopped short at one of them named so.
const std::vector<std::string> kClamscanLimits = {
    "--max-filesize=2047M",   "--max-scansize=8192M",        "--max-recursion=40",     "--max-files=100000",
    "--max-scantime=600000", "--pcre-max-filesize=2047M", "--alert-exceeds-max=yes"};
const std::string kClamdLimits =
    "MaxFileSize 2047M\nMaxScanSize 4095M\nMaxRecursion 40\nMaxFiles 100000\nMaxScanTime 600000\n"
    "PCREMaxFileSize 2047M\nAlertExceedsMax yes\n";

// clamscan's verdict on each file of `directory`, by name; an answer that
// is neither OK nor a find fails the test.
std::map<std::string, Said> clamscanVerdicts(const fs::path& directory, const fs::path& database,
                                             const fs::path& output) {
  std::vector<std::string> words{"clamscan", "--no-summary", "-r", "-d", database.string()};
  words.insert(words.end(), kClamscanLimits.begin(), kClamscanLimits.end());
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
      said = {};
    } else if (dash != std::string::npos && verdict.find(' ') == dash) {
      said = {Said::Kind::Found, verdict.substr(0, dash)};
    } else {
      said = {Said::Kind::NotInFull, verdict};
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

class DifferentialCorpus : public testing::ScanProgram {
 protected:
  // The report lines of scan over `targets` by `road` (each target a run
  // of its own where the road says so), in the verdict cache `cache`.
  std::map<std::string, std::vector<Said>> scanVerdicts(const Road& road, const std::vector<CorpusFile>& files,
                                                        const fs::path& database, const ClamdServer& server,
                                                        const fs::path& cache) {
    cacheHome_ = cache;
    std::vector<std::string> targets;
    if (road.eachFile) {
      for (const CorpusFile& file : files) targets.push_back(kDosCorpus + file.name);
    } else {
      targets.push_back(kDosCorpus.substr(0, kDosCorpus.size() - 1));
    }
    std::vector<std::string> switches{"/SUB", "/NOMEM", "/RPTALL", "/RPTERR", "/REPORT", "C:\\KORAXREP.DAT",
                                      "/DATABASE", database.string()};
    switches.insert(switches.end(), road.switches.begin(), road.switches.end());
    if (road.judging == Judging::ClamdOpenFiles) switches.insert(switches.end(), {"/SERVER", server.socket().string()});
    if (road.judging == Judging::ClamdStreams) switches.insert(switches.end(), {"/SERVER", server.tcp()});
    std::map<std::string, std::vector<Said>> verdicts;
    for (int pass = 0; pass < (road.fromCache ? 2 : 1); ++pass) {
      verdicts.clear();
      for (const std::string& target : targets) {
        std::vector<std::string> words{target};
        words.insert(words.end(), switches.begin(), switches.end());
        const testing::Result result = this->run(words);
        EXPECT_TRUE(result.status >= 0 && result.status <= 2) << target << ": " << result.errors;
        readReport(report(), kDosCorpus, verdicts);
      }
    }
    return verdicts;
  }

  const std::string kDosCorpus = "C:\\CORPUS\\";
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
  } catch (const std::exception& failure) {
    FAIL() << "the corpus: " << failure.what();
  }

  const std::map<std::string, Said> oracle = clamscanVerdicts(corpus_directory, database, root_.path() / "clamscan");
  // A corpus clamscan does not judge as it was made would compare nothing.
  for (const CorpusFile& file : corpus.files) {
    const auto verdict = oracle.find(file.name);
    EXPECT_TRUE(verdict != oracle.end() &&
                (verdict->second.kind == Said::Kind::Found) == file.planted)
        << file.name << ": clamscan " << (verdict == oracle.end() ? "said nothing" : shown(verdict->second));
  }

  ClamdServer server(root_.path() / "clamd", database, withMegabytes(corpus.streamLimit), kClamdLimits);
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
    for (const CorpusFile& file : corpus.files) {
      const auto said = verdicts.find(file.name);
      const auto expected = oracle.find(file.name);
      if (expected == oracle.end()) continue;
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
