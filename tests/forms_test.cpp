// SPDX-License-Identifier: GPL-2.0-or-later
// The forms run time driven as a user drives it: scripted keys, mouse
// clicks and clock on the headless screen, over small forms made for the
// purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/errors.h"
#include "platform/forms/forms.h"
#include "platform/screen/headless_backend.h"
#include "platform/screen/platform.h"
#include "tests/error_of.h"
#include "tests/forms_fixture.h"

namespace korax::forms {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using K = ControlKind;

// defineLogged() registers a logger for each of these, and logged() uses the same list to tell
// event lines from other lines. An event missing here would be neither logged nor recognised.
constexpr Event kEveryEvent[] = {Event::Load,     Event::Unload,    Event::Paint,   Event::Click,
                                  Event::Change,   Event::GotFocus,  Event::LostFocus, Event::KeyDown,
                                  Event::KeyPress, Event::MouseDown, Event::Timer};

// The names become part of the log lines and logged() compares against them, so two events must
// not share one.
std::string eventName(Event event) {
  switch (event) {
    case Event::Load: return "Load";
    case Event::Unload: return "Unload";
    case Event::Paint: return "Paint";
    case Event::Click: return "Click";
    case Event::Change: return "Change";
    case Event::GotFocus: return "GotFocus";
    case Event::LostFocus: return "LostFocus";
    case Event::KeyDown: return "KeyDown";
    case Event::KeyPress: return "KeyPress";
    case Event::MouseDown: return "MouseDown";
    case Event::Timer: return "Timer";
  }
  return "?";
}

// The tests share one pattern: define a form, show it, clear the log, queue keys or mouse actions
// on the backend, let the run time work them off with runUntilIdle(), then compare the log or the
// state of the controls.
class FormsTest : public FormsFixture {
 protected:
  // Defines a form whose handlers log every event of the form and of its
  // controls as "<name>.<event>", arrays with "(<index>)", key events with
  // their code ("Text1.KeyDown 65", "Text1.KeyPress 97") and MouseDown with
  // its button.  `more` may replace some of them.
  void defineLogged(FormLayout layout, std::function<void(Form&)> more = {}) {
    // The form's own name comes first, so its events are logged like those of a control. The
    // elements of a control array share one name, which is entered once; describe() tells them
    // apart by index.
    std::vector<std::string> names = {layout.name};
    for (const auto& row : layout.controls)
      if (std::find(names.begin(), names.end(), row.name) == names.end()) names.push_back(row.name);
    // The names and `more` are captured by value because this function runs when the form loads,
    // long after defineLogged() has returned.
    runtime.define({layout, [this, names, more](Form& form) {
                      for (const auto& name : names)
                        for (Event event : kEveryEvent)
                          form.on(name, event, [this, name, event](EventArgs& args) { log.push_back(describe(name, event, args)); });
                      // Running last lets these handlers take the place of the loggers for the
                      // same control and event. Such a handler must write its own line if the test
                      // wants to see the event.
                      if (more) more(form);
                    }});
  }

  // A negative index means the control is no array element. Index 1 of "Knopf" gives
  // "Knopf(1).Click", a plain text box "Text1.KeyDown 65".
  static std::string describe(const std::string& name, Event event, const EventArgs& args) {
    std::string line = name + (args.index >= 0 ? "(" + std::to_string(args.index) + ")" : "") + "." + eventName(event);
    if (event == Event::KeyDown) line += " " + std::to_string(args.keyCode);
    if (event == Event::KeyPress) line += " " + std::to_string(args.keyAscii);
    if (event == Event::MouseDown) line += " " + std::to_string(args.button);
    return line;
  }

  // Asking for a form that is not loaded loads it, so this is meant for forms already in use. The
  // empty string means that no control has the focus.
  std::string focusedName(std::string_view form) {
    Control* focused = runtime.form(form).focused();
    return focused == nullptr ? "" : focused->name();
  }

  // The log lines of the events of these kinds, and the lines that are no
  // event (written by the tests' own handlers).
  std::vector<std::string> logged(std::initializer_list<Event> kinds) const {
    std::vector<std::string> kept;
    for (const auto& line : log) {
      const auto dot = line.find('.');
      // The kind stands between the first dot and the next blank: in "Text1.KeyDown 65" the dot is
      // at 5 and the blank at 13, which leaves 7 characters, "KeyDown". Without a blank the count
      // becomes huge and substr stops at the end of the line.
      const std::string kind = dot == std::string::npos ? "" : line.substr(dot + 1, line.find(' ', dot) - dot - 1);
      const bool is_event = std::any_of(std::begin(kEveryEvent), std::end(kEveryEvent),
                                        [&](Event e) { return eventName(e) == kind; });
      const bool wanted = std::any_of(kinds.begin(), kinds.end(), [&](Event e) { return eventName(e) == kind; });
      // A line such as "modal begins" names no event and is kept whatever kinds were asked for, so
      // its place among the events can be checked.
      if (!is_event || wanted) kept.push_back(line);
    }
    return kept;
  }
  std::vector<std::string> clicksAndChanges() const { return logged({Event::Click, Event::Change}); }

  // It grows over the whole test. Tests clear it after show() and setFocus() so that only the
  // events of the action under test remain.
  std::vector<std::string> log;
};

// A dialog with every focus rule in it: tab indices out of screen order, a
// disabled, a hidden and a no-tab-stop control, labels with access keys.
FormLayout dialog() {
  // The tab indices give the order Befehl1 0, Text1 2, Kontroll1 3, Befehl2 4, Kontroll2 8. The
  // label at 1 sits just before Text1 so that its access key leads there, and 5 to 7 belong to the
  // buttons that Tab must skip.
  return {"Dialog", 2, 5, 16, 60, "Dialog", 7, 0, None,
          {
              {"Titel", K::Label, 0, 0, 1, 60, "Dialog", 9, 14, 4, Centred},
              {"Bezeichnung1", K::Label, 2, 2, 1, 8, "&Name:", 1, 7, 0},
              {"Text1", K::TextBox, 2, 10, 1, 10, "abc", 2, 8, 15},
              {"Kontroll1", K::CheckBox, 4, 2, 1, 20, "&Mit Subdir", 3, 7, 0},
              {"Kontroll2", K::CheckBox, 5, 2, 1, 20, "&\x94" "ffnen", 8, 7, 0},
              {"Befehl1", K::CommandButton, 10, 2, 3, 10, " &OK ", 0, 7, 0, DefaultButton},
              {"Befehl2", K::CommandButton, 10, 14, 3, 14, " &Abbruch ", 4, 7, 0, CancelButton},
              {"Befehl3", K::CommandButton, 10, 30, 3, 10, " &Aus ", 5, 7, 0, Disabled},
              {"Befehl4", K::CommandButton, 10, 42, 3, 10, " &Weg ", 6, 7, 0, Hidden},
              {"Befehl5", K::CommandButton, 13, 2, 3, 10, " &Nie ", 7, 7, 0, NoTabStop},
          }};
}

TEST_F(FormsTest, TabOrderRunsOverEnabledVisibleTabStopsByTabIndex) {
  defineLogged(dialog());
  // The form was defined as "Dialog": form names are found regardless of case.
  runtime.form("dialog").show();
  EXPECT_EQ(focusedName("Dialog"), "Befehl1");  // lowest tab index

  // From index 0 the focus goes to 2, 3, 4 and 8 and wraps to 0, passing over the disabled, the
  // hidden and the no-tab-stop button.
  const std::vector<std::string> forward = {"Text1", "Kontroll1", "Befehl2", "Kontroll2", "Befehl1"};
  for (const auto& expected : forward) {
    backend.pressKey(KeyCode::Tab);
    runtime.runUntilIdle();
    EXPECT_EQ(focusedName("Dialog"), expected);
  }
  // The second argument holds Shift down, so from index 0 the focus wraps backwards to 8.
  backend.pressKey(KeyCode::Tab, true);
  runtime.runUntilIdle();
  EXPECT_EQ(focusedName("Dialog"), "Kontroll2");

  // No control has the focus (none could take it when the form showed):
  // Shift+Tab starts from the end of the order, Tab from its start.
  const std::vector<std::string> tab_stops = {"Text1", "Kontroll1", "Kontroll2", "Befehl1", "Befehl2"};
  for (const auto& [backwards, expected] : {std::pair{true, "Kontroll2"}, std::pair{false, "Befehl1"}}) {
    SCOPED_TRACE(backwards ? "Shift+Tab" : "Tab");
    // A fresh load for each direction, since the focus left by the round before would decide where
    // Tab starts.
    runtime.form("Dialog").unload();
    Form& form = runtime.form("Dialog");
    // With all tab stops disabled, show() finds nothing to focus: Befehl5 is still enabled but has
    // no tab stop. Enabling them afterwards does not hand out the focus, which the ASSERT below
    // makes sure of.
    for (const auto& name : tab_stops) form[name].setEnabled(false);
    form.show();
    for (const auto& name : tab_stops) form[name].setEnabled(true);
    ASSERT_EQ(focusedName("Dialog"), "");
    backend.pressKey(KeyCode::Tab, backwards);
    runtime.runUntilIdle();
    EXPECT_EQ(focusedName("Dialog"), expected);
  }
}

TEST_F(FormsTest, AccessKeysActOnTheirControl) {
  struct Case {
    const char* keys;  // letters pressed with Alt
    std::string focused;
    std::vector<std::string> events;
  };
  // "n" belongs to the label with tab index 1, so the focus goes to the next control, Text1 at 2,
  // and nothing is clicked. "mm" ticks the box and clears it again, with a Click for each.
  const std::vector<Case> cases = {
      {"o", "Befehl1", {"Befehl1.Click"}},
      {"O", "Befehl1", {"Befehl1.Click"}},
      {"m", "Kontroll1", {"Kontroll1.Click"}},
      {"mm", "Kontroll1", {"Kontroll1.Click", "Kontroll1.Click"}},
      {"\x94", "Kontroll2", {"Kontroll2.Click"}},  // ö
      {"\x99", "Kontroll2", {"Kontroll2.Click"}},  // Ö
      {"n", "Text1", {}},                          // label: the next control in tab order
      {"x", "Befehl1", {}},                        // no such key
  };
  defineLogged(dialog());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Unloading puts the focus back on Befehl1 and the check boxes back to clear; the case with
    // the unknown key depends on that starting point.
    if (runtime.isLoaded("Dialog")) runtime.form("Dialog").unload();
    runtime.form("Dialog").show();
    log.clear();
    // Each byte is one key, so the umlauts are given as single code page characters and not as
    // UTF-8.
    for (const char* key = c.keys; *key != 0; ++key) backend.pressAlt(*key);
    runtime.runUntilIdle();
    EXPECT_EQ(focusedName("Dialog"), c.focused);
    EXPECT_EQ(clicksAndChanges(), c.events);
  }
}

TEST_F(FormsTest, AccessKeysOfDisabledAndHiddenControlsDoNothing) {
  defineLogged(dialog());
  runtime.form("Dialog").show();
  log.clear();
  backend.pressAlt('a');  // " &Aus " is disabled; " &Abbruch " also has A and is usable
  backend.pressAlt('w');  // hidden
  runtime.runUntilIdle();
  // One Click in all: the disabled button that comes later with the same letter does not get in
  // the way of Befehl2, and the hidden button stays silent.
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{"Befehl2.Click"});
}

TEST_F(FormsTest, PlainLettersWorkAsAccessKeysExceptInTextBoxes) {
  defineLogged(dialog());
  runtime.form("Dialog").show();
  log.clear();
  // Befehl1 has the focus after show(), and a button has no use for the letter itself.
  backend.type("m");  // focus on a button: ticks "Mit Subdir"
  runtime.runUntilIdle();
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{"Kontroll1.Click"});
  runtime.form("Dialog")["Text1"].setFocus();
  log.clear();
  backend.type("m");
  runtime.runUntilIdle();
  // The letter lands after "abc", since a text box that receives the focus has its caret at the
  // end.
  EXPECT_EQ(runtime.form("Dialog")["Text1"].text(), "abcm");
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{"Text1.Change"});
}

// A picture box that its form gives keys to keeps its plain letters, as a
// text box does; on the other kinds a plain letter stays an access key.
TEST_F(FormsTest, PlainLettersOnAPictureBoxWithKeysAreItsOwn) {
  // The first expected event also tells where the focus should end up, so a case must not have an
  // empty list.
  const struct {
    const char* focus;
    std::vector<std::string> events;
  } cases[] = {
      {"Bild1", {"Bild1.KeyDown 77", "Bild1.KeyPress 109"}},  // its handlers get the letter, nothing else
      {"Bild2", {"Kontroll1.Click"}},                         // no key handler: an access key
      {"Befehl1", {"Kontroll1.Click"}},
      {"Kontroll2", {"Kontroll1.Click"}},
      {"Liste1", {"Kontroll1.Click"}},
  };
  const FormLayout layout = {"Tasten", 2, 5, 14, 60, "", 7, 0, None,
                             {
                                 {"Kontroll1", K::CheckBox, 0, 2, 1, 20, "&Mit Subdir", 0, 7, 0},
                                 {"Kontroll2", K::CheckBox, 1, 2, 1, 20, "Ohne", 1, 7, 0},
                                 {"Befehl1", K::CommandButton, 2, 2, 3, 10, " &OK ", 2, 7, 0},
                                 {"Liste1", K::ListBox, 5, 2, 3, 10, "", 3, 7, 0, None, {}, {.items = {"eins", "zwei"}}},
                                 {"Bild1", K::PictureBox, 0, 30, 3, 10, "", 4, 7, 0},
                                 {"Bild2", K::PictureBox, 4, 30, 3, 10, "", 5, 7, 0},
                             }};
  // Only these handlers write to the log, so an exact comparison works without filtering. Bild1
  // and Bild2 differ in nothing that matters but the key handlers, which makes those the deciding
  // point.
  runtime.define({layout, [this](Form& form) {
                    form.on("Kontroll1", Event::Click, [this](EventArgs&) { log.push_back("Kontroll1.Click"); });
                    for (Event event : {Event::KeyDown, Event::KeyPress})
                      form.on("Bild1", event, [this, event](EventArgs& args) { log.push_back(describe("Bild1", event, args)); });
                  }});
  Form& form = runtime.form("Tasten");
  form.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    form[c.focus].setFocus();
    log.clear();
    backend.type("m");
    runtime.runUntilIdle();
    EXPECT_EQ(log, c.events);
    // A letter taken as an access key moves the focus to the check box; one that the picture box
    // keeps leaves the focus where it was.
    EXPECT_EQ(focusedName("Tasten"), c.events.front() == "Kontroll1.Click" ? "Kontroll1" : c.focus);
  }
}

TEST_F(FormsTest, EnterAndEscapeClickDefaultCancelOrFocusedButton) {
  struct Case {
    const char* focus;
    KeyCode key;
    std::string clicked;
  };
  // Enter on a focused button clicks that button even if another one is the Default. Escape goes
  // to the Cancel button even from the Default button.
  const std::vector<Case> cases = {
      {"Text1", KeyCode::Enter, "Befehl1.Click"},
      {"Kontroll1", KeyCode::Enter, "Befehl1.Click"},
      {"Befehl2", KeyCode::Enter, "Befehl2.Click"},
      {"Text1", KeyCode::Escape, "Befehl2.Click"},
      {"Befehl1", KeyCode::Escape, "Befehl2.Click"},
  };
  defineLogged(dialog());
  runtime.form("Dialog").show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    runtime.form("Dialog")[c.focus].setFocus();
    // Cleared after setFocus(), so the expected list holds the result of the key alone.
    log.clear();
    backend.pressKey(c.key);
    runtime.runUntilIdle();
    EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{c.clicked});
  }
}

TEST_F(FormsTest, SpaceTogglesCheckBoxAndPressesButton) {
  defineLogged(dialog());
  Form& form = runtime.form("Dialog");
  form.show();
  form["Kontroll1"].setFocus();
  // Two blanks tick the box and clear it again, 0 to 1 to 0.
  backend.type("  ");
  runtime.runUntilIdle();
  EXPECT_EQ(form["Kontroll1"].value(), 0);
  // Greyed is 2, which a user cannot reach by toggling here; it is set in code to see where the
  // next blank leads.
  form["Kontroll1"].setValue(2);
  backend.type(" ");
  runtime.runUntilIdle();
  EXPECT_EQ(form["Kontroll1"].value(), 0);  // greyed goes to clear
  form["Befehl2"].setFocus();
  // Setting the value and toggling the box have logged Clicks of their own, which must go before
  // the button is tried.
  log.clear();
  backend.type(" ");
  runtime.runUntilIdle();
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{"Befehl2.Click"});
}

TEST_F(FormsTest, ValueSetInCodeRaisesClickAtOnceAlsoFromAnotherHandler) {
  FormLayout layout{"Pair", 2, 2, 10, 40, "", 7, 0, None,
                    {{"Kontroll1", K::CheckBox, 1, 1, 1, 20, "&Eins", 0, 7, 0},
                     {"Kontroll2", K::CheckBox, 2, 1, 1, 20, "&Zwei", 1, 7, 0},
                     {"Liste", K::ListBox, 3, 1, 4, 20, "", 2, 7, 0, None, "", {.items = {"a", "b", "c"}}}}};
  runtime.define({layout, [this](Form& form) {
                    // The handler changes another control while it runs itself. The nested Click
                    // has to be finished by the time setValue() returns, so "two clicked" falls
                    // between the two lines logged here.
                    form.on("Kontroll1", Event::Click, [this, &form](EventArgs&) {
                      log.push_back("one begins");
                      if (form["Kontroll1"].value() == 1) form["Kontroll2"].setValue(2);
                      log.push_back("one ends, two is " + std::to_string(form["Kontroll2"].value()));
                    });
                    form.on("Kontroll2", Event::Click, [this](EventArgs&) { log.push_back("two clicked"); });
                    // The handler reads the list's text, so "list b" also shows that the selection
                    // is in place before Click is raised.
                    form.on("Liste", Event::Click, [this, &form](EventArgs&) {
                      log.push_back("list " + form["Liste"].text());
                    });
                  }});
  Form& form = runtime.form("Pair");
  // The form is loaded but never shown, and setting a value still raises Click. The call logs "one
  // begins", "two clicked" and "one ends, two is 2" before "returned" is written.
  form["Kontroll1"].setValue(1);
  log.push_back("returned");
  form["Kontroll1"].setValue(1);  // unchanged: no Click
  form["Liste"].setListIndex(1);
  // Selecting the same row again raises no second Click, just as setting an unchanged value does
  // not.
  form["Liste"].setListIndex(1);
  EXPECT_EQ(log, (std::vector<std::string>{"one begins", "two clicked", "one ends, two is 2", "returned", "list b"}));
}

TEST_F(FormsTest, ValuesAControlDoesNotTakeAreRefused) {
  defineLogged(dialog());
  Form& form = runtime.form("Dialog");
  // These are the neighbours of the valid values 0, 1 and 2.
  for (int bad : {-1, 3}) {
    try {
      form["Kontroll1"].setValue(bad);
      FAIL() << bad;
    } catch (const DosError& error) {
      EXPECT_EQ(error.code(), ErrorCode::InvalidPropertyValue);
    }
  }
  // Colours run from 0 to 15, so 16 is the first one refused.
  EXPECT_THROW(form["Kontroll1"].setForeColor(16), DosError);
  EXPECT_THROW(form["Befehl3"].setFocus(), DosError);  // disabled
  // A refused value leaves the old one in place.
  EXPECT_EQ(form["Kontroll1"].value(), 0);
  EXPECT_THROW(runtime.desktopSetting(kDesktopSettings), DosError);
  EXPECT_THROW(runtime.setDesktopSetting(-1, 0), DosError);
}

TEST_F(FormsTest, PropertiesOfAnotherKindAreRefused) {
  defineLogged(dialog());
  Form& form = runtime.form("Dialog");
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  // Each call is wrapped in a function so that errorOf() can run it and catch what it raises.
  const std::vector<Case> cases = {
      {"AddItem on a button", [&] { form["Befehl1"].addItem("x"); }},
      {"ListIndex on a text box", [&] { form["Text1"].setListIndex(0); }},
      {"Value on a label", [&] { form["Titel"].setValue(1); }},
      {"Path on a check box", [&] { form["Kontroll1"].setPath("C:\\"); }},
      {"Drive on a text box", [&] { form["Text1"].setDrive("c:"); }},
      {"Max on a check box", [&] { form["Kontroll1"].setMax(3); }},
      {"Interval on a button", [&] { form["Befehl1"].setInterval(100); }},
      {"Print on a label", [&] { form["Titel"].print("x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // errorOf() returns no value when nothing is raised, so the comparison fails for a call that
    // goes through as well as for one with a different error.
    EXPECT_EQ(errorOf(c.call), ErrorCode::InvalidPropertyValue);
  }
  // Reading is more lenient than setting: a button answers a list count of 0 and a text box a list
  // index of -1 without an error. The caption shows that the refused calls changed nothing.
  EXPECT_EQ(form["Titel"].caption(), "Dialog");
  EXPECT_EQ(form["Befehl1"].listCount(), 0);
  EXPECT_EQ(form["Text1"].listIndex(), -1);
}

TEST_F(FormsTest, FailureInAHandlerEndsOnlyThatHandlerAndReachesTheObserver) {
  std::vector<std::string> failures;
  // The observer is told the form, the control and the event along with the code, so the test can
  // see which handler a failure came from.
  runtime.setFailureObserver([&](const HandlerFailure& failure) {
    failures.push_back(failure.form + "." + failure.control + "." + eventName(failure.event) + " " +
                       std::to_string(static_cast<int>(failure.code)));
  });
  defineLogged(dialog(), [this](Form& form) {
    form.on("Befehl1", Event::Click, [this](EventArgs&) {
      log.push_back("before");
      // The file does not exist, so this raises error 53 and leaves the handler; "after" must
      // never show up in the log.
      platform.files.openInput(platform.files.freeFile(), "C:\\FEHLT.DAT");
      log.push_back("after");
    });
    // A failure path of its own: it leaves silently, but tells the observer.
    form.on("Befehl2", Event::Click, [this](EventArgs&) {
      // The error is caught here, so the run time would not learn of it by itself. reportFailure()
      // passes it on, and the observer sees it under Befehl2.Click, the handler that is running.
      try {
        runtime.form("Dialog")["Kontroll1"].setValue(7);
      } catch (const DosError& error) {
        runtime.reportFailure(error);
      }
    });
  });
  runtime.form("Dialog").show();
  // Enter is pressed twice to show that a handler which failed once is called again, and Escape
  // that other handlers still work.
  backend.pressKey(KeyCode::Enter);
  backend.pressKey(KeyCode::Enter);
  backend.pressKey(KeyCode::Escape);
  EXPECT_TRUE(runtime.runUntilIdle());
  // Both handlers took the place of the loggers, so no Click lines appear, only what the first one
  // writes.
  EXPECT_EQ(clicksAndChanges(), (std::vector<std::string>{"before", "before"}));
  EXPECT_EQ(failures, (std::vector<std::string>{"Dialog.Befehl1.Click 53", "Dialog.Befehl1.Click 53",
                                                "Dialog.Befehl2.Click 380"}));
}

TEST_F(FormsTest, ModalShowReturnsWhenTheFormIsHiddenOrUnloaded) {
  for (bool unload : {false, true}) {
    SCOPED_TRACE(unload);
    runtime.define({{"Outer", 1, 1, 10, 30, "", 7, 0, None, {{"Open", K::CommandButton, 1, 1, 3, 10, " &Auf ", 0, 7, 0}}},
                    [this](Form& form) {
                      form.on("Open", Event::Click, [this](EventArgs&) {
                        log.push_back("opening");
                        // show(true) returns only when the inner form is gone. Meanwhile it works
                        // off the keys already queued, so the Alt+Z that closes the form can be
                        // pressed before the run starts.
                        runtime.form("Inner").show(true);
                        log.push_back("inner closed");
                      });
                    }});
    runtime.define({{"Inner", 3, 3, 8, 30, "", 7, 0, None, {{"Close", K::CommandButton, 1, 1, 3, 10, " &Zu ", 0, 7, 0}}},
                    [this, unload](Form& form) {
                      // `unload` is captured by value for each round, so the same button hides the
                      // form in the first round and unloads it in the second.
                      form.on("Close", Event::Click, [this, unload, &form](EventArgs&) {
                        log.push_back("closing");
                        if (unload) form.unload();
                        else form.hide();
                      });
                    }});
    log.clear();
    runtime.form("Outer").show();
    backend.pressAlt('a');
    // If this key reached the outer form, "opening" would be logged a second time.
    backend.pressAlt('a');  // the inner form is modal: the outer one gets no keys
    backend.pressAlt('z');
    runtime.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"opening", "closing", "inner closed"}));
    // A hidden form stays loaded, an unloaded one does not; show(true) has to return for both.
    EXPECT_EQ(runtime.isLoaded("Inner"), !unload);
    EXPECT_EQ(runtime.activeForm(), &runtime.form("Outer"));
    // Both forms are unloaded before the next round defines them again under the same names. The
    // inner one is still loaded if it was only hidden.
    runtime.form("Outer").unload();
    if (runtime.isLoaded("Inner")) runtime.form("Inner").unload();
  }
}

TEST_F(FormsTest, TouchingAFormLoadsItAndUnloadBringsBackTheDesign) {
  int loads = 0;
  bool refuse = false;
  runtime.define({dialog(), [&](Form& form) {
                    // An empty name stands for the form itself, as does the form's own name in the
                    // next line.
                    form.on("", Event::Load, [&](EventArgs&) { ++loads; });
                    // `refuse` is captured by reference, so the test can change the answer after
                    // the form has been loaded.
                    form.on("Dialog", Event::Unload, [&](EventArgs& args) { args.cancel = refuse; });
                  }});
  // isLoaded() only asks. It must not load the form, or the count of loads below would be off.
  EXPECT_FALSE(runtime.isLoaded("dialog"));
  // The first touch loads the form and then sets the text; the names of form and control are
  // matched regardless of case.
  runtime.form("DIALOG")["text1"].setText("neu");
  EXPECT_EQ(loads, 1);
  runtime.form("Dialog")["Text1"].setText("neuer");
  EXPECT_EQ(loads, 1);

  refuse = true;
  // The Unload handler sets cancel, so the form stays loaded.
  runtime.form("Dialog").unload();
  EXPECT_TRUE(runtime.isLoaded("Dialog"));
  refuse = false;
  runtime.form("Dialog").unload();
  EXPECT_FALSE(runtime.isLoaded("Dialog"));
  runtime.form("Dialog").show();
  // Showing the unloaded form loads it afresh, which raises Load again and brings back the
  // designed text "abc" in place of "neuer".
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(runtime.form("Dialog")["Text1"].text(), "abc");
}

TEST_F(FormsTest, OptionButtonsExcludeEachOtherWithinTheirContainer) {
  // There are two groups: Option1 to Option3 inside the frame, Option4 and Option5 directly on the
  // form. Each starts with one button selected.
  FormLayout layout{"Gruppen", 1, 1, 20, 60, "", 7, 0, None,
                    {
                        {"Rahmen1", K::Frame, 1, 1, 6, 25, "Eins", 10, 7, 0},
                        {"Option1", K::OptionButton, 0, 1, 1, 20, "&A", 0, 7, 0, Selected, "Rahmen1"},
                        {"Option2", K::OptionButton, 1, 1, 1, 20, "&B", 1, 7, 0, None, "Rahmen1"},
                        {"Option3", K::OptionButton, 2, 1, 1, 20, "&C", 2, 7, 0, None, "Rahmen1"},
                        {"Option4", K::OptionButton, 8, 1, 1, 20, "&D", 3, 7, 0, Selected},
                        {"Option5", K::OptionButton, 9, 1, 1, 20, "&E", 4, 7, 0},
                    }};
  defineLogged(layout);
  Form& form = runtime.form("Gruppen");
  form.show();
  // One digit per button, Option1 first: "10010" means Option1 and Option4 are selected.
  const auto values = [&] {
    std::string out;
    for (int i = 1; i <= 5; ++i) out += form["Option" + std::to_string(i)].value() != 0 ? '1' : '0';
    return out;
  };
  EXPECT_EQ(values(), "10010");
  // Option1 goes out and Option4 stays, because it has another container.
  form["Option2"].setValue(-1);
  EXPECT_EQ(values(), "01010");
  backend.pressAlt('e');
  runtime.runUntilIdle();
  EXPECT_EQ(values(), "01001");

  // The arrow keys move focus and selection together. From Option2, Down goes to Option3 and the
  // next Down wraps to Option1; Up from there wraps back to Option3. Option5 stays selected
  // throughout.
  form["Option2"].setFocus();
  backend.pressKey(KeyCode::Down);
  runtime.runUntilIdle();
  EXPECT_EQ(values(), "00101");
  backend.pressKey(KeyCode::Down);  // wraps within the frame
  runtime.runUntilIdle();
  EXPECT_EQ(values(), "10001");
  EXPECT_EQ(focusedName("Gruppen"), "Option1");
  backend.pressKey(KeyCode::Up);
  runtime.runUntilIdle();
  EXPECT_EQ(values(), "00101");
}

TEST_F(FormsTest, TextBoxEditsWithCursorKeysAndScrollsLongTexts) {
  defineLogged(dialog());
  Form& form = runtime.form("Dialog");
  form.show();
  Control& box = form["Text1"];
  const CellRect at = box.rect();
  struct Case {
    std::vector<KeyCode> keys;
    std::string typed;
    std::string text;
    int caret;
    // Insert has to be pressed again after the overwrite case, since the mode would otherwise
    // carry over to the next one.
    std::vector<KeyCode> after = {};  // keys that leave the box as it was found
  };
  // In the overwrite case Home and Right put the caret behind "a"; X and Y then replace "b" and
  // "c", which gives "aXY" with the caret at 3. Backspace at the start of the text removes
  // nothing.
  const std::vector<Case> cases = {
      {{}, "de", "abcde", 5},
      {{KeyCode::Home}, "x", "xabc", 1},
      {{KeyCode::Left, KeyCode::Backspace}, "", "ac", 1},
      {{KeyCode::Home, KeyCode::Delete}, "", "bc", 0},
      {{KeyCode::Home, KeyCode::Right, KeyCode::Insert}, "XY", "aXY", 3, {KeyCode::Insert}},
      {{KeyCode::Home, KeyCode::Backspace, KeyCode::End}, "", "abc", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    box.setText("abc");
    // The focus leaves the box and comes back, so each case begins with the caret behind "abc" and
    // not where the last one left it.
    form["Befehl1"].setFocus();
    box.setFocus();
    for (KeyCode key : c.keys) backend.pressKey(key);
    backend.type(c.typed);
    runtime.runUntilIdle();
    EXPECT_EQ(box.text(), c.text);
    // The texts here are shorter than the box, so nothing is scrolled and the cursor's distance
    // from the left edge is the caret position.
    EXPECT_EQ(backend.screen().cursorColumn - at.left, c.caret);  // the caret
    for (KeyCode key : c.after) backend.pressKey(key);
    runtime.runUntilIdle();
  }

  box.setText("");
  backend.type("C:\\PROGRAMME\\SCANNER");  // 20 characters in 10 columns
  runtime.runUntilIdle();
  // The caret stands behind the 20th character and needs a column of its own. The ten columns
  // therefore show positions 11 to 20: the last nine characters and a blank.
  EXPECT_EQ(backend.text(at.top, at.left, 10), "E\\SCANNER ");
  EXPECT_EQ(backend.screen().cursorColumn, at.left + 9);
  // Home scrolls back as well, so the first ten characters show with the cursor on the first.
  backend.pressKey(KeyCode::Home);
  runtime.runUntilIdle();
  EXPECT_EQ(backend.text(at.top, at.left, 10), "C:\\PROGRAM");
  EXPECT_EQ(backend.screen().cursorColumn, at.left);
}

TEST_F(FormsTest, ListBoxKeysAndClicksMoveTheSelection) {
  std::vector<std::string> items;
  for (int i = 0; i < 12; ++i) items.push_back("Eintrag " + std::to_string(i));
  FormLayout layout{"Liste", 1, 1, 20, 40, "", 7, 0, None,
                    {{"Liste1", K::ListBox, 2, 2, 5, 20, "", 0, 15, 0, None, "", {.items = items}}}};
  defineLogged(layout);
  Form& form = runtime.form("Liste");
  form.show();
  Control& list = form["Liste1"];
  struct Step {
    KeyCode key;
    int index;
    int top;
    bool fromNoSelection = false;  // the selection is taken away first
  };
  // Twelve items in five rows: a page is four items and the top row cannot go beyond 7. PageDown
  // from 1 selects 5, which needs top row 1 to be in view. With nothing selected, Down goes to
  // item 0 and PageDown to item 4.
  const std::vector<Step> steps = {{KeyCode::Down, 0, 0},     {KeyCode::Down, 1, 0},  {KeyCode::PageDown, 5, 1},
                                   {KeyCode::End, 11, 7},     {KeyCode::Down, 11, 7}, {KeyCode::PageUp, 7, 7},
                                   {KeyCode::Home, 0, 0},     {KeyCode::Up, 0, 0},
                                   {KeyCode::PageDown, 4, 0, true}};
  for (const auto& s : steps) {
    if (s.fromNoSelection) list.setListIndex(-1);
    backend.pressKey(s.key);
    runtime.runUntilIdle();
    EXPECT_EQ(list.listIndex(), s.index);
    EXPECT_EQ(list.topIndex(), s.top);
  }
  log.clear();
  const CellRect box = list.rect();
  // The last step left item 0 in the top row, so the third row of the box is item 2.
  backend.click(box.top + 2, box.left + 1);
  backend.click(box.top + 2, box.left + 1);  // same row: no second Click
  runtime.runUntilIdle();
  EXPECT_EQ(list.listIndex(), 2);
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{"Liste1.Click"});
  // The last column belongs to the scroll bar and its bottom row is the arrow. It moves the view
  // by one item and leaves the selection alone.
  backend.click(box.top + 4, box.left + box.width - 1);  // the scroll bar's down arrow
  runtime.runUntilIdle();
  EXPECT_EQ(list.topIndex(), 1);
  EXPECT_EQ(list.listIndex(), 2);
}

TEST_F(FormsTest, ScrollBarKeysAndClicks) {
  FormLayout layout{"Bild", 1, 1, 20, 40, "", 7, 0, None,
                    {{"VBildlauf1", K::VScrollBar, 1, 30, 10, 1, "", 0, 7, 0, None, "",
                      {.min = 0, .max = 20, .smallChange = 1, .largeChange = 5, .value = 0}}}};
  defineLogged(layout);
  Form& form = runtime.form("Bild");
  form.show();
  Control& bar = form["VBildlauf1"];
  const CellRect box = bar.rect();
  struct Step {
    std::function<void()> act;
    int value;
  };
  // The steps build on each other's value. The top and bottom rows of the bar are arrows for a
  // change of 1; the track between them changes the value by 5, towards the side of the thumb that
  // was clicked.
  const std::vector<Step> steps = {
      {[&] { backend.pressKey(KeyCode::Down); }, 1},
      {[&] { backend.pressKey(KeyCode::PageDown); }, 6},
      {[&] { backend.pressKey(KeyCode::End); }, 20},
      {[&] { backend.pressKey(KeyCode::Down); }, 20},
      {[&] { backend.click(box.top, box.left); }, 19},
      {[&] { backend.click(box.top + 1, box.left); }, 14},  // track above the thumb
      {[&] { backend.pressKey(KeyCode::Home); }, 0},
      {[&] { backend.click(box.top + box.height - 1, box.left); }, 1},
      {[&] { backend.click(box.top + box.height - 2, box.left); }, 6},
  };
  for (const auto& s : steps) {
    s.act();
    runtime.runUntilIdle();
    EXPECT_EQ(bar.value(), s.value);
  }
  // The thumb has eight rows between the arrows, so seven steps cover 0 to 20. A value of 6 is 6 *
  // 7 / 20 = 2 steps down from row 1, which is row 3.
  EXPECT_EQ(backend.text(box.top + 3, box.left, 1), "\u2588");  // the thumb of 6 in 0..20
  EXPECT_EQ(backend.screen().cursorRow, box.top + 3);          // with the cursor on it
  bar.setMax(-1);  // below Min: the bar stays where it is
  // The value is read after setMax(), so the test only demands that the key and the click leave it
  // alone, whatever the new limit did to it.
  const int stuck = bar.value();
  backend.pressKey(KeyCode::Down);
  backend.click(box.top + box.height - 1, box.left);
  runtime.runUntilIdle();
  EXPECT_EQ(bar.value(), stuck);
}

TEST_F(FormsTest, DriveListChangesByArrowsAndDropDown) {
  FormLayout layout{"Laufwerke", 1, 1, 20, 40, "", 7, 0, None,
                    {{"Laufwerk1", K::DriveList, 2, 2, 1, 9, "", 0, 7, 0},
                     {"Befehl1", K::CommandButton, 10, 2, 3, 10, " &OK ", 1, 7, 0, CancelButton}}};
  defineLogged(layout);
  Form& form = runtime.form("Laufwerke");
  form.show();
  Control& drives = form["Laufwerk1"];
  EXPECT_EQ(drives.drive(), "c:");
  // A: is listed although it has no disk in it; the list shows the drives that exist, ready or
  // not.
  EXPECT_EQ(drives.listCount(), 3);  // a:, c:, d:
  EXPECT_EQ(drives.list(0), "a:");

  log.clear();
  // On the closed list an arrow changes the drive at once and raises Change.
  backend.pressKey(KeyCode::Down);
  runtime.runUntilIdle();
  EXPECT_EQ(drives.drive(), "d:");
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{"Laufwerk1.Change"});

  const CellRect box = drives.rect();
  const auto drop_down = [&] {  // the rows below the drive list
    return backend.text(box.top + 1, box.left + 1, 2) + backend.text(box.top + 2, box.left + 1, 2) +
           backend.text(box.top + 3, box.left + 1, 2);
  };
  // What lies beneath the list is noted before it opens, so that closing it can be checked against
  // the same cells.
  const std::string closed = drop_down();
  backend.click(box.top, box.left);
  runtime.runUntilIdle();
  ASSERT_EQ(drop_down(), "a:c:d:");
  // The first row of the opened list is A:. Choosing it closes the list and works even though the
  // drive is not ready.
  backend.click(box.top + 1, box.left + 1);  // a:
  runtime.runUntilIdle();
  EXPECT_EQ(drop_down(), closed);
  EXPECT_EQ(drives.drive(), "a:");

  // The blank opens the list, Down moves only the highlight, and Escape drops that choice. The
  // drive therefore stays A:.
  backend.type(" ");
  backend.pressKey(KeyCode::Down);
  backend.pressKey(KeyCode::Escape);  // closes the list only
  runtime.runUntilIdle();
  EXPECT_EQ(drives.drive(), "a:");
  // The form has a Cancel button. If Escape went further than the open list, Befehl1.Click would
  // be the last line.
  EXPECT_EQ(clicksAndChanges().back(), "Laufwerk1.Change");
  EXPECT_THROW(drives.setDrive("q:"), DosError);
}

TEST_F(FormsTest, DirectoryListNumbersItsEntriesAndOpensDirectories) {
  FormLayout layout{"Verzeichnis", 1, 1, 20, 40, "", 7, 0, None,
                    {{"Verzeichnis1", K::DirectoryList, 2, 2, 8, 20, "", 0, 7, 0}}};
  defineLogged(layout);
  Form& form = runtime.form("Verzeichnis");
  form.show();
  // The subdirectories are numbered from 0. The current directory is -1 and its parents count down
  // from there: for C:\tools\sub, -2 is C:\tools and -3 the root.
  Control& dirs = form["Verzeichnis1"];
  EXPECT_EQ(dirs.path(), "C:\\");
  EXPECT_EQ(dirs.listCount(), 2);
  EXPECT_EQ(dirs.list(0), "C:\\Daten");
  EXPECT_EQ(dirs.list(1), "C:\\TOOLS");

  dirs.setPath("c:\\tools\\sub");
  EXPECT_EQ(dirs.listIndex(), -1);
  EXPECT_EQ(dirs.list(-1), dirs.path());
  EXPECT_EQ(dirs.list(-3), "C:\\");
  EXPECT_EQ(dirs.listCount(), 0);
  // The path was set in code, so the screen has to be brought up to date before it is read.
  runtime.doEvents();
  const CellRect box = dirs.rect();
  EXPECT_EQ(backend.text(box.top, box.left, 6), "C:\\   ");
  EXPECT_EQ(backend.text(box.top + 1, box.left, 6), " tools");  // as typed
  EXPECT_EQ(backend.text(box.top + 2, box.left, 6), "  sub ");
  EXPECT_EQ(backend.text(box.top + 3, box.left, 6), "      ");

  // The selection moves from -1, the current directory, to -2; the path itself does not change.
  backend.pressKey(KeyCode::Up);  // the parent
  runtime.runUntilIdle();
  EXPECT_EQ(dirs.listIndex(), -2);

  log.clear();
  // The clock stands still between the clicks, so they count as a double click: the first selects
  // the root and raises Click, the second opens it and raises Change.
  backend.click(box.top, box.left + 1);  // the root, twice: opens it
  backend.click(box.top, box.left + 1);
  runtime.runUntilIdle();
  EXPECT_EQ(dirs.path(), "C:\\");
  EXPECT_EQ(clicksAndChanges(), (std::vector<std::string>{"Verzeichnis1.Click", "Verzeichnis1.Change"}));

  // Each refused path must leave both the path and the entries as they were, which the last two
  // checks compare.
  const std::string before = dirs.path();
  EXPECT_THROW(dirs.setPath("a:"), DosError);  // not ready
  EXPECT_THROW(dirs.setPath("C:\\FEHLT"), DosError);
  EXPECT_THROW(dirs.setPath("C:\\" + std::string(300, 'L')), DosError);  // a name too long for the host
  EXPECT_EQ(dirs.path(), before);
  EXPECT_EQ(dirs.listCount(), 2);
}

TEST_F(FormsTest, TimersFireByTheClockAndNeverInsideAHandler) {
  int ticks = 0;
  FormLayout layout{"Uhr", 1, 1, 5, 20, "", 7, 0, None,
                    {{"Zeit1", K::Timer, 0, 0, 0, 0, "", 0, 7, 0, None, "", {.interval = 1000}},
                     {"Befehl1", K::CommandButton, 1, 1, 3, 10, " &Los ", 1, 7, 0}}};
  runtime.define({layout, [&](Form& form) {
                    form.on("Zeit1", Event::Timer, [&](EventArgs&) { ++ticks; });
                    form.on("Befehl1", Event::Click, [&](EventArgs&) {
                      // Five intervals pass while the handler runs, and doEvents() gives the timer
                      // a chance to fire. The count must still be 1 when the handler logs it.
                      clock.advance(5000ms);
                      runtime.doEvents();
                      log.push_back("ticks in handler " + std::to_string(ticks));
                    });
                  }});
  runtime.form("Uhr").show();
  runtime.runUntilIdle();
  EXPECT_EQ(ticks, 0);
  // One millisecond short of the interval nothing may fire; the next one completes the 1000.
  clock.advance(999ms);
  runtime.runUntilIdle();
  EXPECT_EQ(ticks, 0);
  clock.advance(1ms);
  runtime.runUntilIdle();
  EXPECT_EQ(ticks, 1);
  backend.pressAlt('l');
  runtime.runUntilIdle();
  EXPECT_EQ(log, std::vector<std::string>{"ticks in handler 1"});
  // One tick from the first second and one for the time that passed in the handler: missed
  // intervals are not made up for one by one.
  EXPECT_EQ(ticks, 2);  // once after the handler, not five times
  // A disabled timer lets three more intervals go by without a tick.
  runtime.form("Uhr")["Zeit1"].setEnabled(false);
  clock.advance(3000ms);
  runtime.runUntilIdle();
  EXPECT_EQ(ticks, 2);
}

TEST_F(FormsTest, MessageBoxAnswers) {
  struct Case {
    std::function<void()> answer;
    int result;
  };
  const std::vector<Case> cases = {
      {[&] { backend.pressAlt('j'); }, 6},
      {[&] { backend.pressAlt('n'); }, 7},
      {[&] { backend.pressKey(KeyCode::Escape); }, 2},
      {[&] { backend.pressKey(KeyCode::Enter); }, 6},
  };
  for (const auto& c : cases) {
    // The answer is queued first, because messageBox() returns only once the box has been
    // answered. Enter gives the same result as Alt+J.
    c.answer();
    EXPECT_EQ(runtime.messageBox("Wirklich?", 3, "Frage"), c.result);
    // The box is a form of its own and must be unloaded by the time the result is there, so the
    // next round starts without it.
    EXPECT_FALSE(runtime.isLoaded("MessageBox"));
  }
}

TEST_F(FormsTest, MouseActsOnEveryKindAndNotOnDisabledControls) {
  defineLogged(dialog());
  Form& form = runtime.form("Dialog");
  form.show();
  const auto at = [&](const char* name) { return form[name].rect(); };
  struct Case {
    const char* control;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"Befehl2", {"Befehl2.Click"}},
      {"Kontroll1", {"Kontroll1.Click"}},
      {"Befehl3", {}},                  // disabled
      {"Titel", {"Titel.Click"}},       // labels take no focus but are clicked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    log.clear();
    // Half the height hits the middle row of a three-row button and the only row of a check box or
    // label: 3 / 2 = 1 and 1 / 2 = 0.
    backend.click(at(c.control).top + at(c.control).height / 2, at(c.control).left + 1);
    runtime.runUntilIdle();
    EXPECT_EQ(clicksAndChanges(), c.events);
  }
  // The box was clicked once in the loop above, so it is ticked now.
  EXPECT_EQ(form["Kontroll1"].value(), 1);
  backend.click(at("Text1").top, at("Text1").left + 1);
  runtime.runUntilIdle();
  EXPECT_EQ(focusedName("Dialog"), "Text1");
  EXPECT_EQ(backend.screen().cursorColumn, at("Text1").left + 1);  // the caret where it was clicked
}

TEST_F(FormsTest, PictureBoxPrintsInsideItsBorderAndCutsWhatDoesNotFit) {
  // The border takes one cell on each side of the 4 by 7 box, which leaves two rows of five
  // columns to print on.
  FormLayout layout{"Bild", 1, 1, 12, 40, "", 7, 0, None,
                    {{"Bild1", K::PictureBox, 1, 1, 4, 7, "", 0, 7, 4, DoubleBorder}}};
  runtime.define({layout, {}});
  Control& picture = runtime.form("Bild")["Bild1"];
  picture.cls();
  // Positions count from 0 inside the border, so the text starts in the fourth column and only
  // "ab" of "abcdef" fits.
  picture.setCurrentX(3);
  picture.print("abcdef");
  // The print before it ended its line, so this one starts in the first column of the second row.
  picture.print("xy");
  picture.print("dropped");
  std::string drawn;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 5; ++column) drawn += static_cast<char>(picture.drawn(row, column).character);
  EXPECT_EQ(drawn, "   abxy   ");
  // Each print moves one line down, also the third, for which there was no row left.
  EXPECT_EQ(picture.currentY(), 3);
}

TEST_F(FormsTest, ControlArraysPassTheirIndex) {
  // Both buttons have the same name and are told apart by index, so one handler serves them both.
  FormLayout layout{"Feld", 1, 1, 12, 40, "", 7, 0, None,
                    {{"Knopf", K::CommandButton, 1, 1, 3, 10, " &Eins ", 0, 7, 0, None, "", {.index = 0}},
                     {"Knopf", K::CommandButton, 1, 12, 3, 10, " &Zwei ", 1, 7, 0, None, "", {.index = 1}}}};
  defineLogged(layout);
  runtime.form("Feld").show();
  backend.pressAlt('z');
  backend.pressAlt('e');
  runtime.runUntilIdle();
  EXPECT_EQ(clicksAndChanges(), (std::vector<std::string>{"Knopf(1).Click", "Knopf(0).Click"}));
  // An array element is fetched by name and index, and its name too is matched regardless of case.
  EXPECT_EQ(runtime.form("Feld").control("KNOPF", 1).caption(), " &Zwei ");
}

TEST_F(FormsTest, EndingTheProgramLeavesTheLastScreenWithTheBackend) {
  runtime.define({dialog(), [this](Form& form) {
                    form.on("Befehl2", Event::Click, [this](EventArgs&) {
                      runtime.hideAllForms();
                      // The text screen counts rows and columns from 1, the backend from 0, so (2,
                      // 7) here is cell (1, 6) in the check below.
                      platform.screen.locate(2, 7);
                      platform.screen.print("ENDE", false);
                      runtime.end();
                    });
                  }});
  // The key is queued before run(), which does not return until the program has ended.
  backend.pressKey(KeyCode::Escape);
  runtime.run("Dialog");
  EXPECT_TRUE(runtime.ended());
  // The screen can still be read after the shutdown and shows what was printed last.
  EXPECT_TRUE(backend.isShutDown());
  EXPECT_EQ(backend.text(1, 6, 4), "ENDE");
}

// ------------------------------------------------------------ event paths

// Two forms, the upper one over part of the lower one.
FormLayout lowerForm() {
  // Unter covers rows 6 to 8 and columns 21 to 30 of the screen and so lies beneath the upper
  // form, which covers rows 4 to 8 and columns 15 to 38. Andere lies clear of it.
  return {"Unten", 1, 1, 14, 60, "", 7, 0, None,
          {{"Auf", K::CommandButton, 1, 1, 3, 10, " &Auf ", 0, 7, 0},
           {"Andere", K::CommandButton, 10, 40, 3, 12, " A&ndere ", 1, 7, 0},
           {"Unter", K::CommandButton, 5, 20, 3, 10, " &Unter ", 2, 7, 0}}};
}

// The options make it possible to define the same form disabled, as a notice that takes no input.
FormLayout upperForm(Option options = None) {
  return {"Oben", 4, 15, 5, 24, "", 7, 0, options,
          {{"Zu", K::CommandButton, 1, 1, 3, 8, " &Zu ", 0, 7, 0},
           {"Hinweis", K::Label, 1, 12, 1, 10, "Hinweis", 1, 7, 0}}};
}

TEST_F(FormsTest, ModalFormBlocksClicksAndKeysToTheFormsBeneath) {
  defineLogged(lowerForm(), [this](Form& form) {
    form.on("Auf", Event::Click, [this](EventArgs&) {
      log.push_back("modal begins");
      runtime.form("Oben").show(true);
      log.push_back("modal ends");
    });
  });
  // Hiding the form ends the modal show(true) in the handler of the lower form. This handler
  // replaces the logger, so a click on Zu appears only as MouseDown.
  defineLogged(upperForm(), [](Form& form) { form.on("Zu", Event::Click, [&form](EventArgs&) { form.hide(); }); });
  Form& lower = runtime.form("Unten");
  lower.show();
  const CellRect other = lower["Andere"].rect();
  // The form is loaded here to learn where its button will be; it is not shown before Alt+A.
  const CellRect close = runtime.form("Oben")["Zu"].rect();
  backend.pressAlt('a');                      // opens the modal form
  backend.click(other.top + 1, other.left + 2);  // beneath: nothing
  backend.pressAlt('u');                      // the access key of a button beneath: nothing
  backend.click(lower.rect().top, lower.rect().left + 50);  // the lower form's own ground: nothing
  backend.click(close.top + 1, close.left + 2);  // closes the modal form
  backend.click(other.top + 1, other.left + 2);  // now it counts
  runtime.runUntilIdle();
  // MouseDown is asked for as well, since a blocked click must not even get that far. Auf has none
  // because it was pressed by key.
  EXPECT_EQ(logged({Event::Click, Event::MouseDown}),
            (std::vector<std::string>{"modal begins", "Zu.MouseDown 1", "modal ends", "Andere.MouseDown 1",
                                      "Andere.Click"}));
}

TEST_F(FormsTest, DisabledFormTakesNoClicksAndLetsKeysGoToTheFormBeneath) {
  defineLogged(lowerForm());
  defineLogged(upperForm(Disabled));
  runtime.form("Unten").show();
  Form& notice = runtime.form("Oben");
  notice.show();
  const CellRect beneath = runtime.form("Unten")["Unter"].rect();
  // Without the overlap the first click would miss the notice and prove nothing.
  ASSERT_TRUE(notice.rect().contains(beneath.top + 1, beneath.left + 2));
  log.clear();
  // The disabled form swallows the click. It neither reacts nor lets it through to the button it
  // covers.
  backend.click(beneath.top + 1, beneath.left + 2);  // on the notice, over a button of the lower form
  backend.click(notice.rect().top + 2, notice.rect().left + 14);  // its label
  backend.click(notice.rect().top + 4, notice.rect().left + 20);  // its ground
  backend.pressAlt('z');  // the notice's own button: not active, takes no keys
  // Keys behave differently from clicks: they pass the disabled form, so Andere gets the focus and
  // its Click.
  backend.pressAlt('n');  // the lower form is the active one
  runtime.runUntilIdle();
  EXPECT_EQ(logged({Event::Click, Event::MouseDown, Event::GotFocus}),
            (std::vector<std::string>{"Andere.GotFocus", "Andere.Click"}));
}

TEST_F(FormsTest, KeyPressHandlerChangesOrSwallowsTheKey) {
  defineLogged(dialog(), [this](Form& form) {
    form.on("Text1", Event::KeyPress, [this, &form](EventArgs& args) {
      // Logged before the code is changed, so the log shows the key as it came in.
      log.push_back(describe("Text1", Event::KeyPress, args));
      // Setting the code to 0 drops the key: "x" is not typed, and Enter does not reach the
      // Default button.
      if (args.keyAscii == 'x' || args.keyAscii == 13) args.keyAscii = 0;
      if (args.keyAscii == 'a') args.keyAscii = 'A';
      if (args.keyAscii == 'm') form["Kontroll1"].setFocus();
    });
  });
  Form& form = runtime.form("Dialog");
  form.show();
  form["Text1"].setFocus();
  log.clear();
  backend.type("xab");
  backend.pressKey(KeyCode::Enter);  // swallowed: the Default button is not clicked
  runtime.runUntilIdle();
  // "x" is gone, "a" has become "A" and "b" is unchanged, all typed behind "abc". Change is raised
  // for the two that arrived.
  EXPECT_EQ(form["Text1"].text(), "abcAb");
  EXPECT_EQ(logged({Event::Click, Event::Change, Event::KeyDown, Event::KeyPress}),
            (std::vector<std::string>{"Text1.KeyDown 88", "Text1.KeyPress 120", "Text1.KeyDown 65", "Text1.KeyPress 97",
                                      "Text1.Change", "Text1.KeyDown 66", "Text1.KeyPress 98", "Text1.Change",
                                      "Text1.KeyDown 13", "Text1.KeyPress 13"}));

  // A handler that sends the focus elsewhere is done with the key: it is
  // neither typed into the text box nor taken as the check box's access key.
  backend.type("m");
  runtime.runUntilIdle();
  EXPECT_EQ(focusedName("Dialog"), "Kontroll1");
  EXPECT_EQ(form["Text1"].text(), "abcAb");
  EXPECT_EQ(form["Kontroll1"].value(), 0);
}

TEST_F(FormsTest, HidingOrDisablingTheFocusedControlMovesTheFocusOn) {
  struct Case {
    const char* focus;
    std::function<void(Form&)> act;
    std::vector<std::string> events;
    std::function<void(Form&)> handlers = {};
  };
  // This handler takes the place of the logger for Text1.LostFocus, so it writes that line itself
  // before it moves the focus.
  const auto lost_focus_sends_it_on = [this](Form& f) {
    f.on("Text1", Event::LostFocus, [this, &f](EventArgs&) {
      log.push_back("Text1.LostFocus");
      f["Kontroll2"].setFocus();
    });
  };
  // When the focused control drops out, the focus goes to the next tab stop, and from the last
  // one, Kontroll2, around to Befehl1. Hiding a control that does not have the focus raises no
  // focus event.
  const std::vector<Case> cases = {
      // Tab order: Befehl1 0, Text1 2, Kontroll1 3, Befehl2 4, Kontroll2 8.
      {"Kontroll1", [](Form& f) { f["Kontroll1"].setVisible(false); }, {"Kontroll1.LostFocus", "Befehl2.GotFocus"}},
      {"Text1", [](Form& f) { f["Text1"].setEnabled(false); }, {"Text1.LostFocus", "Kontroll1.GotFocus"}},
      {"Kontroll2", [](Form& f) { f["Kontroll2"].setVisible(false); }, {"Kontroll2.LostFocus", "Befehl1.GotFocus"}},
      {"Befehl2", [](Form& f) { f["Text1"].setVisible(false); }, {}},  // another control: the focus stays
      // A LostFocus handler that sends the focus on: only where it ends up
      // gets GotFocus.
      {"Text1",
       [](Form& f) { f["Kontroll1"].setFocus(); },
       {"Text1.LostFocus", "Kontroll1.LostFocus", "Kontroll2.GotFocus"},
       lost_focus_sends_it_on},
      // The same for a click: the press is taken back, the box not ticked.
      {"Text1",
       [this](Form& f) {
         // The click goes through the event queue, so it has to be worked off inside the action,
         // before the log is compared.
         const CellRect box = f["Kontroll1"].rect();
         backend.click(box.top, box.left);
         runtime.runUntilIdle();
       },
       {"Text1.LostFocus", "Kontroll1.LostFocus", "Kontroll2.GotFocus"},
       lost_focus_sends_it_on},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    // The form must be loaded anew for the handlers of this case to be installed and for the
    // controls hidden by the last one to come back.
    if (runtime.isLoaded("Dialog")) runtime.form("Dialog").unload();
    defineLogged(dialog(), c.handlers);
    Form& form = runtime.form("Dialog");
    form.show();
    form[c.focus].setFocus();
    log.clear();
    // In the cases with a handler Kontroll1 loses the focus without having reported GotFocus,
    // because the focus had moved on before that event was due.
    c.act(form);
    EXPECT_EQ(logged({Event::GotFocus, Event::LostFocus, Event::Click}), c.events);
  }
}

TEST_F(FormsTest, DoubleClickOnADirectoryOpensIt) {
  struct Case {
    const char* what;
    int second_row;  // the row of the second press: 0 the root, 2 SUB
    std::chrono::milliseconds pause;
    bool press_elsewhere_between;
    std::string path;
  };
  // A double click needs two presses on the same row, close together and with no press elsewhere
  // between them: 100 ms is quick enough here, 500 ms is not. Otherwise the path stays C:\TOOLS.
  const std::vector<Case> cases = {
      {"quick, same row", 0, 100ms, false, "C:\\"},
      {"too slow", 0, 500ms, false, "C:\\TOOLS"},
      {"another row", 2, 100ms, false, "C:\\TOOLS"},
      {"a press on another control between", 0, 100ms, true, "C:\\TOOLS"},
  };
  FormLayout layout{"Verzeichnis", 1, 1, 20, 40, "", 7, 0, None,
                    {{"Verzeichnis1", K::DirectoryList, 2, 2, 8, 20, "", 0, 7, 0},
                     {"Befehl1", K::CommandButton, 12, 2, 3, 10, " &OK ", 1, 7, 0}}};
  defineLogged(layout);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Form& form = runtime.form("Verzeichnis");
    form.show();
    Control& dirs = form["Verzeichnis1"];
    // The list now shows the root in row 0, TOOLS in row 1 and SUB in row 2, which the row numbers
    // of the cases refer to.
    dirs.setPath("C:\\TOOLS");
    const CellRect box = dirs.rect();
    const CellRect button = form["Befehl1"].rect();
    backend.click(box.top, box.left + 1);
    runtime.runUntilIdle();
    if (c.press_elsewhere_between) {
      backend.click(button.top + 1, button.left + 2);
      runtime.runUntilIdle();
    }
    // Only this moves the clock, so the time between the two presses on the list is exactly the
    // pause of the case.
    clock.advance(c.pause);
    backend.click(box.top + c.second_row, box.left + 1);
    runtime.runUntilIdle();
    EXPECT_EQ(dirs.path(), c.path);
    form.unload();
  }
}

TEST_F(FormsTest, PictureBoxWithTabStopTakesTheFocusAndItsKeys) {
  FormLayout layout{"Felder", 1, 1, 12, 40, "", 7, 0, None,
                    {{"Befehl1", K::CommandButton, 1, 1, 3, 10, " &Eins ", 0, 7, 0},
                     {"Bild1", K::PictureBox, 5, 1, 2, 2, "", 1, 4, 15},
                     {"Bild2", K::PictureBox, 5, 4, 2, 2, "", 2, 2, 15, NoTabStop},
                     {"Befehl2", K::CommandButton, 1, 14, 3, 10, " &Zwei ", 3, 7, 0}}};
  defineLogged(layout);
  Form& form = runtime.form("Felder");
  form.show();
  log.clear();
  // Tab raises KeyDown on the control that has the focus before it moves on; Right stays with the
  // picture box and raises KeyDown 39 there.
  backend.pressKey(KeyCode::Tab);
  backend.pressKey(KeyCode::Right);
  runtime.runUntilIdle();
  EXPECT_TRUE(backend.screen().cursorVisible);  // the focus shows on the picture box
  EXPECT_EQ(backend.screen().cursorRow, form["Bild1"].rect().top);
  EXPECT_EQ(backend.screen().cursorColumn, form["Bild1"].rect().left);
  backend.pressKey(KeyCode::Tab);  // past the picture box without a tab stop
  runtime.runUntilIdle();
  // NoTabStop keeps the box out of the tab order only. The log shows Befehl2 losing the focus to
  // it.
  form["Bild2"].setFocus();  // which still takes the focus from code
  backend.click(form["Bild1"].rect().top, form["Bild1"].rect().left);
  runtime.runUntilIdle();
  EXPECT_EQ(logged({Event::GotFocus, Event::LostFocus, Event::KeyDown, Event::Click, Event::MouseDown}),
            (std::vector<std::string>{"Befehl1.KeyDown 9", "Befehl1.LostFocus", "Bild1.GotFocus",
                                      "Bild1.KeyDown 39", "Bild1.KeyDown 9", "Bild1.LostFocus", "Befehl2.GotFocus",
                                      "Befehl2.LostFocus", "Bild2.GotFocus", "Bild2.LostFocus", "Bild1.GotFocus",
                                      "Bild1.MouseDown 1", "Bild1.Click"}));
}

TEST_F(FormsTest, HandlerForAControlThatDoesNotExistIsRefusedWhenTheFormLoads) {
  runtime.define({dialog(), [](Form& form) {
                    form.on("Befehl1", Event::Click, [](EventArgs&) {});
                    // The handler before this one is valid, so loading fails halfway through, with
                    // one handler already set up.
                    form.on("Befehl9", Event::Click, [](EventArgs&) {});
                  }});
  // define() accepted the form; the wrong name comes to light only when the form is loaded and its
  // handlers are installed.
  EXPECT_THROW(runtime.form("Dialog"), std::invalid_argument);
  EXPECT_FALSE(runtime.isLoaded("Dialog"));
  EXPECT_THROW(runtime.form("Dialog"), std::invalid_argument);  // and not half loaded the second time

  int loads = 0;
  // Defining the form again replaces the bad handlers, and it can then be loaded. The form's name,
  // the empty name and a control name in capitals are all accepted.
  runtime.define({dialog(), [&loads](Form& form) {
                    form.on("dialog", Event::Load, [&loads](EventArgs&) { ++loads; });
                    form.on("", Event::Paint, [](EventArgs&) {});
                    form.on("BEFEHL1", Event::Click, [](EventArgs&) {});
                  }});
  runtime.form("Dialog");
  EXPECT_EQ(loads, 1);
}

TEST_F(FormsTest, ButtonClicksWhenReleasedOverItAndOtherControlsActOnThePress) {
  defineLogged(dialog());
  Form& form = runtime.form("Dialog");
  form.show();
  const CellRect button = form["Befehl2"].rect();
  const CellRect check = form["Kontroll1"].rect();
  // `off` lies one column beyond the first cell past the button's right edge, in the gap before
  // the next button, so dragging there leaves Befehl2 without touching another control.
  const int row = button.top + 1, on = button.left + 2, off = button.left + button.width + 1;
  using A = MouseAction;
  struct Step {
    A action;
    int row, column;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  // A button clicks when a press that began on it is released over it, whatever happened between.
  // A new press gives up the old one, so a lost release cannot click the first button later.
  const std::vector<Case> cases = {
      {"press and release over it", {{A::Press, row, on}, {A::Release, row, on}}, {"Befehl2.Click"}},
      {"released elsewhere on it", {{A::Press, row, on}, {A::Drag, row, on + 3}, {A::Release, row, on + 3}}, {"Befehl2.Click"}},
      {"moved off and released", {{A::Press, row, on}, {A::Drag, row, off}, {A::Release, row, off}}, {}},
      {"moved off and back", {{A::Press, row, on}, {A::Drag, row, off}, {A::Drag, row, on}, {A::Release, row, on}}, {"Befehl2.Click"}},
      {"held only", {{A::Press, row, on}}, {}},
      {"a release without a press", {{A::Release, row, on}}, {}},
      {"the release lost, a new press", {{A::Press, row, on}, {A::Press, check.top, check.left}}, {"Kontroll1.Click"}},
      {"a check box acts on the press", {{A::Press, check.top, check.left}}, {"Kontroll1.Click"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    for (const Step& step : c.steps) backend.mouse(step.action, step.row, step.column);
    runtime.runUntilIdle();
    EXPECT_EQ(clicksAndChanges(), c.events);
    // The case "held only" ends with the button still down, which would spill over into the next
    // case. The form starts at row 2, so nothing is clicked at the corner.
    backend.mouse(A::Release, 0, 0);  // lets go of whatever is held, away from every form
    runtime.runUntilIdle();
  }
}

TEST_F(FormsTest, AButtonHeldWhileItsFormIsUnloadedClicksNothing) {
  defineLogged(dialog(), [this](Form& form) {
    form.on("Befehl2", Event::Click, [this](EventArgs&) { runtime.form("Dialog").unload(); });
  });
  runtime.form("Dialog").show();
  const CellRect button = runtime.form("Dialog")["Befehl1"].rect();
  backend.mouse(MouseAction::Press, button.top + 1, button.left + 2);
  // The key is worked off between press and release, so the form disappears while Befehl1 is held.
  backend.pressKey(KeyCode::Escape);  // Cancel unloads the form while the button is held
  runtime.runUntilIdle();
  // The new form has a button in the very same place. The release belongs to a press on the old
  // form and must not click it.
  runtime.form("Dialog").show();
  log.clear();
  backend.mouse(MouseAction::Release, button.top + 1, button.left + 2);
  runtime.runUntilIdle();
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{});
  // A full click still works, so the forgotten press has not left the button stuck.
  backend.click(button.top + 1, button.left + 2);
  runtime.runUntilIdle();
  EXPECT_EQ(clicksAndChanges(), std::vector<std::string>{"Befehl1.Click"});
}

}  // namespace
}  // namespace korax::forms
