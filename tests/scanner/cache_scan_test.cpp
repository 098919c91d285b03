// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan with its verdict cache: what a second scan takes from the
// cache, and everything that must make it judge a file again.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include "scanner/walk/walk.h"
#include "tests/scanner/clamd_server.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::writeFile;

class CacheScan : public testing::ScanProgram {
 protected:
  // The files of one case, in a directory of its own: clean programs, one
  // clean file as long as the test virus, the test virus in a program and
  // in a text file (which only /ALL judges).
  fs::path buildCase(const std::string& name) {
    const fs::path directory = drive() / name;
    writeFile(directory / "TOOL.COM", "\xb4\x4c\xcd\x21");
    writeFile(directory / "SAUBER.EXE", "MZ harmlos");
    writeFile(directory / "PLATZ.COM", std::string(eicar().size(), 'x'));
    writeFile(directory / "EICAR.COM", eicar());
    writeFile(directory / "TEXT.TXT", eicar());
    return directory;
  }

  // A state that changed within the second or two before a run is not kept
  // (it might change again within the same tick of the file system's clock).
  static void letFilesAge() {
    const std::time_t written = std::time(nullptr);
    while (std::time(nullptr) < written + 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }


  struct TwoScans {
    Result first;
    std::string firstReport;
    Result second;  // its report is report()
  };
  // Scans `target` twice with the test database, the second time with
  // what the first kept in the cache.
  TwoScans scanTwice(const std::string& target, const std::vector<std::string>& switches) {
    letFilesAge();
    fs::create_directories(database());
    fs::copy(SCAN_TEST_DATABASE, database());
    std::vector<std::string> words = {target, "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/DATABASE", database().string()};
    words.insert(words.end(), switches.begin(), switches.end());
    TwoScans scans;
    scans.first = run(words);
    scans.firstReport = report();
    scans.second = run(words);
    return scans;
  }

 public:
  fs::path database() const { return root_.path() / "database"; }
  fs::path cacheFile() const { return cacheHome() / "korax" / "verdict-store"; }
};

// The same size and modification time, only the change time tells.
void rewriteInPlace(const fs::path& file, const std::string& contents) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  writeFile(file, contents);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) hex += std::string{digits[byte >> 4], digits[byte & 15]};
  return hex;
}

TEST_F(CacheScan, ASecondScanTakesOnlyWhatIsUnchangedAndStillJudgedTheSameFromTheCache) {
  struct Case {
    std::string name;
    std::vector<std::string> first;   // switches of the first scan
    std::function<void(CacheScan&, const fs::path&)> change;
    std::vector<std::string> second;  // and of the second
    std::string fromCache;            // the summary's count, or none
    std::vector<std::string> finds;   // of the second scan
    std::string databaseFile = {};    // /DATABASE names this file of it, not the directory
  };
  const auto nothing = [](CacheScan&, const fs::path&) {};
  const std::vector<Case> cases = {
      {"GLEICH", {}, nothing, {}, "3", {"EICAR.COM"}},
      {"INPLACE", {},
       [](CacheScan&, const fs::path& directory) { rewriteInPlace(directory / "PLATZ.COM", eicar()); }, {}, "2",
       {"EICAR.COM", "PLATZ.COM"}},
      {"NEUSIG", {},
       [](CacheScan& test, const fs::path&) {
         writeFile(test.database() / "neu.ndb", "KORAX.Test.Neu:0:*:" + hexOf("harmlos") + "\n");
       },
       {}, "", {"EICAR.COM", "SAUBER.EXE"}},
      {"ALLE", {}, nothing, {"/ALL"}, "3", {"EICAR.COM", "TEXT.TXT"}},
      {"KAPUTT", {},
       [](CacheScan& test, const fs::path&) {
         const std::string kept = readFile(test.cacheFile());
         ASSERT_FALSE(kept.empty());
         writeFile(test.cacheFile(), kept.substr(0, kept.size() / 2));
       },
       {}, "", {"EICAR.COM"}},
      {"OHNE", {}, nothing, {"/NOCACHE"}, "", {"EICAR.COM"}},
      {"OHNEZUERST", {"/NOCACHE"}, nothing, {}, "", {"EICAR.COM"}},
      {"NOCOMP", {}, nothing, {"/NOCOMP"}, "", {"EICAR.COM"}},
      // A new name for a file changes its change time; its contents are
      // still known.
      {"LINK", {},
       [](CacheScan&, const fs::path& directory) { fs::create_hard_link(directory / "TOOL.COM", directory / "ZWEI.COM"); },
       {}, "4", {"EICAR.COM"}},
      {"DBDATEI", {},
       [](CacheScan& test, const fs::path&) {
         writeFile(test.database() / "korax-test.ndb", readFile(test.database() / "korax-test.ndb") +
                                                           "KORAX.Test.Neu:0:*:" + hexOf("harmlos") + "\n");
       },
       {}, "", {"EICAR.COM", "SAUBER.EXE"}, "korax-test.ndb"},
  };
  for (const Case& test : cases) buildCase(test.name);
  letFilesAge();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    cacheHome_ = root_.path() / ("cache-" + test.name);
    fs::remove_all(database());
    fs::create_directories(database());
    fs::copy(SCAN_TEST_DATABASE, database());
    const std::string target = "C:\\" + test.name;
    std::vector<std::string> words = {target, "/NOMEM", "/RPTALL", "/REPORT", "C:\\KORAXREP.DAT", "/DATABASE",
                                      (database() / test.databaseFile).string()};
    std::vector<std::string> first = words;
    first.insert(first.end(), test.first.begin(), test.first.end());
    const Result before = run(first);
    EXPECT_EQ(before.status, 1) << before.output << before.errors;
    EXPECT_FALSE(has(before.output, "aus dem Cache")) << before.output;
    // A scan without the cache leaves no trace of one.
    EXPECT_EQ(fs::exists(cacheHome()), test.first.empty()) << before.output;
    const fs::file_time_type written = fs::exists(cacheFile()) ? fs::last_write_time(cacheFile()) : fs::file_time_type{};
    const std::string kept = readFile(cacheFile());

    test.change(*this, drive() / test.name);
    words.insert(words.end(), test.second.begin(), test.second.end());
    const Result after = run(words);
    EXPECT_EQ(after.status, 1) << after.output << after.errors;
    EXPECT_EQ(has(after.output, "Davon aus dem Cache:"), !test.fromCache.empty()) << after.output;
    if (!test.fromCache.empty()) {
      EXPECT_TRUE(has(after.output, "  Davon aus dem Cache:      " + test.fromCache + "\n")) << after.output;
    }
    // Each file's line says which verdicts are older than the run.
    std::size_t earlier = 0;
    for (std::size_t at = 0; (at = report().find(": ok (fr\x81her gepr\x81""ft)\r\n", at)) != std::string::npos; ++at)
      ++earlier;
    EXPECT_EQ(std::to_string(earlier), test.fromCache.empty() ? "0" : test.fromCache) << report();
    for (const std::string& find : test.finds)
      EXPECT_TRUE(has(after.output, target + "\\" + find + ": KORAX.Test.")) << find << "\n" << after.output;
    EXPECT_TRUE(has(after.output, test.finds.size() == 1 ? "Eine infizierte Datei gefunden!"
                                                         : std::to_string(test.finds.size()) + " infizierte Dateien"))
        << after.output;
    if (test.second == std::vector<std::string>{"/NOCACHE"}) {
      EXPECT_EQ(readFile(cacheFile()), kept);
      EXPECT_EQ(fs::last_write_time(cacheFile()), written);
      EXPECT_EQ(std::distance(fs::directory_iterator(cacheHome() / "korax"), fs::directory_iterator()), 3)
          << "the store, its lock table and the directory's lock, nothing new";
    }
    // A damaged cache is replaced whole by the run that met it.
    if (test.name == "KAPUTT") {
      EXPECT_EQ(readFile(cacheFile()).size(), kept.size());
    }
  }
}

// Without /ALL a file is judged for its contents or for its name: the
// verdict on a program known by its name alone holds for that name, not
// for another name of the same file.
TEST_F(CacheScan, AVerdictKeptForItsNameHoldsOnlyUnderSuchAName) {
  const fs::path directory = drive() / "NAMEN";
  writeFile(directory / "TOOL.COM", "\xb4\x4c\xcd\x21");
  fs::create_hard_link(directory / "TOOL.COM", directory / "TOOL.TXT");
  writeFile(directory / "SAUBER.EXE", "MZ harmlos");
  fs::create_hard_link(directory / "SAUBER.EXE", directory / "SAUBER.TXT");
  const auto [before, first_report, after] = scanTwice("C:\\NAMEN", {"/RPTALL"});
  ASSERT_EQ(before.status, 0) << before.output << before.errors;
  ASSERT_TRUE(has(first_report, "C:\\NAMEN\\TOOL.TXT: \x81""bergangen (kein Programm)\r\n")) << first_report;
  EXPECT_EQ(after.status, 0) << after.output << after.errors;
  for (const char* line : {"C:\\NAMEN\\TOOL.COM: ok (fr\x81her gepr\x81""ft)\r\n",
                           "C:\\NAMEN\\TOOL.TXT: \x81""bergangen (kein Programm)\r\n",
                           "C:\\NAMEN\\SAUBER.EXE: ok (fr\x81her gepr\x81""ft)\r\n",
                           "C:\\NAMEN\\SAUBER.TXT: ok (fr\x81her gepr\x81""ft)\r\n"})
    EXPECT_TRUE(has(report(), line)) << line << "\n" << report();
}

// A file to judge ahead of more files known clean than the report holds
// open: the report waits for its line, so it is judged even though it
// stays the only one.
TEST_F(CacheScan, AFileToJudgeFarAheadOfTheRestOfAKnownTreeIsJudged) {
  const fs::path directory = drive() / "VIELE";
  writeFile(directory / "A" / "EICAR.COM", eicar());
  constexpr int kKnown = 70'000;
  for (int index = 0; index < kKnown; ++index)
    writeFile(directory / "B" / ("D" + std::to_string(index / 1000)) / (std::to_string(index) + ".COM"), "MZ");
  const auto [before, first_report, after] = scanTwice("C:\\VIELE", {"/SUB"});
  ASSERT_EQ(before.status, 1) << before.output << before.errors;
  EXPECT_EQ(after.status, 1) << after.output << after.errors;
  EXPECT_TRUE(has(after.output, "C:\\VIELE\\A\\EICAR.COM: KORAX.Test.")) << after.output;
  EXPECT_TRUE(has(after.output, "  Davon aus dem Cache:      70.000\n")) << after.output;
}

// A file kept mapped for writing, as a program that edits it in place has
// it: once a page of the map is written, the kernel sets no new times for
// writes to it (on tmpfs, which never writes pages back, for as long as it
// is mapped), so the file's state stays as it was while its contents
// change.
class WritableMap {
 public:
  explicit WritableMap(const fs::path& file) : descriptor_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    struct stat status {};
    EXPECT_EQ(::fstat(descriptor_, &status), 0) << file;
    size_ = static_cast<std::size_t>(status.st_size);
    void* map = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
    EXPECT_NE(map, MAP_FAILED) << file;
    bytes_ = map == MAP_FAILED ? nullptr : static_cast<char*>(map);
    // The first write through the map sets the times; the later ones not.
    if (bytes_ != nullptr) *static_cast<volatile char*>(bytes_) = bytes_[0];
  }
  ~WritableMap() {
    if (bytes_ != nullptr) ::munmap(bytes_, size_);
    ::close(descriptor_);
  }
  WritableMap(const WritableMap&) = delete;
  WritableMap& operator=(const WritableMap&) = delete;

  // Puts `contents` in place of what is at `offset`, leaving the file's
  // state as it is.
  void write(std::size_t offset, const std::string& contents) {
    ASSERT_NE(bytes_, nullptr);
    ASSERT_LE(offset + contents.size(), size_);
    struct stat before {};
    ASSERT_EQ(::fstat(descriptor_, &before), 0);
    std::copy(contents.begin(), contents.end(), bytes_ + offset);
    struct stat after {};
    ASSERT_EQ(::fstat(descriptor_, &after), 0);
    ASSERT_EQ(identityOf(after), identityOf(before)) << "the state stays as it was";
  }

 private:
  int descriptor_;
  std::size_t size_ = 0;
  char* bytes_ = nullptr;
};

// The name, size and times a file or a database file was judged with can
// stay while what it holds changes: only /FAST takes them for the
// contents.
TEST_F(CacheScan, ContentsChangedBehindAnUnchangedStateAreJudgedAgainUnlessFast) {
  const std::string absent(16, 'y');  // a pattern no file holds, as long as one that PLATZ.COM does
  const std::string database_text = readFile(fs::path(SCAN_TEST_DATABASE) / "korax-test.ndb") +
                                    "KORAX.Test.Platz:0:*:" + hexOf(absent) + "\n";
  const struct {
    const char* name;
    bool database;                    // the database file changes, else PLATZ.COM
    std::vector<std::string> second;  // switches of the second scan
    std::vector<std::string> finds;
  } cases[] = {
      {"DATEI", false, {}, {"EICAR.COM", "PLATZ.COM"}},
      {"SCHNELL", false, {"/FAST"}, {"EICAR.COM"}},
      {"DATENBANK", true, {}, {"EICAR.COM", "PLATZ.COM"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // tmpfs: the kernel never writes the map's pages back, so its times
    // stay however long the scans take.
    const testing::TemporaryDirectory memory("/dev/shm");
    ASSERT_FALSE(memory.path().empty());
    const fs::path directory = memory.path() / "tree";
    const fs::path database_directory = memory.path() / "database";
    writeFile(directory / "TOOL.COM", "\xb4\x4c\xcd\x21");
    writeFile(directory / "PLATZ.COM", std::string(eicar().size(), 'x'));
    writeFile(directory / "EICAR.COM", eicar());
    writeFile(database_directory / "korax.ndb", database_text);
    fs::remove(root_.path() / "prefix" / "dosdevices" / "d:");
    fs::create_directory_symlink(directory, root_.path() / "prefix" / "dosdevices" / "d:");
    cacheHome_ = root_.path() / (std::string("cache-") + test.name);
    WritableMap map(test.database ? database_directory / "korax.ndb" : directory / "PLATZ.COM");
    letFilesAge();

    const std::vector<std::string> words = {"D:\\", "/NOMEM", "/RPTALL", "/REPORT", "C:\\KORAXREP.DAT", "/DATABASE",
                                            database_directory.string()};
    const Result before = run(words);
    ASSERT_EQ(before.status, 1) << before.output << before.errors;
    ASSERT_TRUE(has(report(), "D:\\PLATZ.COM: ok\r\n")) << report();
    if (test.database) map.write(database_text.rfind(hexOf(absent)), hexOf(std::string(absent.size(), 'x')));
    else map.write(0, eicar());
    std::vector<std::string> second = words;
    second.insert(second.end(), test.second.begin(), test.second.end());
    const Result after = run(second);

    EXPECT_EQ(after.status, 1) << after.output << after.errors;
    for (const std::string& find : test.finds)
      EXPECT_TRUE(has(after.output, "D:\\" + find + ": KORAX.Test.")) << find << "\n" << after.output;
    EXPECT_TRUE(has(after.output, test.finds.size() == 1 ? "Eine infizierte Datei gefunden!"
                                                         : std::to_string(test.finds.size()) + " infizierte Dateien"))
        << after.output;
    const bool fast = !test.second.empty();
    EXPECT_EQ(has(report(), "D:\\PLATZ.COM: ok (fr\x81her gepr\x81""ft)\r\n"), fast) << report();
    // The report's head says what /FAST trusts.
    EXPECT_EQ(has(report().substr(0, report().find("\r\nD:\\")), "/FAST: "), fast) << report();
  }
}

// An empty file holds nothing to find: a second scan of a tree the cache
// knows, an empty file in it, needs no engine, and the empty file counts
// as checked.  Only on a terminal does scan show the engine loading.
TEST_F(CacheScan, AnEmptyFileIsCheckedWithoutTheEngine) {
  const fs::path directory = drive() / "LEER";
  writeFile(directory / "TOOL.COM", "\xb4\x4c\xcd\x21");
  writeFile(directory / "LEER.COM", "");
  writeFile(directory / "LEER.TXT", "");
  const fs::path on_terminal = root_.path() / "auf-terminal";
  // scan with its output on a terminal of its own (script's), each word
  // quoted for the shell that script starts.
  writeFile(on_terminal, std::string("#!/bin/sh\n"
                                     "command=\"'") + SCAN_PROGRAM + "'\"\n"
                                     "for word do\n"
                                     "  command=\"$command '$(printf '%s' \"$word\" | sed \"s/'/'\\\\\\\\''/g\")'\"\n"
                                     "done\n"
                                     "exec script -qec \"$command\" /dev/null\n");
  fs::permissions(on_terminal, fs::perms::owner_all);
  letFilesAge();
  fs::create_directories(database());
  fs::copy(SCAN_TEST_DATABASE, database());
  const std::vector<std::string> words = {"C:\\LEER", "/NOMEM", "/RPTALL", "/REPORT", "C:\\KORAXREP.DAT", "/DATABASE",
                                          database().string()};
  const Result first = finish(start(words, true, on_terminal));
  ASSERT_EQ(first.status, 0) << first.output << first.errors;
  ASSERT_TRUE(has(first.output, "Signaturen werden geladen")) << first.output;
  const Result second = finish(start(words, true, on_terminal));
  EXPECT_EQ(second.status, 0) << second.output << second.errors;
  EXPECT_FALSE(has(second.output, "Signaturen werden geladen")) << second.output;
  EXPECT_TRUE(has(second.output, "  Davon aus dem Cache:      1\r\n")) << second.output;
  for (const char* line : {"C:\\LEER\\TOOL.COM: ok (fr\x81her gepr\x81""ft)\r\n", "C:\\LEER\\LEER.COM: ok\r\n",
                           "C:\\LEER\\LEER.TXT: \x81""bergangen (kein Programm)\r\n"})
    EXPECT_TRUE(has(report(), line)) << line << "\n" << report();
}

// The summary's files from the cache are some of the files checked: the
// running programs, checked and known as well, are counted apart.
TEST_F(CacheScan, TheFilesFromTheCacheAreOfTheFilesChecked) {
  fs::create_directories(drive() / "LEER");
  const std::vector<std::string> words = {"C:\\LEER", "/REPORT", "C:\\KORAXREP.DAT"};
  // What the machine runs meanwhile is no part of the test: a program that
  // ends or is replaced while it is read is said as such (status 2).
  ASSERT_NE(run(words).status, 1) << report();
  const Result second = run(words);
  EXPECT_NE(second.status, 1) << second.output << second.errors << report();
  EXPECT_TRUE(has(report(), "Laufende Programme:")) << report();
  EXPECT_FALSE(has(report(), "Davon aus dem Cache:")) << report();
}

// What a server has loaded its VERSION answer does not tell: only the
// system's clamd, whose database scan reads where its clamd.conf names it,
// has its verdicts kept.
TEST_F(CacheScan, OnlyTheSystemsClamdWhoseDatabaseScanReadsKeepsItsVerdicts) {
  const fs::path servers = root_.path() / "server";
  testing::ClamdServer server(servers, SCAN_TEST_DATABASE);
  ASSERT_TRUE(server.ready()) << server.log();
  const fs::path elsewhere = servers / "anderswo.conf";
  // clamd takes the first line of a name.
  writeFile(elsewhere, "DatabaseDirectory " + (servers / "fehlt").string() + "\n" + readFile(server.configuration()));
  const struct {
    const char* name;
    std::string settings;  // SCAN.INI
    std::vector<std::string> switches;
    bool cached;
  } cases[] = {
      {"SYSTEM", "clamdconf=" + server.configuration().string() + "\r\n", {}, true},
      {"UNLESBAR", "clamdconf=" + elsewhere.string() + "\r\n", {}, false},
      {"SCANINI", "server=" + server.socket().string() + "\r\n", {}, false},
      {"SCHALTER", "", {"/SERVER", server.socket().string()}, false},
  };
  const fs::path program = installWithSettings("");
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    writeFile(program.parent_path() / "SCAN.INI", test.settings);
    const fs::path directory = drive() / test.name;
    writeFile(directory / "TOOL.COM", "\xb4\x4c\xcd\x21");
    writeFile(directory / "EICAR.COM", eicar());
    cacheHome_ = root_.path() / (std::string("cache-") + test.name);
    std::vector<std::string> words = {std::string("C:\\") + test.name, "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), test.switches.begin(), test.switches.end());
    const Result first = finish(start(words, false, program));
    ASSERT_EQ(first.status, 1) << first.output << first.errors;
    ASSERT_TRUE(has(first.output, "clamd")) << first.output;
    const Result second = finish(start(words, false, program));
    EXPECT_EQ(second.status, 1) << second.output << second.errors;
    EXPECT_TRUE(has(second.output, "C:\\" + std::string(test.name) + "\\EICAR.COM: ")) << second.output;
    EXPECT_EQ(has(second.output, "  Davon aus dem Cache:      1\n"), test.cached) << second.output;
    EXPECT_EQ(fs::exists(cacheFile()), test.cached);
  }
}

}  // namespace
}  // namespace korax::scanner
