// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan program at the engine's limits and on the containers the
// engine unpacks: what it could not check in full is said so, counted,
// never called clean and never acted on.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "platform/dos/cp437.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::ScanProgram;
using testing::storedZip;
using testing::writeFile;

// A file of `size` bytes that begins with `start`, the rest a hole.
void writeSparse(const fs::path& path, const std::string& start, std::uintmax_t size) {
  writeFile(path, start);
  fs::resize_file(path, size);
}

std::string nestedZip(int depth) {
  std::string contents = eicar();
  for (int level = 0; level < depth; ++level) contents = storedZip("ebene.zip", contents);
  return contents;
}

class EngineLimits : public ScanProgram {
 protected:
  // scan started from a directory with the settings file `settings`.
  fs::path installWithSettings(const std::string& settings) {
    const fs::path program = drive() / "SCANNER" / "scan";
    fs::create_directories(program.parent_path());
    if (!fs::exists(program)) fs::create_symlink(SCAN_PROGRAM, program);
    writeFile(program.parent_path() / "SCAN.INI", settings);
    return program;
  }
};

TEST_F(EngineLimits, WhatTheEngineStoppedShortOnIsNotCheckedInFull) {
  struct LimitCase {
    std::string name;
    std::string settings;  // SCAN.INI
    std::string line;      // the file's line in the report
    int status;
  };
  const std::string short_of = ": nicht vollst\x84ndig gepr\x81" "ft (Grenze: ";
  const std::vector<LimitCase> cases = {
      {"a large program is read to its end", "", "C:\\TREE\\GROSS.EXE: KORAX.Test.EICAR.UNOFFICIAL - gel\x94scht", 1},
      {"zip files 20 deep are unpacked", "",
       "C:\\TREE\\TIEF.ZIP > ebene.zip > ebene.zip > ... > ebene.zip > ebene.zip > ebene.zip: "
       "KORAX.Test.EICAR.UNOFFICIAL - gel\x94scht (ganze Datei)",
       1},
      {"a file larger than the engine takes", "",
       "C:\\TREE\\RIESIG.EXE" + short_of + "Datei gr\x94\xe1" "er als 2.048 MB, maxfilesize)", 2},
      {"a smaller limit for file sizes", "maxfilesize=50\r\n",
       "C:\\TREE\\GROSS.EXE" + short_of + "Datei gr\x94\xe1" "er als 50 MB, maxfilesize)", 2},
      {"a smaller limit for nesting", "maxrecursion=5\r\n",
       "C:\\TREE\\TIEF.ZIP" + short_of + "mehr als 5 Ebenen verschachtelt, maxrecursion)", 2},
  };
  for (const LimitCase& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(tree());
    writeSparse(tree() / "GROSS.EXE", eicar(), std::uintmax_t{101} << 20);
    writeSparse(tree() / "RIESIG.EXE", eicar(), std::uintmax_t{10} << 30);
    writeFile(tree() / "TIEF.ZIP", nestedZip(20));
    const fs::path program = installWithSettings(test.settings);
    // One file a run, so that the status is that file's.
    const std::string file = test.line.substr(0, std::min(test.line.find(':', 3), test.line.find(" > ")));
    const Result result =
        finish(start({file, "/NOMEM", "/DEL", "/REPORT", "C:\\KORAXREP.DAT"}, true, program));
    EXPECT_EQ(result.status, test.status) << result.output << result.errors;
    const std::string text = report();
    EXPECT_TRUE(has(text, test.line + "\r\n")) << text;
    EXPECT_TRUE(has(result.output, cp437::toUtf8(test.line))) << result.output;
    if (test.status == 2) {
      EXPECT_TRUE(has(text, "  Nicht vollst\x84ndig gepr\x81" "ft: 1\r\n")) << text;
      EXPECT_TRUE(has(text, "  Gepr\x81" "fte Dateien:         0 (0,0 MB)\r\n")) << text;
      EXPECT_FALSE(has(text, "Keine Viren")) << text;
      EXPECT_TRUE(fs::exists(tree() / file.substr(8))) << "/DEL leaves what was not judged in full";
    } else {
      EXPECT_FALSE(fs::exists(tree() / file.substr(8)));
    }
  }
}

TEST_F(EngineLimits, SettingsForTheLimitsAreChecked) {
  writeFile(tree() / "EICAR.COM", eicar());
  for (const std::string line : {"maxfilesize=0", "maxfilesize=2049", "maxrecursion=zehn", "maxscantime="}) {
    SCOPED_TRACE(line);
    const Result result = finish(start({"C:\\TREE", "/NOMEM"}, true, installWithSettings(line + "\r\n")));
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(has(result.errors, "scan: SCAN.INI, Zeile 1: " + line.substr(0, line.find('=')) + " braucht eine Zahl"))
        << result.errors;
  }
}

// Debian's test samples of ClamAV: one small program, packed, archived,
// mailed and embedded in every way the engine can take apart.  Each must
// be found with /ALL and without, as clamscan finds it with the same
// database: a signature of the program's code.
TEST_F(EngineLimits, EveryContainerOfTheTestSamplesIsOpened) {
  const fs::path samples = "/usr/share/clamav-testfiles";
  if (!fs::exists(samples / "clam.exe")) GTEST_SKIP() << "package clamav-testfiles is missing";
  const std::string program = readFile(samples / "clam.exe");
  std::string signature = "ClamAV-Test-File.Code:0:*:";
  for (const unsigned char byte : program.substr(0x40, 48)) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    signature += hex;
  }
  const fs::path database = root_.path() / "database";
  writeFile(database / "samples.ndb", signature + "\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(samples)) {
    names.push_back(entry.path().filename().string());
    fs::copy_file(entry.path(), tree() / names.back());
  }

  // The paths are the test's own, without blanks or quotes.
  const std::string command = "clamscan --no-summary -d " + database.string() + " " + tree().string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> found_by_clamscan;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    if (const std::string text = line; text.ends_with(" FOUND\n"))
      found_by_clamscan.insert(fs::path(text.substr(0, text.find(": "))).filename().string());
  ::pclose(pipe);

  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "/ALL" : "without /ALL");
    std::vector<std::string> words{"C:\\TREE", "/NOMEM", "/DATABASE", database.string(), "/REPORT", "C:\\KORAXREP.DAT"};
    if (all) words.push_back("/ALL");
    const Result result = run(words);
    EXPECT_EQ(result.status, 1) << result.errors;
    const std::string text = report();
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      // The sample itself, or a member of it, holds the find.
      std::size_t at = text.find("C:\\TREE\\" + name + ": ");
      if (at == std::string::npos) at = text.find("C:\\TREE\\" + name + " > ");
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_TRUE(text.substr(at, text.find("\r\n", at) - at + 2)
                      .ends_with(": ClamAV-Test-File.Code.UNOFFICIAL - nicht ver\x84ndert\r\n"))
          << text;
      EXPECT_TRUE(found_by_clamscan.contains(name)) << "clamscan does not find it with the same database";
    }
  }
}

}  // namespace
}  // namespace korax::scanner
