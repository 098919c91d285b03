// SPDX-License-Identifier: GPL-2.0-or-later
// A form: its controls by name, its place and look, showing and hiding, its
// handlers and its focus.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/errors.h"
#include "platform/forms/control.h"

namespace korax::forms {

// What a form needs of the run time beyond its public face, as it is shown
// and unloaded and raises events.  The run time alone implements it.
class FormHost {
 public:
  // The form has become visible: it goes on top and becomes active.
  virtual void formShown(Form& form) = 0;
  // Handles events until the form is hidden or unloaded.
  virtual void runModal(Form& form) = 0;
  virtual void formUnloaded(Form& form) = 0;
  virtual void runHandler(Form& form, const std::string& control, Event event, const Handler& handler,
                          EventArgs& args) = 0;

 protected:
  ~FormHost() = default;
};

class Form {
 public:
  Form(Runtime& runtime, FormHost& host, const FormLayout& layout);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  Runtime& runtime() const { return runtime_; }
  const std::string& name() const { return name_; }

  // A control by name (any case); for arrays the element `index`.  An
  // unknown name is a programming error (std::out_of_range).
  Control& control(std::string_view name, int index = -1);
  Control& operator[](std::string_view name) { return control(name); }

  int top() const { return top_; }
  int left() const { return left_; }
  int height() const { return height_; }
  int width() const { return width_; }
  void setTop(int top) { top_ = top; }
  void setLeft(int left) { left_ = left; }
  void setHeight(int height) { height_ = std::max(0, height); }
  const std::string& caption() const { return caption_; }
  int backColor() const { return backColor_; }
  int foreColor() const { return foreColor_; }
  bool visible() const { return visible_; }
  bool enabled() const { return enabled_; }
  int borderStyle() const { return borderStyle_; }
  CellRect rect() const { return {top_, left_, height_, width_}; }
  // The client area: the rectangle, inside the border line if it has one.
  CellRect innerRect() const { return borderStyle_ == 0 ? rect() : rect().inset(1); }

  void show(bool modal = false);
  void hide();
  void unload();

  // Handlers of the form itself use the form's name (or "").  A name that
  // is neither the form's nor one of its controls' is a programming error
  // (std::invalid_argument), so that a form with a misspelt handler does
  // not load.
  void on(std::string_view control_name, Event event, Handler handler);
  // Runs the handler of an event of the form ("") or of a control, if it
  // has one.
  void raise(std::string_view control_name, Event event, EventArgs& args);
  // Whether the form or the control has a handler of the event.
  bool handles(std::string_view control_name, Event event) const;

  // The focus.  Moving it raises LostFocus on the control that had it and
  // GotFocus on the one that gets it (nullptr: none).
  Control* focused() const { return focused_; }
  void moveFocus(Control* to);
  // As Tab and Shift+Tab do: the next control in tab order.
  void focusNext(bool backwards = false);
  // The first control in tab order after `control` (after the last, the
  // first): where a label's access key and a lost focus go.
  void focusAfter(const Control& control);
  // Moves the focus on when the focused control can no longer take it.
  void refocusIfGone();

  // The controls, containers before what they hold (the drawing order).
  // The run time's view: program code reaches controls by name.
  const std::vector<std::unique_ptr<ControlBase>>& controls() const { return controls_; }

 private:
  std::vector<ControlBase*> tabOrder() const;
  // Handlers are kept by folded control name, "" for the form's own.
  std::pair<std::string, Event> handlerKey(std::string_view control_name, Event event) const;

  Runtime& runtime_;
  FormHost& host_;
  std::string name_;
  int top_, left_, height_, width_;
  std::string caption_;
  int backColor_, foreColor_;
  bool visible_ = false;
  bool unloaded_ = false;
  bool enabled_;
  int borderStyle_;
  std::vector<std::unique_ptr<ControlBase>> controls_;
  std::map<std::pair<std::string, Event>, Handler> handlers_;
  Control* focused_ = nullptr;
};

}  // namespace korax::forms
