// SPDX-License-Identifier: GPL-2.0-or-later
// Labels and frames: they take no focus; their access key sends the focus
// to the next control in tab order, and a press clicks them.  A frame holds
// controls inside its border line.
#include <utility>

#include "platform/forms/paint.h"

namespace korax::forms {

namespace {

// Splits a caption into the lines a label of `width` columns shows: at
// line ends, and where a line would grow too long.  Blanks are the
// caption's own and stay where they are, so a caption laid out with runs of
// blanks for a two-line label shows as designed; only the single blank
// between two words that a break parts is dropped.  A word longer than a
// line is cut.
std::vector<std::string> wrapLines(const std::string& text, int width, int max_lines) {
  if (max_lines <= 1 || width <= 0) return {text};
  const auto line_width = static_cast<std::size_t>(width);
  std::vector<std::string> lines;
  std::size_t paragraph_start = 0;
  while (paragraph_start <= text.size()) {
    std::size_t paragraph_end = text.find_first_of("\r\n", paragraph_start);
    if (paragraph_end == std::string::npos) paragraph_end = text.size();
    std::size_t start = paragraph_start;
    while (paragraph_end - start > line_width) {
      const std::size_t cut = start + line_width;
      const bool blank_at_cut = text[cut] == ' ';
      if (blank_at_cut || text[cut - 1] == ' ') {
        lines.push_back(text.substr(start, line_width));
        const bool single_blank = blank_at_cut && (cut + 1 >= paragraph_end || text[cut + 1] != ' ');
        start = single_blank ? cut + 1 : cut;
        continue;
      }
      const std::size_t blank = text.rfind(' ', cut - 1);
      if (blank == std::string::npos || blank < start) {
        lines.push_back(text.substr(start, line_width));
        start = cut;
      } else {
        lines.push_back(text.substr(start, blank - start));
        start = blank + 1;
      }
    }
    lines.push_back(text.substr(start, paragraph_end - start));
    if (paragraph_end == text.size()) break;
    const bool crlf = text.compare(paragraph_end, 2, "\r\n") == 0;
    paragraph_start = paragraph_end + (crlf ? 2 : 1);
  }
  if (static_cast<int>(lines.size()) > max_lines) lines.resize(static_cast<std::size_t>(max_lines));
  return lines;
}

// The access key and the press that a label and a frame share.
class PassiveControl : public ControlBase {
 public:
  using ControlBase::ControlBase;

  void accessKey() override { form().focusAfter(*this); }

  bool press(const Press&) override {
    raise(Event::Click);
    return false;
  }
};

class Label final : public PassiveControl {
 public:
  using PassiveControl::PassiveControl;

  void draw(ControlPainter& painter) const override {
    painter.fill(rect(), foreColor(), backColor());
    painter.border(*this);
    const CellRect inside = innerRect();
    const ShownCaption shown = showCaption(caption());
    const std::vector<std::string> lines = wrapLines(shown.text, inside.width, inside.height);
    if (lines.size() == 1) {
      const int column = alignedColumn(inside.left, inside.width, static_cast<int>(shown.text.size()), alignment());
      painter.caption(inside.top, column, shown, painter.screenColumns(), foreColor(), backColor(), usable());
      return;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int column = alignedColumn(inside.left, inside.width, static_cast<int>(lines[i].size()), alignment());
      painter.text(inside.top + static_cast<int>(i), column, lines[i], inside.width, foreColor(), backColor());
    }
  }
};

class GroupFrame final : public PassiveControl {
 public:
  using PassiveControl::PassiveControl;

  CellRect innerRect() const override { return rect().inset(1); }

  void draw(ControlPainter& painter) const override {
    const CellRect box = rect();
    painter.fill(box, foreColor(), backColor());
    painter.box(box, boxLines(borderStyle()), foreColor(), foreColor(), backColor());
    painter.caption(box.top, box.left + 1, showCaption(caption()), box.width - 2, foreColor(), backColor(), usable());
  }
};

}  // namespace

std::unique_ptr<ControlBase> makeLabel(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<Label>(form, layout, container);
}

std::unique_ptr<ControlBase> makeFrame(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<GroupFrame>(form, layout, container);
}

}  // namespace korax::forms
