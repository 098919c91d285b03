// SPDX-License-Identifier: GPL-2.0-or-later
// The ready installation of a new prefix, and the installation's switch
// definition file read the way KORAX reads it.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/dos/dos_filesystem.h"
#include "platform/dos/text_files.h"
#include "scanner/command_line/switches.h"
#include "shared/ready_installation.h"
#include "tests/scanner/test_files.h"

namespace korax {
namespace {

namespace fs = std::filesystem;
using scanner::testing::readFile;
using scanner::testing::TemporaryDirectory;

// Sets up a ready installation in a temporary prefix, then checks what lies on its drive and how
// its switch file reads. The switch file is read through the DOS text-file layer: 29 fields are
// taken in order from file number 1 and put behind an empty first element, so that an index is the
// field's number. The switches found there are handed on to the scanner's own command line parser,
// which fails the test when the two sides no longer agree.
std::vector<std::string> switchFileFields(DosFileSystem& dos) {
  TextFiles files(dos);
  files.openInput(1, "C:\\KORAX\\KORAX3.PRG");
  std::vector<std::string> fields{""};  // fields count from 1
  for (int field = 1; field <= 29; ++field) fields.push_back(files.inputText(1));
  files.close(1);
  return fields;
}

TEST(ReadyInstallation, NewPrefixGetsSwitchFileScannerLinkAndSettings) {
  TemporaryDirectory root;
  const fs::path prefix = root.path() / "prefix";
  DosFileSystem dos(prefix);
  setUpReadyInstallation(dos, "/opt/korax/bin/scan");

  const fs::path drive_c = prefix / "drive_c";
  EXPECT_EQ(fs::read_symlink(drive_c / "SCANNER" / "scan"), "/opt/korax/bin/scan");
  EXPECT_EQ(readFile(drive_c / "KORAX" / "KORAX3.PRG"), std::string(bundledSwitchDefinitionFile()));
  const std::string settings = readFile(drive_c / "KORAX3.CFG");
  EXPECT_TRUE(settings.starts_with("C:\\SCANNER\r\nC:\\KORAX\r\n 0 \r\n-1 \r\n")) << settings;
  // Fifteen line ends in the whole file: four belong to the beginning compared above, so eleven
  // more lines are counted here without their contents being compared.
  EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 15);
  const std::uint16_t attributes = dos.attributes("C:\\KORAX3.CFG");
  if (attributes != 0) {  // zero where the file system keeps no extended attributes
    EXPECT_EQ(attributes, kAttributeHidden | kAttributeSystem);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(drive_c), fs::directory_iterator()), 3) << "nothing else";
}

TEST(ReadyInstallation, SwitchFileDescribesThisScanner) {
  TemporaryDirectory root;
  DosFileSystem dos(root.path() / "prefix");
  setUpReadyInstallation(dos, "/opt/korax/bin/scan");
  const std::vector<std::string> fields = switchFileFields(dos);

  EXPECT_EQ(fields[3], "Alle Dateien");
  EXPECT_EQ(fields[6], "Kein Speichertest");
  EXPECT_EQ(fields[9], "&EMS nicht benutzen");
  EXPECT_EQ(fields[12], "&Archive nicht entpacken");
  struct SwitchField {
    int field;
    const char* text;
  };
  // A switch stands behind its label in the four pairs checked above, 3 and 4 to 12 and 13, so a
  // field added or lost near the top shifts every later number.
  for (const SwitchField& expected : {SwitchField{4, "/ALL"}, SwitchField{7, "/NOMEM"}, SwitchField{10, "/NOEMS"},
                                      SwitchField{13, "/NOCOMP"}, SwitchField{16, "/BOOT"}, SwitchField{18, "/SUB"},
                                      SwitchField{20, "/ADL"}, SwitchField{22, "/ADN"}, SwitchField{25, "/CLEAN"},
                                      SwitchField{27, "/DEL"}, SwitchField{29, "/MOVE"}}) {
    SCOPED_TRACE(expected.field);
    EXPECT_EQ(fields[expected.field], expected.text);
    // The scanner takes each as KORAX puts it on a command line.
    std::vector<std::string> words{"c:", fields[expected.field]};
    // /MOVE is parsed with a directory as a third word; the other switches get nothing but the
    // drive before them.
    if (fields[expected.field] == "/MOVE") words.push_back("C:\\QUARANT");
    const auto parsed = scanner::parseCommandLine(words);
    EXPECT_TRUE(std::holds_alternative<scanner::ScanRequest>(parsed));
  }
}

TEST(ReadyInstallation, ScannerBesideTheTestsProgramIsNamedScan) {
  EXPECT_EQ(scannerBesideProgram().filename(), "scan");
}

}  // namespace
}  // namespace korax
