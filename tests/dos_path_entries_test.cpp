// SPDX-License-Identifier: GPL-2.0-or-later
// The entries that take a DOS path: the clean dialog's targets and move
// directory, the options form's two directories and the other options'
// preset search path.  Text that no DOS path can be, one with a double
// quote above all, is refused when the form is to be left: one beep, the
// focus on the entry, the form stays as typed and nothing runs.
#include <string>
#include <vector>

#include "program_fixture.h"

namespace korax {
namespace {

struct Typed {
  const char* entry;
  std::string text;
};

class DosPathEntriesTest : public ProgramTest {
 protected:
  // Opens the form from the menu, the other options by way of the scan
  // dialog.
  void open(std::string_view name) {
    if (name == "Clean") backend_.pressAlt('C');
    if (name == "Pfadang") backend_.pressAlt('O');
    if (name == "Sonst1") {
      backend_.pressAlt('S');
      backend_.pressAlt('S');
    }
    run();
    ASSERT_TRUE(visible(name));
  }
};

TEST_F(DosPathEntriesTest, EntriesRefuseWhatNoDosPathCanBe) {
  const struct {
    const char* name;
    const char* form;
    std::vector<Typed> typed;
    char button;                // pressed with Alt
    const char* refused_entry;  // nullptr: the form takes the entries
    const char* next_form;      // shown when the form takes them
    bool moving = false;        // in the clean dialog
  } cases[] = {
      {"a move directory that would make the move a delete too", "Clean",
       {{"Text1", "C:\\"}, {"Text2", "Q:\\X\" /DEL \"Y"}}, 'O', "Text2", nullptr, true},
      {"targets with quotes", "Clean", {{"Text1", "C:\\\" /DEL \"D:"}}, 'O', "Text1", nullptr},
      {"a lone quote", "Clean", {{"Text1", "\""}}, 'O', "Text1", nullptr},
      {"targets and move directory: the targets first", "Clean",
       {{"Text1", "\"C:\\\""}, {"Text2", "\"Q:\\\""}}, 'O', "Text1", nullptr, true},
      // No key types a control character; the program's own texts are
      // checked alike.
      {"a control character", "Clean", {{"Text1", "C:\\"}, {"Text2", "Q:\\A\tB"}}, 'O', "Text2", nullptr, true},
      {"blanks and umlauts are a path's", "Clean", {{"Text1", "C:\\B\x81" "CHER D:"}, {"Text2", "C:\\MY QUARANT"}},
       'O', nullptr, "Clean", true},
      {"a move directory not moved to goes nowhere", "Clean", {{"Text1", "C:\\"}, {"Text2", "Q:\\X\""}}, 'O', nullptr,
       "Clean"},
      {"the program directory", "Pfadang", {{"Text2", "C:\\KORAX\" /DEL \"X"}}, 'O', "Text2", nullptr},
      {"the scanner directory", "Pfadang", {{"Text1", "\"C:\\SCANNER\""}}, 'O', "Text1", nullptr},
      {"both: the program directory first, as the tab order goes", "Pfadang",
       {{"Text1", "C:\\\""}, {"Text2", "C:\\\""}}, 'O', "Text2", nullptr},
      {"on the way to the information", "Pfadang", {{"Text1", "C:\\\""}}, 'I', "Text1", nullptr},
      {"on the way to the desktop", "Pfadang", {{"Text2", "C:\\\""}}, 'D', "Text2", nullptr},
      {"directories with blanks and umlauts", "Pfadang",
       {{"Text1", "C:\\MEIN SCAN"}, {"Text2", "C:\\B\x81" "CHER"}}, 'O', nullptr, "start"},
      {"the preset search path", "Sonst1", {{"Text2", "C:\\TEMP\" /DEL \"X"}}, 'O', "Text2", nullptr},
      {"the extra switches are no path: quotes group their words", "Sonst1",
       {{"Text1", "/REPORT \"C:\\MEIN BERICHT.TXT\""}}, 'O', nullptr, "scanv2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    open(c.form);
    forms::Form& dialog = form(c.form);
    for (const Typed& typed : c.typed) dialog[typed.entry].setText(typed.text);
    if (c.moving) dialog["Option2"].setValue(forms::kSelected);
    bool ran = false;
    platform_->commands.setRunObserver([&ran](std::string_view, const CommandInterpreter::Result&) { ran = true; });
    const int bells_before = backend_.bells();
    const bool runs_the_scanner = c.refused_entry == nullptr && std::string_view(c.form) == "Clean";
    backend_.pressAlt(c.button);
    if (runs_the_scanner) backend_.pressKey(KeyCode::Escape);  // closes the report viewer
    run();
    if (c.refused_entry != nullptr) {
      EXPECT_EQ(backend_.bells() - bells_before, 1);
      EXPECT_TRUE(visible(c.form));
      EXPECT_EQ(runtime_->activeForm(), &dialog);
      EXPECT_EQ(focused(c.form), c.refused_entry);
    } else {
      EXPECT_TRUE(visible(c.next_form));
      if (!runs_the_scanner) {
        EXPECT_FALSE(visible(c.form));
      }
    }
    EXPECT_EQ(ran, runs_the_scanner);
    for (const Typed& typed : c.typed) EXPECT_EQ(dialog[typed.entry].text(), typed.text) << typed.entry;
  }
}

}  // namespace
}  // namespace korax
