// The character-mode forms run time: forms and controls built from layout
// tables, their properties and events, focus, keyboard and mouse, the
// single event loop, modal showing, timers, the desktop and the message box.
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

#include "platform/screen/backend.h"
#include "platform/screen/frame.h"

namespace korax {
class Platform;
}

namespace korax::forms {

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

enum class Event {
  Load,
  Unload,
  Paint,
  Click,
  Change,
  GotFocus,
  LostFocus,
  KeyDown,
  KeyPress,
  MouseDown,
  Timer,
};

// Shift states as events pass them.
inline constexpr int kShiftMask = 1, kCtrlMask = 2, kAltMask = 4;
// Key codes of KeyDown, as the PC keyboard's virtual keys.
namespace keycodes {
inline constexpr int Backspace = 8, Tab = 9, Enter = 13, Escape = 27, Space = 32, PageUp = 33, PageDown = 34,
                     End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46,
                     F1 = 112;
}

// The arguments of an event.  KeyAscii and Cancel are passed by reference:
// a handler may change them.
struct EventArgs {
  int index = -1;  // control arrays: the element
  int keyCode = 0;
  int shift = 0;
  int keyAscii = 0;
  int button = 0;  // 1 left, 2 right, 4 middle
  int x = 0, y = 0;  // cell of a mouse press, relative to the control
  bool cancel = false;
};

using Handler = std::function<void(EventArgs&)>;

// A rectangle of screen cells.
struct CellRect {
  int top = 0, left = 0, height = 0, width = 0;
  bool empty() const { return height <= 0 || width <= 0; }
  bool contains(int row, int column) const {
    return row >= top && row < top + height && column >= left && column < left + width;
  }
  CellRect intersect(const CellRect& other) const;
  CellRect inset(int cells) const { return {top + cells, left + cells, height - 2 * cells, width - 2 * cells}; }
};

class Form;
class Runtime;

class Control {
 public:
  Control(Form& form, const ControlLayout& layout);

  Form& form() const { return form_; }
  const std::string& name() const { return name_; }
  int index() const { return index_; }
  ControlKind kind() const { return kind_; }
  Control* container() const { return container_; }
  int tabIndex() const { return tabIndex_; }
  bool isDefault() const { return default_; }
  bool isCancel() const { return cancel_; }
  int borderStyle() const { return borderStyle_; }
  int alignment() const { return alignment_; }  // 0 left, 1 right, 2 centre

  const std::string& caption() const { return caption_; }
  void setCaption(std::string caption);
  // Text box: its text (raises Change when it changes).  Drive list: the
  // drive text, directory list: the path, list box: the selected item.
  std::string text() const;
  void setText(std::string text);
  // Check box 0/1/2, option button 0/-1, scroll bar Min..Max.  A value the
  // control does not take throws DosError(InvalidPropertyValue).  A change
  // raises Click (check box, option button) or Change (scroll bar) at once.
  int value() const { return value_; }
  void setValue(int value);
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool tabStop() const { return tabStop_; }
  void setTabStop(bool tab_stop) { tabStop_ = tab_stop; }
  int foreColor() const { return foreColor_; }
  void setForeColor(int color);
  int backColor() const { return backColor_; }
  void setBackColor(int color);
  int top() const { return top_; }
  int left() const { return left_; }
  int height() const { return height_; }
  int width() const { return width_; }
  void setTop(int top);
  void setLeft(int left);
  void setHeight(int height);
  void setWidth(int width);

  // List box and directory list.  The directory list numbers its entries
  // as lists of directories do: -1 is the open directory, -2 its parent and
  // so on up to the root; 0 to ListCount-1 are its subdirectories.
  int listIndex() const { return listIndex_; }
  void setListIndex(int index);  // raises Click when it changes
  std::string list(int index) const;
  int listCount() const;
  void addItem(std::string item);
  void clearItems();
  int topIndex() const { return topIndex_; }

  int min() const { return min_; }
  int max() const { return max_; }
  void setMin(int min);
  void setMax(int max);
  int smallChange() const { return smallChange_; }
  int largeChange() const { return largeChange_; }
  void setSmallChange(int change) { smallChange_ = change; }
  void setLargeChange(int change) { largeChange_ = change; }

  int interval() const { return interval_; }
  void setInterval(int milliseconds);  // restarts the timer

  // Drive list: "c:".  Setting it to a mapped drive raises Change; an
  // unmapped drive throws DosError(IllegalFunctionCall).
  std::string drive() const;
  void setDrive(std::string drive);
  // Directory list: the open directory ("C:\TOOLS").  Setting it reads the
  // directory and raises Change; a drive that is not ready or a missing
  // path throws DosError and leaves the list as it was.
  std::string path() const { return path_; }
  void setPath(std::string path);

  // Picture box: printing into its drawing area (two cells smaller each way
  // when bordered).  Lines below the area are dropped, long lines cut.
  int currentX() const { return currentX_; }
  int currentY() const { return currentY_; }
  void setCurrentX(int x) { currentX_ = x; }
  void setCurrentY(int y) { currentY_ = y; }
  void cls();
  void print(std::string_view text, bool line_end = true);
  int drawingWidth() const;
  int drawingHeight() const;
  const Cell& drawn(int row, int column) const;  // drawing-area cell

  // Throws DosError(IllegalFunctionCall) when the control cannot take the
  // focus (hidden, disabled, or of a kind that takes none).
  void setFocus();

  // Text box editing state.
  int caret() const { return caret_; }
  int scrollOffset() const { return scrollOffset_; }
  bool overwrite() const { return overwrite_; }

  // Drive list: the drop-down list ("a:", "c:", ...) while it is open, and
  // its highlighted row.
  bool dropDownOpen() const { return dropDownOpen_; }
  const std::vector<std::string>& dropDownItems() const { return dropDownItems_; }
  int dropDownIndex() const { return dropDownIndex_; }

  // Where the control lies on the screen, the part of it that shows (cut to
  // its container's inside and the screen), the inside of its border line,
  // and the cells of an open drop-down list.
  CellRect rect() const;
  CellRect visibleRect() const;
  CellRect innerRect() const;
  CellRect dropDownRect() const;
  // The inside of a frame, where its children are placed and cut.
  CellRect containerInside() const;
  // Whether the control and every container around it are visible, and
  // likewise enabled (with the form).
  bool shown() const;
  bool usable() const;

  // Rows of a list box or directory list: the list box's items, or the
  // directory list's ancestors (root first) followed by the subdirectories.
  // The directory list's entry number of a row is row - ancestorCount().
  int rowCount() const;
  int ancestorCount() const { return static_cast<int>(ancestors_.size()); }
  int rowOfListIndex() const;
  std::string rowText(int row) const;
  // A list longer than its height shows a scroll bar in its last column.
  bool hasScrollBar() const { return rowCount() > height_; }

 private:
  friend class Form;
  friend class Runtime;

  Runtime& runtime() const;
  void raise(Event event, EventArgs& args);
  void raise(Event event);
  void rereadDirectory(const std::string& path);
  void keepListIndexInView();
  void keepCaretInView();

  Form& form_;
  std::string name_;
  int index_;
  ControlKind kind_;
  Control* container_ = nullptr;
  int tabIndex_;
  bool default_, cancel_;
  int borderStyle_;
  int alignment_;

  std::string caption_;
  std::string text_;
  int value_ = 0;
  bool visible_, enabled_, tabStop_;
  int foreColor_, backColor_;
  int top_, left_, height_, width_;

  std::vector<std::string> items_;
  int listIndex_ = -1;
  int topIndex_ = 0;
  int min_ = 0, max_ = 32767, smallChange_ = 1, largeChange_ = 1;
  int interval_ = 0;
  std::chrono::milliseconds nextTick_{0};

  char drive_ = 'C';
  std::string path_;
  std::vector<std::string> ancestors_;  // directory list: root first, the open directory last
  bool dropDownOpen_ = false;
  std::vector<std::string> dropDownItems_;
  int dropDownIndex_ = 0;

  std::vector<Cell> drawing_;  // picture box
  int currentX_ = 0, currentY_ = 0;

  int caret_ = 0;
  int scrollOffset_ = 0;
  bool overwrite_ = false;
};

class Form {
 public:
  Form(Runtime& runtime, const FormLayout& layout);

  Runtime& runtime() const { return runtime_; }
  const std::string& name() const { return name_; }

  // A control by name (any case); for arrays the element `index`.  An
  // unknown name is a programming error (std::out_of_range).
  Control& control(std::string_view name, int index = -1);
  Control& operator[](std::string_view name) { return control(name); }
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

  int top() const { return top_; }
  int left() const { return left_; }
  int height() const { return height_; }
  int width() const { return width_; }
  void setTop(int top);
  void setLeft(int left);
  void setHeight(int height);
  void setWidth(int width);
  const std::string& caption() const { return caption_; }
  void setCaption(std::string caption) { caption_ = std::move(caption); }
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

  // Handlers of the form itself use the form's name (or "").
  void on(std::string_view control_name, Event event, Handler handler);

  Control* focused() const { return focused_; }

 private:
  friend class Control;
  friend class Runtime;

  Runtime& runtime_;
  std::string name_;
  int top_, left_, height_, width_;
  std::string caption_;
  int backColor_, foreColor_;
  bool visible_ = false;
  bool enabled_;
  int borderStyle_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::map<std::pair<std::string, Event>, Handler> handlers_;
  Control* focused_ = nullptr;
  bool shownBefore_ = false;
};

// How a form is made: its layout and the function that attaches its
// handlers when it is loaded.
struct FormDefinition {
  FormLayout layout;
  std::function<void(Form&)> attachHandlers;
};

// Thrown by Runtime::end(); unwinds every handler and event loop.
struct ProgramEnd {};

// The desktop settings: 18 signed 16-bit entries; what each means is listed
// with their initial values in forms.cpp.
inline constexpr int kDesktopSettings = 18;
namespace desktop {
inline constexpr int AccessKeyColor = 0, FocusColor = 1, DisabledColor = 2, WindowShadow = 3, ButtonTextColor = 4,
                     SelectionForeground = 5, SelectionBackground = 6, DesktopPattern = 7, DesktopForeground = 8,
                     ShadowColor = 9, LightEdgeColor = 10, DarkEdgeColor = 11, ScrollBarColor = 12,
                     DropDownForeground = 13, DropDownBackground = 14, ThreeD = 15, MessageBoxBackground = 16,
                     DesktopBackground = 17;
}

class Runtime {
 public:
  explicit Runtime(Platform& platform);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform& platform() const { return platform_; }

  void define(FormDefinition definition);
  bool isDefined(std::string_view name) const;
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

  // Screen services.
  void hideAllForms();
  void showAllForms();
  bool formsHidden() const { return formsHidden_; }
  int screenHeight() const;
  int screenWidth() const;
  // Shows the screen as it is now; pending input waits for the event loop.
  void doEvents();
  std::int16_t desktopSetting(int entry) const;
  void setDesktopSetting(int entry, std::int16_t value);

  // Buttons 3: "&Ja", "&Nein", "Abbrechen"; returns 6, 7 or 2.  Buttons 0:
  // " OK " only, returns 1.
  int messageBox(std::string_view text, int buttons, std::string_view title);

  Form* activeForm() const;
  const std::vector<Form*>& zOrder() const { return zOrder_; }
  // The picture of the screen as it is now.
  Frame compose() const;

 private:
  friend class Control;
  friend class Form;

  void showForm(Form& form, bool modal);
  void hideForm(Form& form);
  void unloadForm(Form& form);
  void retire(std::unique_ptr<Form> form);
  void activate(Form* form);
  void raise(Form& form, const std::string& control, Event event, EventArgs& args);
  void finish();

  // Focus.
  bool canTakeFocus(const Control& control) const;
  std::vector<Control*> tabOrder(Form& form) const;
  void moveFocus(Form& form, Control* to);
  void focusFirst(Form& form);
  void focusNext(Form& form, bool backwards);
  void focusAfter(Form& form, const Control& label);
  void refocusIfGone(Form& form);

  // The event loop.
  void runLoop(const std::function<bool()>& done);
  void step();
  void dispatch(const InputEvent& event);
  void present();
  std::vector<Control*> timers() const;
  void fireTimers();
  std::optional<std::chrono::milliseconds> timeToNextTimer() const;

  // Keys.
  void handleKey(const KeyInput& key);
  void defaultKey(Form& form, Control* focused, const KeyInput& key);
  Control* findButton(Form& form, bool Control::*role) const;
  bool handleAccessKey(Form& form, std::uint8_t letter);
  bool controlKey(Control& control, const KeyInput& key);
  void toggle(Control& check_box);
  void moveInOptionGroup(Control& option, bool backwards);
  bool editText(Control& box, const KeyInput& key);
  bool moveInList(Control& list, const KeyInput& key);
  bool scrollKey(Control& bar, const KeyInput& key);
  void scrollTo(Control& bar, int value);
  void openDropDown(Control& drive_list);
  void closeDropDown(Control& control);
  void closeDropDowns(Form& form);
  void chooseFromDropDown(Control& drive_list, int row);
  void dropDownKey(Control& drive_list, const KeyInput& key);
  void stepDrive(Control& drive_list, int step);

  // Mouse.
  void handleMouse(const MouseInput& mouse);
  Form* formAt(int row, int column) const;
  Control* controlAt(Form& form, int row, int column) const;
  void controlClick(Control& control, int row, int column);
  void clickScrollBar(const Control& bar, int row, int height, const std::function<void(int)>& move, int small,
                      int large);
  void clickList(Control& list, int row, int column);

  Platform& platform_;
  std::map<std::string, FormDefinition> definitions_;
  std::map<std::string, std::unique_ptr<Form>> loaded_;
  std::vector<std::unique_ptr<Form>> retired_;
  std::vector<Form*> zOrder_;  // bottom first
  std::vector<Form*> modalStack_;
  std::array<std::int16_t, kDesktopSettings> desktop_;
  bool formsHidden_ = false;
  bool ended_ = false;
  int dispatchDepth_ = 0;
  std::chrono::milliseconds lastClick_{-1000};
  const Control* lastClickControl_ = nullptr;
  int lastClickEntry_ = 0;
};

// The row of a scroll bar's thumb (1 to height-2) for a scroll bar control,
// or for the scroll bar of a list (its top row among the rows).
int thumbRow(const Control& bar, int height);

// A caption as it shows: without its "&" marks ("&&" shows one "&"), and
// the position of the access-key letter in the shown text (-1: none).
struct ShownCaption {
  std::string text;
  int accessKey = -1;
};
ShownCaption showCaption(std::string_view caption);

// Form and control names compare without regard to case.
std::string foldName(std::string_view name);

}  // namespace korax::forms
