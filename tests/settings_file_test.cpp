// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file C:\KORAX3.CFG: read at start-up into the controls of
// three forms, written at the exit, hidden and system afterwards.
#include "settings/settings_file.h"

#include <sys/xattr.h>

#include <string>
#include <vector>

#include "program_fixture.h"

namespace korax {
namespace {

// Relative to root_, where the directory drive_c stands for drive C:.
const fs::path kSettingsFile = "drive_c/KORAX3.CFG";

// The fifteen controls in the order of the file's lines.
const struct {
  // A row's index is also its index in Values and its line in the file, counted from 0, so the
  // order must not change.
  const char* form;
  const char* control;
  bool text;
} kSettings[] = {
    {"Pfadang", "Text1", true},      {"Pfadang", "Text2", true},      {"Pfadang", "Kontroll1", false},
    {"Sonst1", "Option1", false},    {"Sonst1", "Option2", false},    {"Sonst1", "Kontroll1", false},
    {"Sonst1", "Kontroll2", false},  {"Sonst1", "Kontroll3", false},  {"Sonst1", "Kontroll4", false},
    {"Sonst1", "Text1", true},       {"Sonst1", "Text2", true},       {"scanv2", "Kontroll1", false},
    {"scanv2", "Kontroll2", false},  {"scanv2", "Kontroll3", false},  {"scanv2", "Kontroll4", false},
};

using Values = std::vector<std::string>;
// What the controls hold when nothing is read. Entry 3 is -1, a selected option button, while
// check boxes use 0, 1 and 2 for greyed.
const Values kDesignValues = {"", "", "0", "-1", "0", "0", "0", "0", "0", "/MANY /PAUSE", "C:\\TEMP",
                              "0", "0", "0", "0"};

class SettingsFileTest : public ProgramTest {
 protected:
  // The fifteen values as the controls hold them: texts as they are,
  // numbers in decimal.
  Values settings() {
    Values values;
    for (const auto& setting : kSettings) {
      const forms::Control& control = form(setting.form)[setting.control];
      values.push_back(setting.text ? control.text() : std::to_string(control.value()));
    }
    return values;
  }
  void setSettings(const Values& values) {
    // Goes in file order because one control can change another set before it: ticking Kontroll2
    // of scanv2 turns a 0 in its Kontroll1 into 2. A numeric entry must be readable by std::stoi,
    // which throws otherwise.
    for (std::size_t i = 0; i < values.size(); ++i) {
      forms::Control& control = form(kSettings[i].form)[kSettings[i].control];
      if (kSettings[i].text) control.setText(values[i]);
      else control.setValue(std::stoi(values[i]));
    }
  }
  std::string attributes() const {
    char raw[16] = {};
    // getxattr adds no terminating zero, so the text is built from the returned length. A missing
    // attribute, or one longer than the buffer, gives -1 and thus an empty string.
    const ssize_t length = ::getxattr((root_ / kSettingsFile).c_str(), "user.DOSATTRIB", raw, sizeof raw);
    return length < 0 ? "" : std::string(raw, static_cast<std::size_t>(length));
  }
  // Some file systems keep no extended attributes; there the call does
  // nothing.
  bool xattrsWork() const {
    const fs::path probe = root_ / "probe";
    // The temporary stream is closed at the end of this statement, so the file exists when the
    // attribute is set on it.
    std::ofstream(probe) << "x";
    return ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  }
};

TEST_F(SettingsFileTest, StartUpReadsTheFileIntoTheControls) {
  const struct {
    const char* name;
    const char* contents;  // nullptr: no file
    // Where reading ends early, the controls already read keep their new values and the rest stay
    // as designed. With 5 in the seventh line, entries 0 to 5 come from the file and 6 to 14 from
    // kDesignValues. An empty line is different: it is read, and empties its text.
    Values expected;
  } cases[] = {
      {"no file", nullptr, kDesignValues},
      {"empty file", "", kDesignValues},
      {"every line, as the writer makes them",
       "C:\\SCANNER\r\nC:\\KORAX\r\n 1 \r\n 0 \r\n-1 \r\n 1 \r\n 0 \r\n 1 \r\n 1 \r\n/ALL\r\nD:\\\r\n 0 \r\n 1 \r\n"
       " 1 \r\n 0 \r\n",
       {"C:\\SCANNER", "C:\\KORAX", "1", "0", "-1", "1", "0", "1", "1", "/ALL", "D:\\", "2", "1", "1", "0"}},
      {"only the first five lines",
       "C:\\SCANNER\r\nC:\\KORAX\r\n 1 \r\n 0 \r\n-1 \r\n",
       {"C:\\SCANNER", "C:\\KORAX", "1", "0", "-1", "0", "0", "0", "0", "/MANY /PAUSE", "C:\\TEMP", "0", "0", "0",
        "0"}},
      {"empty directories: the lines after them are not shifted",
       "\r\n\r\n 1 \r\n-1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n\r\n\r\n 0 \r\n 0 \r\n 0 \r\n 1 \r\n",
       {"", "", "1", "-1", "0", "0", "0", "0", "0", "", "", "0", "0", "0", "1"}},
      {"greyed boxes come back greyed",
       "\r\n\r\n 2 \r\n-1 \r\n 0 \r\n 2 \r\n 0 \r\n 2 \r\n 2 \r\n\r\n\r\n 0 \r\n 0 \r\n 0 \r\n 2 \r\n",
       {"", "", "2", "-1", "0", "2", "0", "2", "2", "", "", "0", "0", "0", "2"}},
      {"1.6 is 2, blanks around the digits do not count",
       "\r\n\r\n1.6\r\n   -1   \r\n0\r\n  1\r\n 0 \r\n 0 \r\n 0 \r\n\r\n\r\n 0 \r\n 0 \r\n0.4\r\n 1.5 \r\n",
       {"", "", "2", "-1", "0", "1", "0", "0", "0", "", "", "0", "0", "0", "2"}},
      {"both options selected: the later one stays",
       "\r\n\r\n 0 \r\n-1 \r\n-1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n\r\n\r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n",
       {"", "", "0", "0", "-1", "0", "0", "0", "0", "", "", "0", "0", "0", "0"}},
      {"neither option selected",
       "\r\n\r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n\r\n\r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n",
       {"", "", "0", "0", "0", "0", "0", "0", "0", "", "", "0", "0", "0", "0"}},
      {"a value the box refuses ends the reading there",
       "C:\\SCANNER\r\nC:\\KORAX\r\n 1 \r\n 0 \r\n-1 \r\n 1 \r\n 5 \r\n 1 \r\n 1 \r\n/ALL\r\nD:\\\r\n 1 \r\n 0 \r\n"
       " 1 \r\n 1 \r\n",
       {"C:\\SCANNER", "C:\\KORAX", "1", "0", "-1", "1", "0", "0", "0", "/MANY /PAUSE", "C:\\TEMP", "0", "0", "0",
        "0"}},
      {"a number out of range ends the reading there",
       "C:\\SCANNER\r\n\r\n 99999 \r\n 0 \r\n-1 \r\n",
       {"C:\\SCANNER", "", "0", "-1", "0", "0", "0", "0", "0", "/MANY /PAUSE", "C:\\TEMP", "0", "0", "0", "0"}},
      {"line feeds alone",
       "C:\\SCANNER\nC:\\KORAX\n 1 \n 0 \n-1 \n 0 \n 0 \n 0 \n 0 \n/ALL\nD:\\\n 0 \n 0 \n 0 \n 1 \n",
       {"C:\\SCANNER", "C:\\KORAX", "1", "0", "-1", "0", "0", "0", "0", "/ALL", "D:\\", "0", "0", "0", "1"}},
      {"texts with commas, quotes and blanks",
       "\r\n\r\n 0 \r\n-1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n/EXCLUDE a,b\r\n\" C:\\TEMP \"\r\n 0 \r\n 0 \r\n"
       " 0 \r\n 0 \r\n",
       {"", "", "0", "-1", "0", "0", "0", "0", "0", "/EXCLUDE a,b", " C:\\TEMP ", "0", "0", "0", "0"}},
      {"more than fifteen lines: the rest is not read",
       "\r\n\r\n 1 \r\n-1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n\r\n\r\n 0 \r\n 0 \r\n 0 \r\n 1 \r\nmehr\r\n 7 \r\n",
       {"", "", "1", "-1", "0", "0", "0", "0", "0", "", "", "0", "0", "0", "1"}},
      {"a Ctrl-Z ends the file",
       "C:\\SCANNER\r\nC:\\KORAX\r\n 1 \r\n\x1A 0 \r\n 1 \r\n",
       {"C:\\SCANNER", "C:\\KORAX", "1", "-1", "0", "0", "0", "0", "0", "/MANY /PAUSE", "C:\\TEMP", "0", "0", "0",
        "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file of the previous case would otherwise still be there for the case without one.
    fs::remove(root_ / kSettingsFile);
    if (c.contents != nullptr) writeFile(kSettingsFile, c.contents);
    start();
    EXPECT_EQ(settings(), c.expected);
    // The file is closed again: its channel is free for the next reader.
    EXPECT_EQ(platform_->files.freeFile(), 1);
  }
}

// The fifteen values written at the exit come back at the next start;
// texts that the field rules would split or cut come back unchanged too.
TEST_F(SettingsFileTest, ExitWritesWhatTheNextStartReads) {
  // Entry 11 is 0 and entry 12 is 1 on purpose, so that setting the second changes the first. The
  // two texts hold a comma and outer blanks, which need quotes in the file.
  const Values values = {"C:\\SCANNER", "", "1", "0", "-1", "1", "1", "0", "1", "/EXCLUDE a,b", " C:\\TEMP ",
                         "0", "1", "1", "2"};
  start();
  setSettings(values);
  const Values written = settings();  // "Mit Subdir" ticked greys "Nur BOOT-Area"
  ASSERT_EQ(written[11], "2");
  // The key is queued first and handled by run(), which returns false once the program has ended;
  // the file is written on that way out.
  backend_.pressKey(KeyCode::Escape);
  ASSERT_FALSE(run());
  // Numbers have a blank or a minus sign in front and a blank behind, so 1 becomes " 1 " and -1
  // becomes "-1 ". Entry 11 is written as 2, the value the control held, not the 0 it was given.
  EXPECT_EQ(readFile(kSettingsFile),
            "C:\\SCANNER\r\n\r\n 1 \r\n 0 \r\n-1 \r\n 1 \r\n 1 \r\n 0 \r\n 1 \r\n\"/EXCLUDE a,b\"\r\n\" C:\\TEMP \"\r\n"
            " 2 \r\n 1 \r\n 1 \r\n 2 \r\n");
  if (xattrsWork()) {
    // 6 is hidden (2) plus system (4), the same value as in CX below.
    EXPECT_EQ(attributes(), "0x6");
  }
  // The attribute call names the file through the register block.
  EXPECT_EQ(program_.registersIn.ax, 0x4301);
  EXPECT_EQ(program_.registersIn.cx, 0x0006);
  // DS:DX holds the address of the file name in the emulated memory, as DOS expects it for this
  // call.
  EXPECT_EQ(platform_->memory.readString({program_.registersIn.ds, program_.registersIn.dx}), "C:\\KORAX3.CFG");

  start();
  // Compared with written, not values, because entry 11 had already changed before the exit.
  EXPECT_EQ(settings(), written);
  // The file stores values but no enabled state, so this has to follow from the values read.
  EXPECT_FALSE(form("scanv2")["Kontroll1"].enabled());
}

// A text line that no entry could hold is no line the program wrote: one
// with a control character, or a path with a quote, is taken as empty, and
// what the exit writes back is clean.  Bytes from 80h on are code page
// 437's letters and stay; quotes in the extra switches group their words.
TEST_F(SettingsFileTest, TextsNoEntryHoldsAreReadAsEmpty) {
  const std::string design_file =
      "\r\n\r\n 0 \r\n-1 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n 0 \r\n/MANY /PAUSE\r\nC:\\TEMP\r\n"
      " 0 \r\n 0 \r\n 0 \r\n 0 \r\n";
  const std::string numbers = " 1 \r\n 0 \r\n-1 \r\n 1 \r\n 0 \r\n 1 \r\n 1 \r\n";
  const std::string last_numbers = " 0 \r\n 1 \r\n 1 \r\n 0 \r\n";
  const std::string last_numbers_written = " 2 \r\n 1 \r\n 1 \r\n 0 \r\n";  // "Mit Subdir" greys "Nur BOOT-Area"
  const struct {
    const char* name;
    std::string contents;
    Values expected;
    std::string written;
  } cases[] = {
      {"a file of NUL bytes", std::string(32 * 1024, '\0'), kDesignValues, design_file},
      {"a NUL, a Tab, Esc in quotes, a CR inside and DEL",
       "C:\\SCAN" + std::string(1, '\0') + "NER\r\nC:\\KO\tRAX\r\n" + numbers +
           "\"/ALL\x1B\"\r\nD:\\\rX\r\n" + last_numbers,
       {"", "", "1", "0", "-1", "1", "0", "1", "1", "", "", "2", "1", "1", "0"},
       "\r\n\r\n" + numbers + "\r\n\r\n" + last_numbers_written},
      {"only the line with one is empty",
       "C:\\SCANNER\r\nC:\\KORAX\x7F\r\n" + numbers + "/ALL\r\nD:\\\r\n" + last_numbers,
       {"C:\\SCANNER", "", "1", "0", "-1", "1", "0", "1", "1", "/ALL", "D:\\", "2", "1", "1", "0"},
       "C:\\SCANNER\r\n\r\n" + numbers + "/ALL\r\nD:\\\r\n" + last_numbers_written},
      {"paths with quotes: the directories and the preset search path",
       "\"C:\\X\" /DEL \"Y\"\r\nC:\\KORAX\"\r\n" + numbers + "/REPORT \"C:\\A B\"\r\nC:\\TEMP\" /DEL \"X\r\n" +
           last_numbers,
       {"", "", "1", "0", "-1", "1", "0", "1", "1", "/REPORT \"C:\\A B\"", "", "2", "1", "1", "0"},
       "\r\n\r\n" + numbers + "/REPORT \"C:\\A B\"\r\n\r\n" + last_numbers_written},
      {"umlauts and line drawing stay",
       "C:\\B\x81" "CHER\r\nC:\\\xC9\xCD\xFF\r\n" + numbers + "/ALL\r\nD:\\\r\n" + last_numbers,
       {"C:\\B\x81" "CHER", "C:\\\xC9\xCD\xFF", "1", "0", "-1", "1", "0", "1", "1", "/ALL", "D:\\", "2", "1", "1", "0"},
       "C:\\B\x81" "CHER\r\nC:\\\xC9\xCD\xFF\r\n" + numbers + "/ALL\r\nD:\\\r\n" + last_numbers_written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(kSettingsFile, c.contents);
    start();
    EXPECT_EQ(settings(), c.expected);
    backend_.pressKey(KeyCode::Escape);
    ASSERT_FALSE(run());
    EXPECT_EQ(readFile(kSettingsFile), c.written);
  }
}

TEST_F(SettingsFileTest, TextsComeBackUnchanged) {
  const char* const texts[] = {
      "/EXCLUDE a,b", " /MANY", "  ", "\"quoted\"", "\"", "\"\"", "a\"b,c", "trailing  ", "", ",", "C:\\", "\"x, y"};
  // One start serves all the texts: writer and reader are called directly, and the reference to
  // the control stays in use throughout.
  start();
  forms::Control& extra_switches = form("Sonst1")["Text1"];
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    extra_switches.setText(text);
    WriteSettingsFile(*runtime_, program_);
    // A different text in between, so that a read which changes nothing cannot pass.
    extra_switches.setText("anders");
    ReadSettingsFile(*runtime_);
    EXPECT_EQ(extra_switches.text(), text);
  }
}

TEST_F(SettingsFileTest, WritingReplacesTheWholeFile) {
  std::string long_file = "C:\\ALT\r\nC:\\ALT\r\n 1 \r\n 0 \r\n-1 \r\n 1 \r\n 0 \r\n 1 \r\n 1 \r\n/ALT\r\nC:\\ALT\r\n"
                          " 0 \r\n 0 \r\n 1 \r\n 1 \r\n";
  // Makes the old file much longer than the new one; writing over it without cutting it off would
  // leave some of these lines at the end.
  for (int i = 0; i < 40; ++i) long_file += "alte Zeile " + std::to_string(i) + "\r\n";
  writeFile(kSettingsFile, long_file);
  start();
  form("Pfadang")["Text1"].setText("C:\\NEU");
  // Selecting Option1 also clears Option2, so two lines change in the file: 0 and -1 become -1 and
  // 0.
  form("Sonst1")["Option1"].setValue(-1);
  form("scanv2")["Kontroll4"].setValue(0);
  backend_.pressKey(KeyCode::Escape);
  ASSERT_FALSE(run());
  EXPECT_EQ(readFile(kSettingsFile),
            "C:\\NEU\r\nC:\\ALT\r\n 1 \r\n-1 \r\n 0 \r\n 1 \r\n 0 \r\n 1 \r\n 1 \r\n/ALT\r\nC:\\ALT\r\n 0 \r\n 0 \r\n"
            " 1 \r\n 0 \r\n");
}

// A settings file that cannot be written does not stop the exit, and what
// stands at its place stays as it was.
TEST_F(SettingsFileTest, ExitGoesOnWhenTheFileCannotBeWritten) {
  // A directory at the file's path makes opening it for writing fail whatever the user's rights,
  // and the entry inside keeps a plain remove from clearing it away.
  fs::create_directories(root_ / kSettingsFile / "inhalt");
  start();
  backend_.pressKey(KeyCode::Escape);
  EXPECT_FALSE(run());
  EXPECT_EQ(shown(1, 6, 5), "KORAX");
  EXPECT_TRUE(fs::is_directory(root_ / kSettingsFile / "inhalt"));
  EXPECT_NE(program_.registersIn.ax, 0x4301);  // no attribute call
}

// The preset search path stored as on: the scan dialog opens in its
// preset-path layout without a click, and the ticked boxes show yellow.
TEST_F(SettingsFileTest, StoredBoxesApplyTheirClickReactions) {
  writeFile(kSettingsFile,
            "\r\n\r\n 0 \r\n-1 \r\n 0 \r\n 1 \r\n 1 \r\n 0 \r\n 0 \r\n\r\nC:\\DATEN\r\n 1 \r\n 2 \r\n 1 \r\n 0 \r\n");
  start();
  forms::Form& scan = form("scanv2");
  EXPECT_EQ(scan.top(), 4);  // start-up sets it back
  EXPECT_EQ(scan.height(), 12);  // the height stays that of the preset-path layout
  EXPECT_TRUE(scan["Befehl7"].visible());
  // 14 is yellow. Nothing has been clicked yet, so these colours come from loading the values
  // alone.
  EXPECT_EQ(form("Sonst1")["Kontroll1"].foreColor(), 14);
  EXPECT_EQ(form("Sonst1")["Kontroll2"].foreColor(), 14);
  EXPECT_EQ(scan["Kontroll1"].foreColor(), 14);
  EXPECT_EQ(scan["Kontroll2"].value(), 2);
  EXPECT_FALSE(scan["Befehl1"].enabled());
  EXPECT_EQ(scan["Kontroll3"].foreColor(), 14);
  backend_.pressAlt('S');
  run();
  // Opening the dialog moves it from row 4 to row 6, while the height is the one it had after
  // start-up.
  EXPECT_EQ(scan.top(), 6);
  EXPECT_EQ(scan.height(), 12);
  EXPECT_EQ(focused("scanv2"), "Befehl7");
  // The caption is the stored path with a blank put in front.
  EXPECT_EQ(scan["Bezeichnung4"].caption(), " C:\\DATEN");
  EXPECT_TRUE(scan["Bezeichnung2"].visible());
}

}  // namespace
}  // namespace korax
