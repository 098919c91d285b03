// SPDX-License-Identifier: GPL-2.0-or-later
// How the forms look on the screen: text and colours of every control kind,
// the marks of focus and state, shadows, the 3-D look and the desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/forms_fixture.h"

namespace korax::forms {
namespace {

using K = ControlKind;

// A form at row 2, column 5 with one control of each kind that has a state
// to show.  The title label is wider than the form.
FormLayout lookForm() {
  return {"Look", 2, 5, 14, 40, "", 7, 0, None,
          {
              {"Titel", K::Label, 0, 0, 1, 60, "KORAX", 0, 14, 4, Centred},
              {"Rechts", K::Label, 1, 30, 1, 10, "rechts", 0, 7, 0, RightAligned},
              {"Befehl1", K::CommandButton, 2, 1, 3, 10, " &OK ", 1, 7, 0},
              {"Befehl2", K::CommandButton, 2, 12, 3, 10, " &Weg ", 2, 7, 0},
              {"Kontroll1", K::CheckBox, 5, 1, 1, 12, "&Leer", 3, 7, 0},
              {"Kontroll2", K::CheckBox, 6, 1, 1, 12, "Voll", 4, 7, 0, Selected},
              {"Kontroll3", K::CheckBox, 7, 1, 1, 12, "Aus", 5, 7, 0, Disabled},
              {"Option1", K::OptionButton, 5, 15, 1, 12, "Eins", 6, 7, 0, Selected},
              {"Option2", K::OptionButton, 6, 15, 1, 12, "Zwei", 7, 7, 0},
              {"Text1", K::TextBox, 8, 1, 1, 6, "abcdefgh", 8, 8, 15},
              {"Rahmen1", K::Frame, 9, 1, 4, 12, "Rahmen", 9, 7, 0},
              {"Innen", K::Label, 0, 0, 1, 30, "abcdefghijklmnop", 10, 7, 0, None, "Rahmen1"},
              {"Liste1", K::ListBox, 8, 15, 5, 10, "", 11, 7, 0, None, {},
               {.items = {"eins", "zwei", "drei", "vier", "fuenf", "sechs", "sieben", "acht"}}},
              {"Laufwerk1", K::DriveList, 12, 27, 1, 6, "", 12, 7, 0},
          }};
}

class FormsRenderTest : public FormsFixture {
 protected:
  void SetUp() override {
    runtime.define({lookForm(), {}});
    runtime.form("Look").show();
    runtime.form("Look")["Kontroll3"].setValue(2);
    show();
  }
  void show() { runtime.doEvents(); }
  const Cell& at(int row, int column) const { return backend.cell(row, column); }
};

TEST_F(FormsRenderTest, ControlsShowTheirTextAndState) {
  struct Case {
    int row, column, width;
    std::string text;
  };
  const std::vector<Case> cases = {
      {2, 32, 5, "KORAX"},               // centred in its 60 columns
      {2, 45, 1, "\u2591"},              // and cut at the form's edge: the desktop shows
      {3, 39, 6, "rechts"},              // right-aligned
      {4, 6, 10, "\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557"},  // focused: double line
      {5, 6, 10, "\u2551   OK   \u2551"},
      {4, 17, 10, "\u250c\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510"},  // single line
      {7, 6, 8, "[ ] Leer"},
      {8, 6, 8, "[X] Voll"},
      {9, 6, 7, "[\u2592] Aus"},          // greyed
      {7, 20, 8, "(\u2022) Eins"},
      {8, 20, 8, "( ) Zwei"},
      {10, 6, 6, "abcdef"},              // not focused: from the start
      {11, 6, 12, "\u250c" "Rahmen" "\u2500\u2500\u2500\u2500\u2510"},
      {12, 6, 12, "\u2502" "abcdefghij" "\u2502"},  // a child cut at the frame's inside
      {10, 20, 10, "eins     \u25b2"},
      {11, 20, 10, "zwei     \u2588"},  // thumb at the top
      {12, 20, 10, "drei     \u2591"},
      {14, 20, 10, "fuenf    \u25bc"},
      {14, 32, 6, " c:  \u2193"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(backend.text(c.row, c.column, c.width), c.text);
  }
}

TEST_F(FormsRenderTest, ColoursMarkAccessKeysFocusSelectionAndDisabledControls) {
  runtime.form("Look")["Liste1"].setListIndex(1);
  runtime.form("Look")["Liste1"].setFocus();
  show();
  struct Case {
    const char* what;
    int row, column;
    int foreground, background;
  };
  const std::vector<Case> cases = {
      {"title", 2, 32, 4, 14},
      {"access key of a button", 5, 10, 15, 7},
      {"button text", 5, 11, 4, 7},
      {"access key of a check box", 7, 10, 15, 7},
      {"disabled check box", 9, 10, 8, 7},
      {"selected row of the focused list", 11, 20, 15, 1},
      {"other row", 10, 20, 0, 7},
      {"text box", 10, 6, 15, 8},
      {"focused button's frame", 4, 6, 15, 7},
      {"3-D light edge", 4, 17, 15, 7},
      {"3-D dark edge", 6, 26, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(at(c.row, c.column).foreground, c.foreground);
    EXPECT_EQ(at(c.row, c.column).background, c.background);
  }
}

TEST_F(FormsRenderTest, DesktopSettingsShowAtOnce) {
  const Cell desktop = at(0, 0);
  EXPECT_EQ(desktop, (Cell{0xB0, 7, 1}));
  const Cell beside_shadow = at(16, 6);  // one row below the form, first column past the shadow's start
  EXPECT_EQ(at(16, 7), (Cell{0xB0, 8, 0}));  // the shadow keeps the character
  EXPECT_EQ(at(3, 45), (Cell{0xB0, 8, 0}));
  EXPECT_EQ(at(3, 47), desktop);
  EXPECT_EQ(beside_shadow, desktop);

  struct Case {
    const char* what;
    int entry;
    std::int16_t value;
    int row, column;
    Cell expected;
  };
  const std::vector<Case> cases = {
      {"shadows off", desktop::WindowShadow, 0, 16, 7, Cell{0xB0, 7, 1}},
      {"other pattern", desktop::DesktopPattern, 0xB2, 0, 0, Cell{0xB2, 7, 1}},
      {"button text colour", desktop::ButtonTextColor, 1, 5, 11, Cell{'K', 1, 7}},
      {"access-key colour", desktop::AccessKeyColor, 14, 5, 10, Cell{'O', 14, 7}},
      {"flat look: the edges in the button's colour", desktop::ThreeD, 0, 4, 17, Cell{0xDA, 0, 7}},
      {"3-D look: lit from the top left", desktop::ThreeD, -1, 4, 17, Cell{0xDA, 15, 7}},
      {"3-D light edge colour", desktop::LightEdgeColor, 9, 4, 17, Cell{0xDA, 9, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runtime.setDesktopSetting(c.entry, c.value);
    EXPECT_EQ(backend.screen().at(c.row, c.column), c.expected);
  }
}

TEST_F(FormsRenderTest, TextScreenShowsAsDesktopOrAlone) {
  platform.screen.setColor(10, 0);
  platform.screen.locate(1, 1);
  platform.screen.print(std::string(80, 'w'));
  platform.screen.locate(4, 6);
  platform.screen.print("Banner");

  runtime.setDesktopSetting(desktop::DesktopPattern, 0);
  EXPECT_EQ(at(0, 0), (Cell{'w', 10, 0}));  // the wallpaper around the form
  EXPECT_EQ(backend.text(2, 32, 5), "KORAX");

  runtime.hideAllForms();
  show();
  EXPECT_EQ(backend.text(3, 5, 6), "Banner");  // no form over it
  EXPECT_EQ(backend.text(2, 32, 5), "     ");
  EXPECT_EQ(runtime.activeForm(), nullptr);

  // A form shown meanwhile stands alone on the text screen, without the
  // wallpaper, and takes the keys; the others come back with the rest.
  runtime.setDesktopSetting(desktop::DesktopPattern, 0xB0);
  runtime.define({{"Notiz", 6, 30, 3, 20, "", 7, 0, None, {{"Text", K::Label, 0, 0, 1, 20, "Notiz", 0, 7, 0}}}, {}});
  Form& note = runtime.form("Notiz");
  note.show();
  show();
  EXPECT_EQ(backend.text(6, 30, 5), "Notiz");
  EXPECT_EQ(backend.text(3, 5, 6), "Banner");
  EXPECT_EQ(backend.text(2, 32, 5), "     ");
  EXPECT_EQ(at(0, 0), (Cell{'w', 10, 0}));
  EXPECT_EQ(runtime.activeForm(), &note);
  EXPECT_TRUE(runtime.formsHidden());

  runtime.showAllForms();
  show();
  EXPECT_EQ(backend.text(2, 32, 5), "KORAX");
  EXPECT_EQ(backend.text(6, 30, 5), "Notiz");
  EXPECT_EQ(at(0, 0).character, 0xB0);

  // Hidden again, a form that stayed visible is not on view until shown.
  runtime.hideAllForms();
  show();
  EXPECT_EQ(backend.text(6, 30, 5), "     ");
  note.show();
  show();
  EXPECT_EQ(backend.text(6, 30, 5), "Notiz");
  EXPECT_EQ(backend.text(2, 32, 5), "     ");
}

TEST_F(FormsRenderTest, FocusedTextBoxScrollsToTheCaretAndShowsTheCursor) {
  runtime.form("Look")["Text1"].setFocus();
  show();
  EXPECT_EQ(backend.text(10, 6, 6), "defgh ");  // the caret after the text stays in view
  EXPECT_TRUE(backend.screen().cursorVisible);
  EXPECT_EQ(backend.screen().cursorRow, 10);
  EXPECT_EQ(backend.screen().cursorColumn, 11);

  runtime.form("Look")["Befehl1"].setFocus();
  show();
  EXPECT_FALSE(backend.screen().cursorVisible);
}

TEST_F(FormsRenderTest, OpenDropDownLiesOverEverything) {
  runtime.form("Look")["Laufwerk1"].setFocus();
  backend.pressKey(KeyCode::F4);
  runtime.runUntilIdle();
  // Beneath the drive list, past the form's bottom edge and its shadow.
  EXPECT_EQ(backend.text(15, 33, 3), "a: ");
  EXPECT_EQ(backend.text(16, 33, 3), "c: ");
  EXPECT_EQ(backend.text(17, 33, 3), "d: ");
  EXPECT_EQ(at(16, 33).background, 1);  // the current drive highlighted
  EXPECT_EQ(at(15, 33).background, 15);
}

TEST_F(FormsRenderTest, TheFocusedControlCarriesTheCursorWhereItsFocusShows) {
  struct Case {
    const char* control;
    int row, column;  // where the cursor shows
  };
  const std::vector<Case> cases = {
      {"Kontroll1", 7, 7},  // on the mark
      {"Option2", 8, 21},
      {"Liste1", 10, 20},   // nothing selected: the top row
      {"Laufwerk1", 14, 33},  // on the drive, which keeps the list's own colours
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    runtime.form("Look")[c.control].setFocus();
    show();
    EXPECT_EQ(backend.screen().cursorVisible, c.row >= 0);
    if (c.row < 0) continue;
    EXPECT_EQ(backend.screen().cursorRow, c.row);
    EXPECT_EQ(backend.screen().cursorColumn, c.column);
  }
  runtime.form("Look")["Liste1"].setListIndex(6);  // "sieben", scrolled into view on the bottom row
  runtime.form("Look")["Liste1"].setFocus();
  show();
  EXPECT_EQ(backend.screen().cursorRow, 14);
}

// A dialog with a Default button beside another button, a text box and a
// check box.
class DefaultButtonTest : public FormsFixture {
 protected:
  void SetUp() override {
    runtime.define({{"Frage", 2, 5, 10, 40, "", 7, 0, None,
                     {{"Text1", K::TextBox, 1, 1, 1, 10, "abc", 0, 8, 15},
                      {"Kontroll1", K::CheckBox, 2, 1, 1, 12, "&Mit", 1, 7, 0},
                      {"Befehl1", K::CommandButton, 4, 1, 3, 10, " &OK ", 2, 7, 0, DefaultButton},
                      {"Befehl2", K::CommandButton, 4, 12, 3, 10, " &Weg ", 3, 7, 0, CancelButton}}},
                    {}});
    runtime.form("Frage").show();
  }
  Form& form() { return runtime.form("Frage"); }
  // The caption row of " &OK ".
  std::string okRow() const { return backend.text(7, 6, 10); }
};

TEST_F(DefaultButtonTest, PointersMarkTheDefaultButtonWhileTheFocusIsNotOnAButton) {
  struct Case {
    const char* focus;
    std::string row;
  };
  const std::vector<Case> cases = {
      {"Text1", "\u2502 \u25ba OK \u25c4 \u2502"},
      {"Kontroll1", "\u2502 \u25ba OK \u25c4 \u2502"},
      {"Befehl2", "\u2502   OK   \u2502"},
      {"Befehl1", "\u2551   OK   \u2551"},  // the focus itself: a double line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    form()[c.focus].setFocus();
    runtime.doEvents();
    EXPECT_EQ(okRow(), c.row);
  }
  form()["Text1"].setFocus();
  runtime.doEvents();
  EXPECT_EQ(backend.cell(7, 8), (Cell{0x10, 15, 7}));  // in the focus colour
  form()["Befehl1"].setEnabled(false);
  runtime.doEvents();
  EXPECT_EQ(okRow(), "\u2502   OK   \u2502");  // a disabled Default button is not marked
}

TEST_F(DefaultButtonTest, AHeldButtonLooksPressedWhileThePointerIsOverIt) {
  // " &Weg ": rows 6 to 8, columns 17 to 26; held, it has the focus.
  struct Step {
    MouseAction action;
    int column;
    std::string row;
    int top_edge, bottom_edge;
  };
  const std::vector<Step> steps = {
      {MouseAction::Press, 19, "\u2551   Weg  \u2551", 0, 15},  // pushed in: the caption one column on
      {MouseAction::Drag, 30, "\u2551  Weg   \u2551", 15, 15},  // off it: as focused
      {MouseAction::Drag, 20, "\u2551   Weg  \u2551", 0, 15},
      {MouseAction::Release, 20, "\u2551  Weg   \u2551", 15, 15},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.column);
    backend.mouse(step.action, 7, step.column);
    runtime.runUntilIdle();
    EXPECT_EQ(backend.text(7, 17, 10), step.row);
    EXPECT_EQ(backend.cell(6, 17).foreground, step.top_edge);
    EXPECT_EQ(backend.cell(8, 26).foreground, step.bottom_edge);
  }
}

class WrappedLabelTest : public FormsFixture {};

TEST_F(WrappedLabelTest, BreaksBetweenWordsAndAtLineEnds) {
  runtime.define({{"Hinweis", 0, 0, 4, 30, "", 7, 0, None,
                   {{"Text", K::Label, 0, 0, 4, 12, "Laufwerk C: nicht bereit\r\nWeiter", 0, 7, 0}}},
                  {}});
  runtime.form("Hinweis").show();
  runtime.doEvents();
  EXPECT_EQ(backend.text(0, 0, 12), "Laufwerk C: ");
  EXPECT_EQ(backend.text(1, 0, 12), "nicht bereit");
  EXPECT_EQ(backend.text(2, 0, 12), "Weiter      ");
}

}  // namespace
}  // namespace korax::forms
