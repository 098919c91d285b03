// The real scan program on trees built here, in a prefix of the test's own:
// its finds, its report, its exit status, and what /DEL and /MOVE do.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scanner/database.h"
#include "tests/scanner/test_files.h"

extern char** environ;

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// A zip archive that stores one file as it is (no compression).
std::string storedZip(const std::string& name, const std::string& contents) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : contents) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  crc ^= 0xFFFFFFFFu;
  const auto little = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const auto size = static_cast<std::uint32_t>(contents.size());
  const auto name_size = static_cast<std::uint32_t>(name.size());
  std::string zip;
  little(zip, 0x04034b50, 4);
  little(zip, 10, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2);
  little(zip, crc, 4), little(zip, size, 4), little(zip, size, 4), little(zip, name_size, 2), little(zip, 0, 2);
  zip += name + contents;
  const auto directory_at = static_cast<std::uint32_t>(zip.size());
  little(zip, 0x02014b50, 4);
  little(zip, 20, 2), little(zip, 10, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2);
  little(zip, crc, 4), little(zip, size, 4), little(zip, size, 4), little(zip, name_size, 2);
  little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 4), little(zip, 0, 4);
  zip += name;
  const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory_at;
  little(zip, 0x06054b50, 4);
  little(zip, 0, 2), little(zip, 0, 2), little(zip, 1, 2), little(zip, 1, 2);
  little(zip, directory_size, 4), little(zip, directory_at, 4), little(zip, 0, 2);
  return zip;
}

struct Result {
  int status = -1;
  std::string output;
  std::string errors;
};

class ScanProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive() / "TREE");
    fs::create_directories(root_.path() / "prefix" / "dosdevices");
    fs::create_directory_symlink("../drive_c", root_.path() / "prefix" / "dosdevices" / "c:");
  }

  fs::path drive() const { return root_.path() / "prefix" / "drive_c"; }
  fs::path tree() const { return drive() / "TREE"; }
  std::string report() const { return readFile(drive() / "KORAXREP.DAT"); }

  // Clean files, EICAR plain, in a zip, in a subdirectory and under a name
  // with blanks, and a symbolic link that loops.
  void buildTree() {
    writeFile(tree() / "NOTIZ.TXT", "nur Text\r\n");
    writeFile(tree() / "TOOL.COM", "\xb4\x4c\xcd\x21");  // a tiny, harmless DOS program
    writeFile(tree() / "EICAR.COM", eicar());
    writeFile(tree() / "PAKET.ZIP", storedZip("eicar.com", eicar()));
    writeFile(tree() / "SUB" / "TIEF" / "VIRUS.COM", eicar() + "\r\n");
    writeFile(tree() / "SUB" / "SAUBER.EXE", "MZ harmlos");
    writeFile(tree() / "MIT LEER" / "DATEI MIT LEER.COM", eicar());
    fs::create_directory_symlink("..", tree() / "SUB" / "SCHLEIFE");
    writeFile(tree() / "TEXT.TXT", eicar());  // infected, but no program by content or name
  }

  // Every clean file of the tree and its contents.
  std::map<fs::path, std::string> cleanFiles() const {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree()))
      if (entry.is_regular_file() && readFile(entry.path()).find("EICAR") == std::string::npos)
        files[entry.path()] = readFile(entry.path());
    return files;
  }

  // Runs scan with the project's test database, unless the words name one,
  // so that a database the machine may have changes nothing here.
  Result run(const std::vector<std::string>& words, bool own_database = true) {
    std::vector<std::string> arguments{"scan"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    if (own_database && std::find(words.begin(), words.end(), "/DATABASE") == words.end())
      arguments.insert(arguments.end(), {"/DATABASE", SCAN_TEST_DATABASE});
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"KORAX_PREFIX=" + (root_.path() / "prefix").string(), "LANG=C.UTF-8",
                                          "TMPDIR=" + root_.path().string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (!text.starts_with("KORAX_PREFIX=") && !text.starts_with("CMDLINE=") && !text.starts_with("TMPDIR="))
        environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const fs::path output = root_.path() / "stdout";
    const fs::path errors = root_.path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, drive().c_str());
    pid_t child = 0;
    Result result;
    if (posix_spawn(&child, SCAN_PROGRAM, &actions, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.output = readFile(output);
    result.errors = readFile(errors);
    return result;
  }

  TemporaryDirectory root_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ScanProgram, FindsTheTestVirusWhereverItIs) {
  buildTree();
  const auto clean_before = cleanFiles();
  const Result result = run({"C:\\TREE", "/SUB", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  const std::string text = report();
  for (const char* find : {"C:\\TREE\\EICAR.COM: KORAX.Test.EICAR", "C:\\TREE\\PAKET.ZIP: KORAX.Test.EICAR",
                           "C:\\TREE\\SUB\\TIEF\\VIRUS.COM: KORAX.Test.EICAR",
                           "C:\\TREE\\MIT LEER\\DATEI MIT LEER.COM: KORAX.Test.EICAR"}) {
    EXPECT_TRUE(has(text, std::string(find) + ".UNOFFICIAL - nicht ver\x84ndert\r\n")) << find << "\n" << text;
    EXPECT_TRUE(has(result.output, find)) << find;
  }
  EXPECT_FALSE(has(text, "TEXT.TXT")) << "not a program, and /ALL was not given";
  EXPECT_FALSE(has(text, "NOTIZ.TXT"));
  EXPECT_TRUE(has(text, "Befehl: scan C:\\TREE /SUB /NOMEM /REPORT C:\\KORAXREP.DAT /DATABASE"));
  EXPECT_TRUE(has(text, "  Infizierte Dateien:       4\r\n")) << text;
  EXPECT_TRUE(has(text, "Nur die Testdatenbank von KORAX")) << text;
  EXPECT_TRUE(has(text, "apt install clamav-freshclam"));
  EXPECT_TRUE(has(text, "4 infizierte Dateien gefunden!\r\n"));
  EXPECT_EQ(cleanFiles(), clean_before);
}

TEST_F(ScanProgram, WithoutASystemDatabaseItsOwnTestDatabaseIsUsedAndSaidSo) {
  if (holdsSignatures(systemDatabaseDirectory())) GTEST_SKIP() << "the system has a database of its own";
  writeFile(tree() / "EICAR.COM", eicar());
  const Result result = run({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"}, false);
  EXPECT_EQ(result.status, 1);
  const std::string text = report();
  EXPECT_TRUE(has(text, "Befehl: scan C:\\TREE /NOMEM /REPORT C:\\KORAXREP.DAT\r\n")) << text;
  EXPECT_TRUE(has(text, " Signaturen, Stand ")) << text;
  EXPECT_TRUE(has(text, "Nur die Testdatenbank von KORAX")) << text;
  EXPECT_TRUE(has(result.output, "Nur die Testdatenbank von KORAX"));
  EXPECT_TRUE(has(text, "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR")) << text;
}

TEST_F(ScanProgram, TargetsAndSwitchesDecideWhatIsScanned) {
  buildTree();
  struct ScopeCase {
    std::string name;
    std::vector<std::string> words;
    int status;
    std::vector<std::string> found;
    std::vector<std::string> notFound;
  };
  const std::vector<ScopeCase> cases = {
      {"without /SUB only the directory itself",
       {"C:\\TREE", "/NOMEM"},
       1,
       {"C:\\TREE\\EICAR.COM", "C:\\TREE\\PAKET.ZIP"},
       {"VIRUS.COM", "DATEI MIT LEER"}},
      {"/ALL takes every file", {"c:\\tree\\text.txt", "/ALL", "/NOMEM"}, 1, {"C:\\TREE\\TEXT.TXT"}, {}},
      {"a file named with blanks", {"C:\\TREE\\MIT LEER\\DATEI MIT LEER.COM", "/NOMEM"}, 1, {"DATEI MIT LEER.COM"}, {}},
      {"/NOCOMP leaves the archive packed", {"C:\\TREE\\PAKET.ZIP", "/NOMEM", "/NOCOMP"}, 0, {}, {"PAKET.ZIP:"}},
      {"a drive alone is all of it", {"c:", "/NOMEM"}, 1, {"C:\\TREE\\SUB\\TIEF\\VIRUS.COM"}, {}},
      {"the root of a drive obeys /SUB", {"C:\\", "/NOMEM"}, 0, {"Keine Viren gefunden."}, {"VIRUS"}},
      {"a relative path from the current directory", {"TREE\\SUB", "/SUB", "/NOMEM"}, 1, {"C:\\TREE\\SUB\\TIEF"}, {}},
      {"clean directory", {"C:\\TREE\\SUB", "/NOMEM"}, 0, {"Keine Viren gefunden."}, {"VIRUS"}},
      {"a target that is not there", {"C:\\FEHLT", "/NOMEM"}, 2, {"C:\\FEHLT: nicht gefunden"}, {}},
      {"excluded files and directories",
       {"C:\\TREE", "/SUB", "/NOMEM", "/EXCLUDE", "C:\\AUS.TXT"},
       1,
       {"C:\\TREE\\PAKET.ZIP", "DATEI MIT LEER.COM"},
       {"C:\\TREE\\EICAR.COM", "VIRUS.COM"}},
      {"all local drives", {"/ADL", "/NOMEM"}, 1, {"C:\\TREE\\SUB\\TIEF\\VIRUS.COM"}, {}},
      {"no network drive", {"/ADN", "/NOMEM"}, 2, {"Kein Netzlaufwerk bereit."}, {"VIRUS"}},
  };
  writeFile(drive() / "AUS.TXT", "C:\\TREE\\SUB\r\nc:\\tree\\eicar.com\r\nC:\\FEHLT\r\n");
  for (const ScopeCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> words = test.words;
    words.insert(words.end(), {"/REPORT", "C:\\KORAXREP.DAT"});
    const Result result = run(words);
    EXPECT_EQ(result.status, test.status) << result.output << result.errors;
    const std::string text = report();
    for (const std::string& part : test.found) EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    for (const std::string& part : test.notFound) EXPECT_FALSE(has(text, part)) << part << "\n" << text;
  }
}

TEST_F(ScanProgram, DeleteRemovesOnlyInfectedFiles) {
  buildTree();
  const auto clean_before = cleanFiles();
  const Result result = run({"C:\\TREE", "/SUB", "/NOMEM", "/DEL", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_FALSE(fs::exists(tree() / "EICAR.COM"));
  EXPECT_FALSE(fs::exists(tree() / "SUB" / "TIEF" / "VIRUS.COM"));
  EXPECT_TRUE(fs::exists(tree() / "TEXT.TXT")) << "not scanned, so not deleted";
  EXPECT_EQ(cleanFiles(), clean_before);
  EXPECT_TRUE(has(report(), "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - gel\x94scht\r\n")) << report();
  EXPECT_TRUE(has(report(), "  Gel\x94scht:                 4\r\n")) << report();
}

TEST_F(ScanProgram, MoveTakesInfectedFilesAsideWithoutOverwriting) {
  buildTree();
  writeFile(tree() / "SUB" / "EICAR.COM", eicar());  // the same name as another find
  fs::create_directories(drive() / "QUARANT");
  writeFile(drive() / "QUARANT" / "PAKET.ZIP", "schon da");
  const auto clean_before = cleanFiles();
  const Result result =
      run({"C:\\TREE", "/SUB", "/NOMEM", "/CLEAN", "/MOVE", "C:\\QUARANT", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_EQ(cleanFiles(), clean_before);
  EXPECT_EQ(readFile(drive() / "QUARANT" / "PAKET.ZIP"), "schon da");
  EXPECT_EQ(readFile(drive() / "QUARANT" / "PAKET.ZIP.001"), storedZip("eicar.com", eicar()));
  EXPECT_EQ(readFile(drive() / "QUARANT" / "EICAR.COM"), eicar());
  EXPECT_EQ(readFile(drive() / "QUARANT" / "EICAR.COM.001"), eicar());
  EXPECT_FALSE(fs::exists(tree() / "EICAR.COM"));
  const std::string text = report();
  EXPECT_TRUE(has(text, "C:\\TREE\\PAKET.ZIP: KORAX.Test.EICAR.UNOFFICIAL - nicht s\x84uberbar, bewegt nach "
                        "C:\\QUARANT\\PAKET.ZIP.001\r\n"))
      << text;
  EXPECT_TRUE(has(text, "  Bewegt:                   5\r\n")) << text;
}

TEST_F(ScanProgram, WhatWasMovedIsNotFoundAgain) {
  buildTree();
  const Result result = run({"C:\\TREE", "/SUB", "/NOMEM", "/MOVE", "C:\\TREE\\ZZ", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_TRUE(fs::exists(tree() / "ZZ" / "EICAR.COM")) << "made by the move";
  EXPECT_FALSE(fs::exists(tree() / "ZZ" / "EICAR.COM.001"));
  EXPECT_TRUE(has(report(), "  Infizierte Dateien:       4\r\n")) << report();
}

TEST_F(ScanProgram, ATargetReachedThroughALinkIsActedOnWhereItIs) {
  writeFile(tree() / "REAL" / "EICAR.COM", eicar());
  fs::create_symlink("REAL/EICAR.COM", tree() / "LINK.COM");
  const Result result = run({"C:\\TREE\\LINK.COM", "/NOMEM", "/DEL", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_FALSE(fs::exists(tree() / "REAL" / "EICAR.COM"));
  EXPECT_TRUE(has(report(), "C:\\TREE\\REAL\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - gel\x94scht")) << report();
}

TEST_F(ScanProgram, CleanAloneLeavesTheFiles) {
  buildTree();
  const Result result = run({"C:\\TREE\\EICAR.COM", "/NOMEM", "/CLEAN", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(fs::exists(tree() / "EICAR.COM"));
  EXPECT_TRUE(has(report(), "nicht s\x84uberbar (diese Engine repariert nicht), nicht ver\x84ndert")) << report();
}

TEST_F(ScanProgram, UnreadableFileIsCountedAndReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  buildTree();
  writeFile(tree() / "GEHEIM.COM", "MZ");
  fs::permissions(tree() / "GEHEIM.COM", fs::perms::none);
  const Result result = run({"C:\\TREE", "/NOMEM", "/RPTERR", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(has(report(), "C:\\TREE\\GEHEIM.COM: nicht lesbar (Zugriff verweigert)\r\n")) << report();
  EXPECT_TRUE(has(report(), "  Nicht lesbar:             1\r\n")) << report();
}

TEST_F(ScanProgram, ReportAllAndAppend) {
  writeFile(tree() / "TOOL.COM", "\xb4\x4c\xcd\x21");
  writeFile(tree() / "NOTIZ.TXT", "Text");
  EXPECT_EQ(run({"C:\\TREE", "/NOMEM", "/RPTALL", "/REPORT", "C:\\KORAXREP.DAT"}).status, 0);
  EXPECT_TRUE(has(report(), "C:\\TREE\\TOOL.COM: ok\r\n")) << report();
  EXPECT_TRUE(has(report(), "C:\\TREE\\NOTIZ.TXT: \x81""bergangen (kein Programm)\r\n")) << report();
  EXPECT_EQ(run({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/APPEND"}).status, 0);
  const std::string text = report();
  EXPECT_NE(text.find("KORAX scan - Bericht"), text.rfind("KORAX scan - Bericht")) << text;
  EXPECT_EQ(run({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"}).status, 0);
  EXPECT_EQ(report().find("KORAX scan - Bericht"), report().rfind("KORAX scan - Bericht")) << "replaced, not added to";
}

TEST_F(ScanProgram, CommandLineErrorsScanNothingAndWriteNoReport) {
  writeFile(tree() / "EICAR.COM", eicar());
  struct ErrorCase {
    std::vector<std::string> words;
    std::string message;
  };
  for (const ErrorCase& test : {ErrorCase{{"C:\\TREE", "/FAST", "/REPORT", "C:\\KORAXREP.DAT"}, "Unbekannter Schalter /FAST"},
                                ErrorCase{{"C:\\TREE", "/DEL", "/REPORT"}, "/REPORT braucht eine Datei"}}) {
    SCOPED_TRACE(test.message);
    const Result result = run(test.words);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(has(result.errors, test.message)) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << "one line";
    EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
    EXPECT_TRUE(fs::exists(tree() / "EICAR.COM"));
  }
}

TEST_F(ScanProgram, DatabaseThatCannotBeLoadedIsAnError) {
  writeFile(tree() / "EICAR.COM", eicar());
  writeFile(root_.path() / "kaputt" / "broken.ndb", "kein:gueltiger:eintrag\n");
  for (const std::string& database : {(root_.path() / "fehlt").string(), (root_.path() / "kaputt").string()}) {
    SCOPED_TRACE(database);
    const Result result = run({"C:\\TREE", "/NOMEM", "/DATABASE", database, "/REPORT", "C:\\KORAXREP.DAT"});
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_TRUE(has(report(), "Fehler: Datenbank")) << report();
    EXPECT_FALSE(has(report(), "KORAX.Test"));
  }
}

TEST_F(ScanProgram, HelpIsGerman) {
  const Result result = run({"/?"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(has(result.output, "Unterverzeichnisse"));
  EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
}

}  // namespace
}  // namespace korax::scanner
