// SPDX-License-Identifier: GPL-2.0-or-later
// The switch definition file KORAX3.PRG, read at start-up from the program
// directory into the scanner's switch texts and four captions.
#include <random>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace korax {
namespace {

using Texts = std::vector<std::string>;

class SwitchFileTest : public ProgramTest {
 protected:
  // The four captions the file sets, then the eleven switch texts.
  Texts captionsAndSwitches() {
    const SwitchTexts& s = program_.switches;
    return {form("scanv2")["Bezeichnung6"].caption(), form("scanv2")["Bezeichnung5"].caption(),
            form("Sonst1")["Kontroll3"].caption(),    form("Sonst1")["Kontroll4"].caption(),
            s.allFiles, s.noMemTest, s.noEms, s.noPacked, s.bootOnly, s.subdirs, s.allLocal, s.allNetwork,
            s.clean, s.remove, s.move};
  }
  bool missingNoticeShown() { return form("scanv2")["Bezeichnung8"].visible(); }
};

const Texts kInstalled = {"Alle Files", "Kein Speichertest", "&EMS nicht benutzen", "LZEXE und &PKLITE nicht",
                          "/ALL", "/NOMEM", "/NOEMS", "/NOCOMP", "/BOOT", "/SUB", "/ADL", "/ADN",
                          "/CLEAN", "/DEL", "/MOVE"};
const Texts kNothing(15, "");

// 29 fields, one a line, numbered.
std::string fieldsOneALine(const char* line_end = "\r\n") {
  std::string file;
  for (int field = 1; field <= 29; ++field) file += "F" + std::to_string(field) + line_end;
  return file;
}
const Texts kNumbered = {"F3", "F6", "F9", "F12", "F4", "F7", "F10", "F13", "F16", "F18", "F20", "F22",
                         "F25", "F27", "F29"};

TEST_F(SwitchFileTest, FieldsGoToTheirTargets) {
  const struct {
    const char* name;
    std::string contents;  // empty: no file
    Texts expected;
    bool notice;
  } cases[] = {
      {"the installation's file", std::string(kSwitchFile), kInstalled, false},
      {"no file: the captions are emptied", "", kNothing, true},
      {"one field a line", fieldsOneALine(), kNumbered, false},
      {"line feeds alone", fieldsOneALine("\n"), kNumbered, false},
      {"more than 29 fields", fieldsOneALine() + "F30,F31\r\n", kNumbered, false},
      {"blanks before a field are skipped, a quoted field keeps its commas",
       "a,b,   \"Alle, auch versteckte\",  /ALL  ,e,\"K\",/NOMEM\r\n" + std::string(22, ',') + "\r\n",
       {"Alle, auch versteckte", "K", "", "", "/ALL  ", "/NOMEM", "", "", "", "", "", "", "", "", ""}, false},
      // A field the file does not have is empty text, wherever it would go.
      {"only five fields", "a,b,Drei,/VIER,fuenf\r\n", {"Drei", "", "", "", "/VIER", "", "", "", "", "", "", "", "", "", ""},
       true},
      {"ten fields", fieldsOneALine().substr(0, fieldsOneALine().find("F11")),
       {"F3", "F6", "F9", "", "F4", "F7", "F10", "", "", "", "", "", "", "", ""}, true},
      {"28 fields", fieldsOneALine().substr(0, fieldsOneALine().find("F29")),
       {"F3", "F6", "F9", "F12", "F4", "F7", "F10", "F13", "F16", "F18", "F20", "F22", "F25", "F27", ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root_ / "drive_c" / "KORAX3.PRG");
    if (!c.contents.empty()) writeFile("drive_c/KORAX3.PRG", c.contents);
    start();
    EXPECT_EQ(captionsAndSwitches(), c.expected);
    EXPECT_EQ(missingNoticeShown(), c.notice);
    EXPECT_EQ(platform_->files.freeFile(), 1);  // closed again
  }
}

// The settings are read first, so the file comes from the program
// directory they name, not from the current directory.
TEST_F(SwitchFileTest, ComesFromTheProgramDirectoryOfTheSettings) {
  writeFile("drive_c/KORAX3.PRG", fieldsOneALine());
  writeFile("drive_c/KORAX/KORAX3.PRG", kSwitchFile);
  writeFile("drive_c/KORAX3.CFG", "C:\\SCANNER\r\nC:\\KORAX\r\n");
  start();
  EXPECT_EQ(captionsAndSwitches(), kInstalled);
  EXPECT_FALSE(missingNoticeShown());
}

TEST_F(SwitchFileTest, MissingFileNoticeAndEmptyLabels) {
  start();
  backend_.pressAlt('S');
  run();
  ASSERT_TRUE(visible("scanv2"));
  // Yellow on red in a double frame, over the middle of the dialog.
  EXPECT_EQ(shown(11, 18, 42), "╔════════════════════════════════════════╗");
  // Two lines of 40 as the caption lays them out, its blanks kept.
  EXPECT_EQ(shown(12, 18, 42), "║  Die KORAX3.PRG wurde nicht gefunden!  ║");
  EXPECT_EQ(shown(13, 18, 42), "║          Siehe Programmhinweis         ║");
  EXPECT_EQ(backend_.cell(12, 30).foreground, 14);
  EXPECT_EQ(backend_.cell(12, 30).background, 4);
  // The labels beside the last two boxes are empty; the dialog still works.
  EXPECT_EQ(shown(18, 12, 18), std::string(18, ' '));
  EXPECT_EQ(shown(19, 12, 18), std::string(18, ' '));
  backend_.pressAlt('S');
  backend_.pressAlt('O');
  run();
  EXPECT_TRUE(visible("scanv2"));
  EXPECT_TRUE(form("scanv2")["Bezeichnung8"].visible());  // for the rest of the run
  backend_.pressKey(KeyCode::Escape);
  run();
  EXPECT_TRUE(visible("start"));
}

// Whatever the file holds, reading it keeps to bounded memory and the
// program starts; a caption longer than its label is cut where it shows.
TEST_F(SwitchFileTest, OddFilesDoNotStopTheStart) {
  std::string binary(64 * 1024, '\0');
  std::mt19937 random(7);
  for (char& byte : binary) byte = static_cast<char>(random() % 256);
  const struct {
    const char* name;
    std::string contents;
    std::size_t caption_length;  // of the first caption
  } cases[] = {
      {"a field longer than the screen is wide",
       "a,b," + std::string(40000, 'x') + "," + std::string(kSwitchFile).substr(std::string(kSwitchFile).find("/ALL")),
       32767},
      {"ten megabytes without a line end", std::string(10 * 1024 * 1024, 'y'), 0},
      {"binary bytes", binary, std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("drive_c/KORAX3.PRG", c.contents);
    start();
    backend_.pressAlt('S');
    run();
    ASSERT_TRUE(visible("scanv2"));
    const std::string& caption = form("scanv2")["Bezeichnung6"].caption();
    if (c.caption_length != std::string::npos) {
      EXPECT_EQ(caption.size(), c.caption_length);
    }
    if (caption.size() >= 18 && caption.find_first_not_of('x') == std::string::npos) {
      EXPECT_EQ(shown(18, 12, 18), std::string(18, 'x'));
      EXPECT_EQ(shown(18, 30, 1), " ");
    }
    backend_.pressKey(KeyCode::Escape);
    EXPECT_TRUE(run());
    EXPECT_TRUE(visible("start"));
  }
}

}  // namespace
}  // namespace korax
