// SPDX-License-Identifier: GPL-2.0-or-later
// The layout tables that forms are made from: a row per control, the form's
// own values, and the function that attaches a form's handlers.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace korax::forms {

class Control;
class Form;
class Runtime;

enum class ControlKind {
  Label,
  CommandButton,
  CheckBox,
  OptionButton,
  TextBox,
  Frame,
  PictureBox,
  ListBox,
  DriveList,
  DirectoryList,
  VScrollBar,
  Timer,
};

// Design options of a layout row, combined with |.
enum Option : unsigned {
  None = 0,
  Centred = 1 << 0,       // caption centred (labels)
  RightAligned = 1 << 1,  // caption right-aligned (labels)
  SingleBorder = 1 << 2,  // border style 1
  DoubleBorder = 1 << 3,  // border style 2
  DefaultButton = 1 << 4, // Enter clicks it
  CancelButton = 1 << 5,  // Esc clicks it
  Hidden = 1 << 6,        // Visible off at design time
  Disabled = 1 << 7,      // Enabled off at design time
  NoTabStop = 1 << 8,     // TabStop off at design time
  Selected = 1 << 9,      // option button selected / check box ticked at design time
};
constexpr Option operator|(Option a, Option b) { return static_cast<Option>(unsigned(a) | unsigned(b)); }

// Values of a layout row that only some kinds have.
struct Extras {
  int interval = 0;                 // timer, ms (0: disabled)
  int min = 0, max = 32767, smallChange = 1, largeChange = 1, value = 0;  // scroll bar
  std::vector<std::string> items = {};  // list box
  int index = -1;                   // element of a control array
};

// One row of a form's layout table.  Top and Left are relative to the
// container: the form, or the inside of the frame named in `container`.
struct ControlLayout {
  std::string name;
  ControlKind kind;
  int top, left, height, width;
  std::string caption;  // caption, or the text of a text box
  int tabIndex;
  int backColor, foreColor;
  Option options = None;
  std::string container = {};
  Extras extras = {};
};

struct FormLayout {
  std::string name;
  int top, left, height, width;
  std::string caption;
  int backColor, foreColor;
  Option options = None;  // borders, Disabled
  std::vector<ControlLayout> controls = {};
};

// How a form is made: its layout and the function that attaches its
// handlers when it is loaded.
struct FormDefinition {
  FormLayout layout;
  std::function<void(Form&)> attachHandlers;
};

}  // namespace korax::forms
