// SPDX-License-Identifier: GPL-2.0-or-later
// The run time's side of a control: what its kind does with the focus, the
// keys, the mouse and the screen.  Every control the run time makes is one
// of the kinds below (makeControl); each kind lives in a unit of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/forms/forms.h"

namespace korax::forms {

class ControlPainter;

// A left-button press on a control: the cell, relative to the control's
// rectangle, and whether it follows a press on the same control within the
// double-click time.
struct Press {
  int row = 0, column = 0;
  bool again = false;
};

class ControlBase : public Control {
 public:
  ControlBase(Form& form, const ControlLayout& layout, Control* container) : Control(form, layout, container) {}

  // Whether the kind takes the focus at all, and whether this control can
  // take it now (shown and usable).
  virtual bool takesFocus() const { return false; }
  bool canTakeFocus() const { return takesFocus() && shown() && usable(); }
  // The focus arrives, or leaves (before GotFocus and LostFocus are raised).
  virtual void focusArrives() {}
  virtual void focusLeaves() { dismiss(); }
  // Closes whatever the control has open over the form (a drop-down list).
  virtual void dismiss() {}

  // Keys.  captureKey sees every key before KeyDown while the control has
  // something open that takes all keys; key sees the keys the form has not
  // used, and tells whether it used the key.
  virtual bool captureKey(const KeyInput&) { return false; }
  virtual bool key(const KeyInput&) { return false; }
  // A control that takes plain letters itself (a text box types them)
  // takes no access keys and gives a plain letter no access-key meaning.
  virtual bool keepsLetters() const { return false; }
  // Its access key pressed: take the focus, and act as a click would.
  virtual void accessKey();

  // The mouse.  captureMouse sees every press first while the control has
  // something open over the form and tells whether it used it.  press acts
  // on a left-button press; it returns true to hold the mouse: the moves
  // and the release then go to hover and release, which say whether the
  // pointer is over the control.
  virtual bool captureMouse(const MouseInput&) { return false; }
  virtual bool press(const Press&) { return false; }
  virtual void hover(bool /*over*/) {}
  virtual void release(bool /*over*/) {}

  // The screen.  innerRect is the inside of the control's border line;
  // visibleRect the part of it that shows (cut to its containers' insides,
  // the form and the screen).
  virtual CellRect innerRect() const { return borderStyle() != 0 ? rect().inset(1) : rect(); }
  CellRect visibleRect() const;
  virtual void draw(ControlPainter& painter) const = 0;
  // What the control shows over every form (an open drop-down list).
  virtual bool hasOverlay() const { return false; }
  virtual void drawOverlay(ControlPainter&) const {}

  // raise() for the kinds' units and the run time.
  using Control::raise;
};

inline ControlBase& base(Control& control) { return static_cast<ControlBase&>(control); }
inline const ControlBase& base(const Control& control) { return static_cast<const ControlBase&>(control); }

// The control of a layout row, of the row's kind.
std::unique_ptr<ControlBase> makeControl(Form& form, const ControlLayout& layout, Control* container);

// The makers of each kind's unit.
std::unique_ptr<ControlBase> makeLabel(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeFrame(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeCommandButton(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeCheckBox(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeOptionButton(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeTextBox(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makePictureBox(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeListBox(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeDirectoryList(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeDriveList(Form&, const ControlLayout&, Control*);
std::unique_ptr<ControlBase> makeScrollBar(Form&, const ControlLayout&, Control*);

// A timer: never shown, it raises Timer every Interval milliseconds while
// it is enabled.  The event loop drives it (runtime.cpp).
class Timer final : public ControlBase {
 public:
  Timer(Form& form, const ControlLayout& layout, Control* container);

  int interval() const override { return interval_; }
  void setInterval(int milliseconds) override;
  void setVisible(bool) override {}
  void setEnabled(bool enabled) override;
  void draw(ControlPainter&) const override {}

  bool running() const { return enabled() && interval_ > 0; }
  // Raises Timer when the tick is due at `now`, and schedules the next.
  void tick(std::chrono::milliseconds now);
  // The time from `now` to the next tick.
  std::chrono::milliseconds waitFrom(std::chrono::milliseconds now) const;

 private:
  int interval_;
  std::chrono::milliseconds nextTick_{0};
};

// A caption as it shows: without its "&" marks ("&&" shows one "&"), and
// the position of the access-key letter in the shown text (-1: none).
struct ShownCaption {
  std::string text;
  int accessKey = -1;
};
ShownCaption showCaption(std::string_view caption);
// The access-key letter of a caption (upper case), or 0.
std::uint8_t accessKeyOf(std::string_view caption);

// Form and control names compare without regard to case.
std::string foldName(std::string_view name);

}  // namespace korax::forms
