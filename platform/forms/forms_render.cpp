#include "platform/forms/forms_render.h"

#include <algorithm>
#include <utility>

namespace korax::forms {

namespace {

// Code page 437 characters of the look.
namespace glyph {
constexpr std::uint8_t LightShade = 0xB0, MediumShade = 0xB1, FullBlock = 0xDB;
constexpr std::uint8_t Bullet = 0x07, ArrowUp = 0x1E, ArrowDown = 0x1F, DropDownArrow = 0x19;
}  // namespace glyph

// The six characters of a box: corners top-left, top-right, bottom-left,
// bottom-right, then the horizontal and the vertical line.
struct BoxLines {
  std::uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr BoxLines kSingleLines{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr BoxLines kDoubleLines{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

std::uint8_t colour(int value) { return static_cast<std::uint8_t>(value & 15); }

// Writes cells into the frame, but only inside its clip rectangle.
class Painter {
 public:
  Painter(Frame& frame, CellRect clip) : frame_(frame), clip_(clip.intersect({0, 0, frame.rows, frame.columns})) {}

  void put(int row, int column, std::uint8_t character, int foreground, int background) {
    if (!clip_.contains(row, column)) return;
    frame_.at(row, column) = {character, colour(foreground), colour(background)};
  }
  void recolour(int row, int column, int foreground, int background) {
    if (!clip_.contains(row, column)) return;
    Cell& cell = frame_.at(row, column);
    cell.foreground = colour(foreground);
    cell.background = colour(background);
  }
  void fill(const CellRect& area, int foreground, int background) {
    for (int row = area.top; row < area.top + area.height; ++row)
      for (int column = area.left; column < area.left + area.width; ++column)
        put(row, column, ' ', foreground, background);
  }
  // Writes text from a column, at most `width` characters.
  void text(int row, int column, std::string_view text, int width, int foreground, int background) {
    const int count = std::min(static_cast<int>(text.size()), width);
    for (int i = 0; i < count; ++i)
      put(row, column + i, static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]), foreground, background);
  }
  // A box line around `area`; the top and left edges in one colour, the
  // bottom and right edges in another (the same for a flat look).
  void box(const CellRect& area, const BoxLines& lines, int top_left_colour, int bottom_right_colour, int background) {
    if (area.width < 2 || area.height < 2) return;
    const int bottom = area.top + area.height - 1, right = area.left + area.width - 1;
    for (int column = area.left + 1; column < right; ++column) {
      put(area.top, column, lines.horizontal, top_left_colour, background);
      put(bottom, column, lines.horizontal, bottom_right_colour, background);
    }
    for (int row = area.top + 1; row < bottom; ++row) {
      put(row, area.left, lines.vertical, top_left_colour, background);
      put(row, right, lines.vertical, bottom_right_colour, background);
    }
    put(area.top, area.left, lines.topLeft, top_left_colour, background);
    put(area.top, right, lines.topRight, top_left_colour, background);
    put(bottom, area.left, lines.bottomLeft, top_left_colour, background);
    put(bottom, right, lines.bottomRight, bottom_right_colour, background);
  }

 private:
  Frame& frame_;
  CellRect clip_;
};

// Splits a caption into the lines a label of `width` columns shows: at
// line ends, and between words where a line would grow too long.
std::vector<std::string> wrapLines(const std::string& text, int width, int max_lines) {
  if (max_lines <= 1 || width <= 0) return {text};
  std::vector<std::string> lines;
  std::size_t paragraph_start = 0;
  while (paragraph_start <= text.size()) {
    std::size_t paragraph_end = text.find_first_of("\r\n", paragraph_start);
    if (paragraph_end == std::string::npos) paragraph_end = text.size();
    std::string line;
    std::size_t word_start = paragraph_start;
    while (word_start < paragraph_end) {
      std::size_t word_end = text.find(' ', word_start);
      if (word_end == std::string::npos || word_end > paragraph_end) word_end = paragraph_end;
      const std::string word = text.substr(word_start, word_end - word_start);
      if (!word.empty()) {
        if (line.empty()) line = word;
        else if (static_cast<int>(line.size() + 1 + word.size()) <= width) line += " " + word;
        else lines.push_back(std::exchange(line, word));
      }
      word_start = word_end + 1;
    }
    lines.push_back(line);
    if (paragraph_end == text.size()) break;
    const bool crlf = text.compare(paragraph_end, 2, "\r\n") == 0;
    paragraph_start = paragraph_end + (crlf ? 2 : 1);
  }
  if (static_cast<int>(lines.size()) > max_lines) lines.resize(static_cast<std::size_t>(max_lines));
  return lines;
}

int alignedColumn(int left, int width, int text_width, int alignment) {
  if (alignment == 1) return left + std::max(0, width - text_width);
  if (alignment == 2) return left + std::max(0, (width - text_width) / 2);
  return left;
}

}  // namespace

// Draws one form and its controls; all colours and marks come from the
// desktop settings.
class FormPainter {
 public:
  FormPainter(const Runtime& runtime, Frame& frame, const Form& form)
      : runtime_(runtime), frame_(frame), form_(form), active_(runtime.activeForm() == &form) {}

  void draw() {
    if (setting(desktop::WindowShadow) != 0) drawShadow();
    Painter painter(frame_, form_.rect());
    painter.fill(form_.rect(), form_.foreColor(), form_.backColor());
    if (form_.borderStyle() != 0) {
      painter.box(form_.rect(), form_.borderStyle() == 2 ? kDoubleLines : kSingleLines, form_.foreColor(),
                  form_.foreColor(), form_.backColor());
      const std::string title = form_.caption().empty() ? std::string() : " " + form_.caption() + " ";
      const int room = form_.width() - 2;
      painter.text(form_.top(), alignedColumn(form_.left() + 1, room, static_cast<int>(title.size()), 2), title, room,
                   form_.foreColor(), form_.backColor());
    }
    drawChildren(nullptr);
  }

  // An open drop-down list goes over everything else.
  void drawDropDown(const Control& drive_list) {
    const CellRect items = drive_list.dropDownRect();
    Painter painter(frame_, items);
    for (int row = 0; row < items.height; ++row) {
      const bool highlighted = row == drive_list.dropDownIndex();
      const int foreground = setting(highlighted ? desktop::SelectionForeground : desktop::DropDownForeground);
      const int background = setting(highlighted ? desktop::SelectionBackground : desktop::DropDownBackground);
      painter.fill({items.top + row, items.left, 1, items.width}, foreground, background);
      painter.text(items.top + row, items.left + 1, drive_list.dropDownItems()[static_cast<std::size_t>(row)],
                   items.width - 1, foreground, background);
    }
  }

 private:
  int setting(int entry) const { return runtime_.desktopSetting(entry); }

  void drawShadow() {
    // One row below and two columns to the right, the characters kept.
    Painter painter(frame_, {0, 0, frame_.rows, frame_.columns});
    const CellRect box = form_.rect();
    const int shadow = setting(desktop::ShadowColor);
    for (int row = box.top + 1; row <= box.top + box.height; ++row)
      for (int column = box.left + 2; column < box.left + box.width + 2; ++column)
        if (!box.contains(row, column)) painter.recolour(row, column, shadow, 0);
  }

  void drawChildren(const Control* container) {
    for (const auto& control : form_.controls()) {
      if (control->container() != container || !control->shown()) continue;
      drawControl(*control);
      if (control->kind() == ControlKind::Frame) drawChildren(control.get());
    }
  }

  bool focused(const Control& control) const { return active_ && form_.focused() == &control; }

  // The text colour: dimmed for a control whose input is switched off.
  // Labels and frames take no input and keep their own colours, so that a
  // disabled notice form still shows as designed.
  int textColour(const Control& control, int normal) const {
    return control.usable() ? normal : setting(desktop::DisabledColor);
  }

  // A caption with its access-key letter highlighted.
  void caption(Painter& painter, int row, int column, const ShownCaption& shown, int width, int foreground,
               int background, bool usable) {
    painter.text(row, column, shown.text, width, foreground, background);
    if (usable && shown.accessKey >= 0 && shown.accessKey < width)
      painter.recolour(row, column + shown.accessKey, setting(desktop::AccessKeyColor), background);
  }

  void border(Painter& painter, const Control& control) {
    if (control.borderStyle() == 0) return;
    painter.box(control.rect(), control.borderStyle() == 2 ? kDoubleLines : kSingleLines, control.foreColor(),
                control.foreColor(), control.backColor());
  }

  void drawControl(const Control& control) {
    Painter painter(frame_, control.visibleRect());
    switch (control.kind()) {
      case ControlKind::Label:
        return drawLabel(painter, control);
      case ControlKind::CommandButton:
        return drawButton(painter, control);
      case ControlKind::CheckBox:
      case ControlKind::OptionButton:
        return drawChoice(painter, control);
      case ControlKind::TextBox:
        return drawTextBox(painter, control);
      case ControlKind::Frame:
        return drawFrame(painter, control);
      case ControlKind::PictureBox:
        return drawPicture(painter, control);
      case ControlKind::ListBox:
      case ControlKind::DirectoryList:
        return drawList(painter, control);
      case ControlKind::DriveList:
        return drawDriveList(painter, control);
      case ControlKind::VScrollBar:
        return drawScrollBar(painter, control, control.rect().left, thumbRow(control, control.height()));
      case ControlKind::Timer:
        return;
    }
  }

  void drawLabel(Painter& painter, const Control& label) {
    painter.fill(label.rect(), label.foreColor(), label.backColor());
    border(painter, label);
    const CellRect inside = label.innerRect();
    const ShownCaption shown = showCaption(label.caption());
    const int foreground = label.foreColor();
    const std::vector<std::string> lines = wrapLines(shown.text, inside.width, inside.height);
    if (lines.size() == 1) {
      const int column = alignedColumn(inside.left, inside.width, static_cast<int>(shown.text.size()), label.alignment());
      caption(painter, inside.top, column, shown, frame_.columns, foreground, label.backColor(), label.usable());
      return;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int column = alignedColumn(inside.left, inside.width, static_cast<int>(lines[i].size()), label.alignment());
      painter.text(inside.top + static_cast<int>(i), column, lines[i], inside.width, foreground, label.backColor());
    }
  }

  // Three rows or more: a framed button, its line double while it has the
  // focus, its edges lit from the top left in the 3-D look.  One row: the
  // caption alone, in the focus colour while it has the focus.
  void drawButton(Painter& painter, const Control& button) {
    const CellRect box = button.rect();
    painter.fill(box, button.foreColor(), button.backColor());
    const bool has_focus = focused(button);
    const ShownCaption shown = showCaption(button.caption());
    const int text_colour = textColour(button, setting(desktop::ButtonTextColor));
    if (box.height >= 3) {
      int light = button.foreColor(), dark = button.foreColor();
      if (setting(desktop::ThreeD) != 0) {
        light = setting(desktop::LightEdgeColor);
        dark = setting(desktop::DarkEdgeColor);
      }
      if (has_focus) light = dark = setting(desktop::FocusColor);
      painter.box(box, has_focus ? kDoubleLines : kSingleLines, light, dark, button.backColor());
    }
    const CellRect inside = button.innerRect();
    const int row = inside.top + (inside.height - 1) / 2;
    const int column = alignedColumn(inside.left, inside.width, static_cast<int>(shown.text.size()), 2);
    const int foreground = has_focus && box.height < 3 ? setting(desktop::FocusColor) : text_colour;
    caption(painter, row, column, shown, inside.left + inside.width - column, foreground, button.backColor(),
            button.usable());
  }

  // "[X] caption" and "(•) caption"; the mark in the focus colour while the
  // control has the focus.
  void drawChoice(Painter& painter, const Control& choice) {
    const CellRect box = choice.rect();
    painter.fill(box, choice.foreColor(), choice.backColor());
    std::string mark;
    if (choice.kind() == ControlKind::CheckBox) {
      const char inside = choice.value() == 1 ? 'X' : choice.value() == 2 ? static_cast<char>(glyph::MediumShade) : ' ';
      mark = {'[', inside, ']'};
    } else {
      mark = {'(', choice.value() != 0 ? static_cast<char>(glyph::Bullet) : ' ', ')'};
    }
    const int foreground = textColour(choice, choice.foreColor());
    const int mark_colour = focused(choice) ? setting(desktop::FocusColor) : foreground;
    painter.text(box.top, box.left, mark, box.width, mark_colour, choice.backColor());
    caption(painter, box.top, box.left + 4, showCaption(choice.caption()), box.width - 4, foreground,
            choice.backColor(), choice.usable());
  }

  void drawTextBox(Painter& painter, const Control& box) {
    painter.fill(box.rect(), box.foreColor(), box.backColor());
    border(painter, box);
    const CellRect inside = box.innerRect();
    const std::string& text = box.text();
    const auto offset = static_cast<std::size_t>(std::clamp(box.scrollOffset(), 0, static_cast<int>(text.size())));
    painter.text(inside.top, inside.left, std::string_view(text).substr(offset), inside.width,
                 textColour(box, box.foreColor()), box.backColor());
    if (focused(box)) {
      frame_.cursorVisible = true;
      frame_.cursorRow = inside.top;
      frame_.cursorColumn = inside.left + box.caret() - box.scrollOffset();
    }
  }

  void drawFrame(Painter& painter, const Control& frame) {
    const CellRect box = frame.rect();
    painter.fill(box, frame.foreColor(), frame.backColor());
    painter.box(box, frame.borderStyle() == 2 ? kDoubleLines : kSingleLines, frame.foreColor(), frame.foreColor(),
                frame.backColor());
    caption(painter, box.top, box.left + 1, showCaption(frame.caption()), box.width - 2,
            frame.foreColor(), frame.backColor(), frame.usable());
  }

  void drawPicture(Painter& painter, const Control& picture) {
    painter.fill(picture.rect(), picture.foreColor(), picture.backColor());
    border(painter, picture);
    const CellRect area = picture.innerRect();
    for (int row = 0; row < picture.drawingHeight(); ++row)
      for (int column = 0; column < picture.drawingWidth(); ++column) {
        const Cell& cell = picture.drawn(row, column);
        painter.put(area.top + row, area.left + column, cell.character, cell.foreground, cell.background);
      }
  }

  // Rows of a list box or directory list.  The selected row shows in the
  // selection colours while the list has the focus, reversed otherwise.
  // A directory list indents each open directory one column deeper and its
  // subdirectories below the last of them.
  void drawList(Painter& painter, const Control& list) {
    const CellRect box = list.rect();
    painter.fill(box, list.foreColor(), list.backColor());
    const int text_width = list.hasScrollBar() ? box.width - 1 : box.width;
    const int foreground = textColour(list, list.foreColor());
    for (int line = 0; line < box.height; ++line) {
      const int row = list.topIndex() + line;
      if (row >= list.rowCount()) break;
      int fg = foreground, bg = list.backColor();
      if (row == list.rowOfListIndex()) {
        fg = focused(list) ? setting(desktop::SelectionForeground) : list.backColor();
        bg = focused(list) ? setting(desktop::SelectionBackground) : list.foreColor();
      }
      const int indent = list.kind() == ControlKind::DirectoryList ? std::min(row, list.ancestorCount()) : 0;
      painter.fill({box.top + line, box.left, 1, text_width}, fg, bg);
      painter.text(box.top + line, box.left + indent, list.rowText(row), text_width - indent, fg, bg);
    }
    if (list.hasScrollBar())
      drawScrollBar(painter, list, box.left + box.width - 1, thumbRow(list, box.height));
  }

  void drawScrollBar(Painter& painter, const Control& owner, int column, int thumb) {
    const CellRect box = owner.rect();
    const int foreground = setting(desktop::ScrollBarColor);
    const int thumb_colour = focused(owner) ? setting(desktop::FocusColor) : foreground;
    const int bottom = box.top + box.height - 1;
    for (int row = box.top; row <= bottom; ++row) {
      std::uint8_t character = glyph::LightShade;
      if (row == box.top) character = glyph::ArrowUp;
      else if (row == bottom) character = glyph::ArrowDown;
      else if (row - box.top == thumb) character = glyph::FullBlock;
      painter.put(row, column, character, character == glyph::FullBlock ? thumb_colour : foreground,
                  owner.backColor());
    }
  }

  // "c:" and the arrow that opens the list.
  void drawDriveList(Painter& painter, const Control& drive_list) {
    const CellRect box = drive_list.rect();
    const bool has_focus = focused(drive_list);
    const int fg = has_focus ? setting(desktop::SelectionForeground) : textColour(drive_list, drive_list.foreColor());
    const int bg = has_focus ? setting(desktop::SelectionBackground) : drive_list.backColor();
    painter.fill({box.top, box.left, 1, box.width - 1}, fg, bg);
    painter.text(box.top, box.left + 1, drive_list.drive(), box.width - 2, fg, bg);
    painter.put(box.top, box.left + box.width - 1, glyph::DropDownArrow, drive_list.foreColor(),
                drive_list.backColor());
  }

  const Runtime& runtime_;
  Frame& frame_;
  const Form& form_;
  bool active_;
};

Frame Renderer::compose() const {
  Frame frame;
  screen_.renderInto(frame);
  frame.cursorVisible = false;
  if (runtime_.formsHidden()) {
    frame.cursorVisible = true;
    return frame;
  }
  const int pattern = runtime_.desktopSetting(desktop::DesktopPattern);
  if (pattern != 0) {
    const Cell wallpaper{static_cast<std::uint8_t>(pattern & 0xFF), colour(runtime_.desktopSetting(desktop::DesktopForeground)),
                         colour(runtime_.desktopSetting(desktop::DesktopBackground))};
    std::fill(frame.cells.begin(), frame.cells.end(), wallpaper);
  }
  const Control* open_drop_down = nullptr;
  for (const Form* form : runtime_.zOrder()) {
    if (!form->visible()) continue;
    FormPainter(runtime_, frame, *form).draw();
    for (const auto& control : form->controls())
      if (control->dropDownOpen() && control->shown()) open_drop_down = control.get();
  }
  if (open_drop_down != nullptr) FormPainter(runtime_, frame, open_drop_down->form()).drawDropDown(*open_drop_down);
  return frame;
}

}  // namespace korax::forms
