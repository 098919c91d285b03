// SPDX-License-Identifier: GPL-2.0-or-later
// The character-mode forms run time: the forms built from their layout
// tables (layout.h), their controls (control.h) and the forms themselves
// (form.h) kept by name, keyboard and mouse, the single event loop, modal
// showing, timers, the desktop and the message box.
//
// Forms are addressed by name and controls by form and name (any letter
// case), arrays by index.  A form is loaded by its first touch: asking the
// run time for it, for one of its controls, or showing it.  Unloading drops
// its controls; the next touch loads it afresh from its layout and runs its
// Load event again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/errors.h"
#include "platform/forms/form.h"
#include "platform/screen/backend.h"
#include "platform/screen/frame.h"

namespace korax::forms {

// The answers of Runtime::messageBox, by the button pressed.
namespace answers {
inline constexpr int Ok = 1, Cancel = 2, Yes = 6, No = 7;
}

// Thrown by Runtime::end(); unwinds every handler and event loop.
struct ProgramEnd {};

// The desktop settings: 18 signed 16-bit entries; what each means is listed
// with their initial values in runtime.cpp.
inline constexpr int kDesktopSettings = 18;
namespace desktop {
inline constexpr int AccessKeyColor = 0, FocusColor = 1, DisabledColor = 2, WindowShadow = 3, ButtonTextColor = 4,
                     SelectionForeground = 5, SelectionBackground = 6, DesktopPattern = 7, DesktopForeground = 8,
                     ShadowColor = 9, LightEdgeColor = 10, DarkEdgeColor = 11, ScrollBarColor = 12,
                     DropDownForeground = 13, DropDownBackground = 14, ThreeD = 15, MessageBoxBackground = 16,
                     DesktopBackground = 17;
}

// A failure that ended a handler silently: the error the run time caught
// when it left the handler, or one that the handler's own failure path
// caught and reported (Runtime::reportFailure).
struct HandlerFailure {
  std::string form;
  std::string control;  // "" for the form's own events
  Event event;
  ErrorCode code;
  std::string message;
};

class Runtime : private FormHost {
 public:
  explicit Runtime(Platform& platform);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform& platform() const { return platform_; }

  void define(FormDefinition definition);
  // The form, loaded now if it is not loaded yet.
  Form& form(std::string_view name);
  bool isLoaded(std::string_view name) const;
  void load(std::string_view name) { form(name); }

  // Loads and shows `start_form`, then handles events until end().
  void run(std::string_view start_form);
  // Handles input and timers until the input is used up (headless tests:
  // until the script is done).  Returns false when the program ended.
  bool runUntilIdle();
  [[noreturn]] void end();
  bool ended() const { return ended_; }

  // Screen services.  While all forms are hidden the text screen is on
  // view; a form shown meanwhile stands alone on it, and the others come
  // back only with showAllForms.
  void hideAllForms();
  void showAllForms();
  bool formsHidden() const { return formsHidden_; }
  // Whether the form is on the screen: visible, and shown since all forms
  // were hidden if they are.
  bool onView(const Form& form) const;
  int screenHeight() const;
  int screenWidth() const;
  // Shows the screen as it is now; pending input waits for the event loop.
  void doEvents();
  // An entry outside 0..17 throws DosError(IllegalFunctionCall).
  std::int16_t desktopSetting(int entry) const;
  void setDesktopSetting(int entry, std::int16_t value);

  // Buttons 3: "&Ja", "&Nein", "Abbrechen"; returns answers::Yes, No or
  // Cancel.  Buttons 0: " OK " only, returns answers::Ok.
  int messageBox(std::string_view text, int buttons, std::string_view title);

  // Failures are never shown; whoever wants to see them (a test, a log)
  // installs an observer.  A handler's own failure path reports what it
  // swallowed with reportFailure, which names the handler running now.
  void setFailureObserver(std::function<void(const HandlerFailure&)> observer);
  void reportFailure(const DosError& error);

  Form* activeForm() const;
  // The picture of the screen as it is now.
  Frame compose() const;

 private:
  // FormHost.
  void formShown(Form& form) override;
  void runModal(Form& form) override;
  void formUnloaded(Form& form) override;
  void runHandler(Form& form, const std::string& control, Event event, const Handler& handler,
                  EventArgs& args) override;

  void activate(Form* form);
  void finish();
  bool isLoaded(const Form& form) const;

  // The event loop.
  void runLoop(const std::function<bool()>& done);
  void step();
  void dispatch(const InputEvent& event);
  void present();
  std::vector<Timer*> timers() const;
  void fireTimers();
  std::optional<std::chrono::milliseconds> timeToNextTimer() const;

  // Keys.
  void handleKey(const KeyInput& key);
  void formKey(Form& form, ControlBase* focused, const KeyInput& key);
  ControlBase* findButton(Form& form, bool (Control::*role)() const) const;
  bool handleAccessKey(Form& form, std::uint8_t letter);

  // Mouse.
  void handleMouse(const MouseInput& mouse);
  void holdingMouse(const MouseInput& mouse);
  void press(const MouseInput& mouse);
  Form* formAt(int row, int column) const;
  ControlBase* controlAt(Form& form, int row, int column) const;

  // A running handler: what a reported failure names.
  struct Running {
    std::string form, control;
    Event event;
  };

  Platform& platform_;
  std::map<std::string, FormDefinition> definitions_;
  std::map<std::string, std::unique_ptr<Form>> loaded_;
  std::vector<std::unique_ptr<Form>> retired_;
  std::vector<Form*> zOrder_;  // bottom first
  std::vector<Form*> modalStack_;
  std::array<std::int16_t, kDesktopSettings> desktop_;
  bool formsHidden_ = false;
  std::vector<const Form*> shownWhileHidden_;  // since all forms were hidden
  bool ended_ = false;
  std::vector<Running> running_;  // innermost last
  std::function<void(const HandlerFailure&)> failureObserver_;
  // The control that a mouse press holds until the button is released.
  ControlBase* holding_ = nullptr;
  // The control of the last left press, for double clicks.
  const Control* lastPressed_ = nullptr;
  std::chrono::milliseconds lastPressTime_{0};
};

}  // namespace korax::forms
