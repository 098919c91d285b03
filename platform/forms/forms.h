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

#include <algorithm>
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

// The values of a check box and of an option button.
inline constexpr int kCleared = 0, kTicked = 1, kGreyed = 2;
inline constexpr int kNotSelected = 0, kSelected = -1;
// The answers of Runtime::messageBox, by the button pressed.
namespace answers {
inline constexpr int Ok = 1, Cancel = 2, Yes = 6, No = 7;
}

// A rectangle of screen cells.
struct CellRect {
  int top = 0, left = 0, height = 0, width = 0;
  bool contains(int row, int column) const {
    return row >= top && row < top + height && column >= left && column < left + width;
  }
  CellRect intersect(const CellRect& other) const;
  CellRect inset(int cells) const { return {top + cells, left + cells, height - 2 * cells, width - 2 * cells}; }
};

class Form;
class Runtime;
class ControlBase;
class FormHost;
class Timer;

// A control of a form.  The properties below that belong to one kind only
// are answered by every control: a control of another kind gives the
// neutral value (-1, 0, "") and refuses a setting with
// DosError(InvalidPropertyValue).  What each kind does with keys, the
// mouse and the screen lives with its kind (the run time's side).
class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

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
  void setCaption(std::string caption) { caption_ = std::move(caption); }
  // Text box: its text (raises Change when it changes).  Drive list: the
  // drive text, directory list: the path, list box: the selected item.
  // Other kinds: the caption.
  virtual std::string text() const { return caption_; }
  virtual void setText(std::string text) { caption_ = std::move(text); }
  // Check box 0/1/2, option button 0/-1, scroll bar Min..Max.  A value the
  // control does not take throws DosError(InvalidPropertyValue).  A change
  // raises Click (check box, option button) or Change (scroll bar) at once.
  virtual int value() const { return 0; }
  virtual void setValue(int value);
  bool visible() const { return visible_; }
  virtual void setVisible(bool visible);
  bool enabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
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
  void setTop(int top) { top_ = top; }
  void setLeft(int left) { left_ = left; }
  void setHeight(int height);
  void setWidth(int width);

  // List box and directory list.  The directory list numbers its entries
  // as lists of directories do: -1 is the open directory, -2 its parent and
  // so on up to the root; 0 to ListCount-1 are its subdirectories.  The
  // drive list answers List and ListCount with its drives ("a:", ...).
  virtual int listIndex() const { return -1; }
  virtual void setListIndex(int index);  // raises Click when it changes
  virtual std::string list(int index) const;
  virtual int listCount() const { return 0; }
  virtual void addItem(std::string item);
  // The first row in view.
  virtual int topIndex() const { return 0; }

  // Scroll bar.
  virtual int min() const { return 0; }
  virtual int max() const { return 0; }
  virtual void setMin(int min);
  virtual void setMax(int max);
  virtual int smallChange() const { return 0; }
  virtual int largeChange() const { return 0; }
  virtual void setSmallChange(int change);
  virtual void setLargeChange(int change);

  // Timer.
  virtual int interval() const { return 0; }
  virtual void setInterval(int milliseconds);  // restarts the timer

  // Drive list: "c:".  Setting it to a mapped drive raises Change; an
  // unmapped drive throws DosError(IllegalFunctionCall).
  virtual std::string drive() const { return {}; }
  virtual void setDrive(std::string drive);
  // Directory list: the open directory ("C:\TOOLS").  Setting it reads the
  // directory and raises Change; a drive that is not ready or a missing
  // path throws DosError and leaves the list as it was.
  virtual std::string path() const { return {}; }
  virtual void setPath(std::string path);

  // Picture box: printing into its drawing area (two cells smaller each way
  // when bordered).  Lines below the area are dropped, long lines cut.
  virtual int currentX() const { return 0; }
  virtual int currentY() const { return 0; }
  virtual void setCurrentX(int x);
  virtual void setCurrentY(int y);
  virtual void cls();
  virtual void print(std::string_view text, bool line_end = true);
  virtual int drawingWidth() const { return 0; }
  virtual int drawingHeight() const { return 0; }
  // A cell of the drawing area; std::out_of_range outside it.
  virtual const Cell& drawn(int row, int column) const;

  // Throws DosError(IllegalFunctionCall) when the control cannot take the
  // focus (hidden, disabled, or of a kind that takes none).
  void setFocus();

  // Where the control lies on the screen.
  CellRect rect() const;
  // Whether the control and every container around it are visible, and
  // likewise enabled (with the form).
  bool shown() const;
  bool usable() const;

 protected:
  // `container` is the frame that holds it, made before it (or nullptr).
  Control(Form& form, const ControlLayout& layout, Control* container);

  Runtime& runtime() const;
  void raise(Event event, EventArgs& args);
  void raise(Event event);
  // Called after Height or Width changed.
  virtual void resized() {}
  // What a setting of another kind's property throws.
  [[noreturn]] void notMine(const char* property) const;

 private:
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
  bool visible_, enabled_, tabStop_;
  int foreColor_, backColor_;
  int top_, left_, height_, width_;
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

// How a form is made: its layout and the function that attaches its
// handlers when it is loaded.
struct FormDefinition {
  FormLayout layout;
  std::function<void(Form&)> attachHandlers;
};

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
