// SPDX-License-Identifier: GPL-2.0-or-later
// A control of a form, as program code sees it, and the events it raises.
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/layout.h"
#include "platform/screen/frame.h"

namespace korax {
class Platform;
}

namespace korax::forms {

class ControlBase;
class FormHost;
class Timer;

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

// The arguments of an event.  KeyCode, KeyAscii and Cancel are passed by
// reference: a handler may change them (a KeyCode of 0 takes the key).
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

// A rectangle of screen cells.
struct CellRect {
  int top = 0, left = 0, height = 0, width = 0;
  bool contains(int row, int column) const {
    return row >= top && row < top + height && column >= left && column < left + width;
  }
  CellRect intersect(const CellRect& other) const;
  CellRect inset(int cells) const { return {top + cells, left + cells, height - 2 * cells, width - 2 * cells}; }
};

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

}  // namespace korax::forms
