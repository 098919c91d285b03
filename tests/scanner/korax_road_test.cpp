// SPDX-License-Identifier: GPL-2.0-or-later
// The road from KORAX to scan and back, without the dialogs: a new prefix
// with its ready installation, the command lines the scan and clean
// dialogs build, run by KORAX's own command interpreter, and the report
// where the viewer looks for it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_filesystem.h"
#include "scanner/engine/database.h"
#include "shared/ready_installation.h"
#include "tests/scanner/test_files.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using scanner::testing::eicar;
using scanner::testing::readFile;
using scanner::testing::TemporaryDirectory;
using scanner::testing::writeFile;

class SilentConsole : public ChildConsole {
 public:
  void handOver() override {}
  void takeBack() override {}
  void printLine(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

class KoraxRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // KORAX's lines name no database: scan takes the system's, where there is one.
    if (scanner::holdsSignatures(scanner::systemDatabaseDirectory()))
      GTEST_SKIP() << "the system has a database of its own";
    dos_.emplace(prefix());
    // Drive Z: (the whole host) would make "all local drives" the machine.
    fs::remove(prefix() / "dosdevices" / "z:");
    setUpReadyInstallation(*dos_, SCAN_PROGRAM);
    // Nor the machine's clamd: the own engine with the test database.
    writeFile(drive() / "SCANNER" / "SCAN.INI", "engine=local\r\n");
    writeFile(drive() / "DEMO" / "EICAR.COM", eicar());
    writeFile(drive() / "DEMO" / "BRIEF.TXT", "sauber");
    writeFile(drive() / "DEMO" / "VIREN" / "TIEF.COM", eicar());
    fs::create_directories(drive() / "QUARANT");
  }

  fs::path prefix() const { return root_.path() / "prefix"; }
  fs::path drive() const { return prefix() / "drive_c"; }
  std::string report() const { return readFile(drive() / "KORAX" / "KORAXREP.DAT"); }

  int run(std::string_view command_line) {
    CommandInterpreter interpreter(*dos_, console_);
    const CommandInterpreter::Result result = interpreter.run(command_line);
    EXPECT_TRUE(result.started) << command_line;
    return result.exitStatus;
  }

  TemporaryDirectory root_;
  std::optional<DosFileSystem> dos_;
  SilentConsole console_;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(KoraxRoad, ScanDialogLines) {
  struct LineCase {
    std::string line;
    int status;
    std::vector<std::string> found;
  };
  const std::vector<LineCase> cases = {
      // The drive button: all of the drive.
      {"C:\\SCANNER\\scan c: /NOMEM /REPORT C:\\KORAX\\KORAXREP.DAT", 1,
       {"C:\\DEMO\\EICAR.COM: KORAX.Test.EICAR", "C:\\DEMO\\VIREN\\TIEF.COM: KORAX.Test.EICAR"}},
      // The directory button without "Mit Subdir".
      {"C:\\SCANNER\\scan C:\\DEMO /NOMEM /REPORT C:\\KORAX\\KORAXREP.DAT", 1, {"C:\\DEMO\\EICAR.COM: KORAX"}},
      // " St&art " on the preset path: two blanks after it.
      {"C:\\SCANNER\\scan C:\\DEMO\\VIREN  /SUB /NOMEM /ALL /REPORT C:\\KORAX\\KORAXREP.DAT", 1, {"TIEF.COM"}},
      // " &Alle LW " with neither kind of drive chosen: no target, said in the report.
      {"C:\\SCANNER\\scan  /NOMEM /REPORT C:\\KORAX\\KORAXREP.DAT", 2, {"Fehler: Kein Laufwerk"}},
      // All local drives.
      {"C:\\SCANNER\\scan  /ADL /NOMEM /REPORT C:\\KORAX\\KORAXREP.DAT", 1, {"C:\\DEMO\\VIREN\\TIEF.COM"}},
  };
  for (const LineCase& test : cases) {
    SCOPED_TRACE(test.line);
    fs::remove(drive() / "KORAX" / "KORAXREP.DAT");
    EXPECT_EQ(run(test.line), test.status);
    EXPECT_TRUE(has(report(), "Befehl: " + test.line + "\r\n")) << report();
    for (const std::string& part : test.found) EXPECT_TRUE(has(report(), part)) << part << "\n" << report();
  }
}

TEST_F(KoraxRoad, CleanDialogLines) {
  EXPECT_EQ(run("C:\\SCANNER\\SCAN C:\\DEMO /CLEAN /MOVE C:\\QUARANT /REPORT C:\\KORAX\\KORAXREP.DAT"), 1);
  EXPECT_EQ(readFile(drive() / "QUARANT" / "EICAR.COM"), eicar());
  EXPECT_FALSE(fs::exists(drive() / "DEMO" / "EICAR.COM"));
  EXPECT_TRUE(has(report(), "bewegt nach C:\\QUARANT\\EICAR.COM")) << report();

  EXPECT_EQ(run("C:\\SCANNER\\SCAN C:\\DEMO\\VIREN /DEL /REPORT C:\\KORAX\\KORAXREP.DAT"), 1);
  EXPECT_FALSE(fs::exists(drive() / "DEMO" / "VIREN" / "TIEF.COM"));
  EXPECT_EQ(readFile(drive() / "DEMO" / "BRIEF.TXT"), "sauber");

  EXPECT_EQ(run("C:\\SCANNER\\SCAN C:\\DEMO /DEL /REPORT C:\\KORAX\\KORAXREP.DAT"), 0);
  EXPECT_TRUE(has(report(), "Keine Viren gefunden.\r\n")) << report();
}

}  // namespace
}  // namespace korax
