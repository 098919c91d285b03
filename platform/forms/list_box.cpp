// SPDX-License-Identifier: GPL-2.0-or-later
// The list box and the directory list: rows of text with one selected, moved
// by the cursor keys and chosen by a press; a list longer than its height
// shows a scroll bar in its last column.  The directory list shows the open
// directory's ancestors, root first, each one column deeper, then its
// subdirectories; a double click on a row opens that directory.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/forms/scroll_bar.h"
#include "platform/screen/platform.h"

namespace korax::forms {

namespace {

std::string joinDosPath(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '\\') return directory + name;
  return directory + "\\" + name;
}

class RowList : public ControlBase {
 public:
  RowList(Form& form, const ControlLayout& layout, Control* container, std::vector<std::string> items)
      : ControlBase(form, layout, container), items_(std::move(items)) {}

  int listIndex() const override { return listIndex_; }
  void setListIndex(int index) override {
    if (index < lowestIndex() || index >= static_cast<int>(items_.size()))
      throw DosError(ErrorCode::InvalidPropertyValue, "list index");
    if (index == listIndex_) return;
    listIndex_ = index;
    keepListIndexInView();
    raise(Event::Click);
  }
  int listCount() const override { return static_cast<int>(items_.size()); }
  int topIndex() const override { return topIndex_; }

  bool takesFocus() const override { return true; }

  bool key(const KeyInput& key) override {
    const int rows = rowCount();
    if (rows == 0) return false;
    const int page = std::max(1, height() - 1);
    int row = listIndex_ + ancestorRows();
    switch (key.code) {
      case KeyCode::Up: row = row < 0 ? 0 : row - 1; break;
      case KeyCode::Down: row = row + 1; break;
      case KeyCode::PageUp: row -= page; break;
      case KeyCode::PageDown: row = std::max(row, 0) + page; break;
      case KeyCode::Home: row = 0; break;
      case KeyCode::End: row = rows - 1; break;
      default: return false;
    }
    setListIndex(std::clamp(row, 0, rows - 1) - ancestorRows());
    return true;
  }

  bool press(const Press& at) override {
    if (hasScrollBar() && at.column == width() - 1) {
      const int most = std::max(0, rowCount() - height());
      topIndex_ = std::clamp(topIndex_ + barStep(at.row, height(), thumb(), 1, std::max(1, height() - 1)), 0, most);
      return false;
    }
    const int row = topIndex_ + at.row;
    if (row >= rowCount()) return false;
    const int entry = row - ancestorRows();
    const bool double_click = at.again && lastEntry_ == entry;
    lastEntry_ = double_click ? kNoEntry : entry;
    setListIndex(entry);
    if (double_click) doubleClicked(entry);
    return false;
  }

  // The selected row shows in the selection colours while the list has the
  // focus, reversed otherwise; the focused list has the cursor at the start
  // of the selected row, or of its top row while none is selected or the
  // selected one is out of view.
  void draw(ControlPainter& painter) const override {
    const CellRect box = rect();
    painter.fill(box, foreColor(), backColor());
    const int text_width = hasScrollBar() ? box.width - 1 : box.width;
    const int foreground = painter.textColour(*this, foreColor());
    const bool has_focus = painter.focused(*this);
    for (int line = 0; line < box.height; ++line) {
      const int row = topIndex_ + line;
      if (row >= rowCount()) break;
      int fg = foreground, bg = backColor();
      if (row == listIndex_ + ancestorRows()) {
        fg = has_focus ? painter.setting(desktop::SelectionForeground) : backColor();
        bg = has_focus ? painter.setting(desktop::SelectionBackground) : foreColor();
      }
      const int indent = std::min(row, ancestorRows());
      painter.fill({box.top + line, box.left, 1, text_width}, fg, bg);
      painter.text(box.top + line, box.left + indent, rowText(row), text_width - indent, fg, bg);
    }
    if (hasScrollBar()) drawBar(painter, *this, box.left + box.width - 1, thumb());
    if (has_focus) {
      const int selected = listIndex_ + ancestorRows() - topIndex_;
      const int line = selected >= 0 && selected < box.height ? selected : 0;
      painter.cursorAt(box.top + line, box.left + std::min(topIndex_ + line, ancestorRows()));
    }
  }

 protected:
  // The rows above the entries (a directory list's ancestors).
  virtual int ancestorRows() const { return 0; }
  virtual std::string rowText(int row) const { return items_[static_cast<std::size_t>(row)]; }
  virtual int lowestIndex() const { return -1; }
  virtual void doubleClicked(int /*entry*/) {}

  void resized() override { keepListIndexInView(); }

  const std::vector<std::string>& items() const { return items_; }
  std::vector<std::string>& items() { return items_; }

  // A new set of rows: no entry selected, the top rows in view down to the
  // last ancestor.
  void replaceRows(std::vector<std::string> items) {
    items_ = std::move(items);
    listIndex_ = -1;
    topIndex_ = 0;
    lastEntry_ = kNoEntry;
    keepListIndexInView();
  }

 private:
  static constexpr int kNoEntry = -1000000;

  int rowCount() const { return ancestorRows() + static_cast<int>(items_.size()); }
  bool hasScrollBar() const { return rowCount() > height(); }
  int thumb() const { return thumbRow(0, std::max(0, rowCount() - height()), topIndex_, height()); }

  void keepListIndexInView() {
    const int row = listIndex_ + ancestorRows();
    const int rows = std::max(1, height());
    if (row < 0) return;
    if (row < topIndex_) topIndex_ = row;
    if (row >= topIndex_ + rows) topIndex_ = row - rows + 1;
    topIndex_ = std::max(0, std::min(topIndex_, std::max(0, rowCount() - rows)));
  }

  std::vector<std::string> items_;
  int listIndex_ = -1;
  int topIndex_ = 0;
  int lastEntry_ = kNoEntry;  // the entry of the last press, for a double click
};

class ListBox final : public RowList {
 public:
  ListBox(Form& form, const ControlLayout& layout, Control* container)
      : RowList(form, layout, container, layout.extras.items) {}

  std::string text() const override { return listIndex() >= 0 ? items()[static_cast<std::size_t>(listIndex())] : std::string(); }
  void setText(std::string) override {}
  std::string list(int index) const override {
    return index >= 0 && index < listCount() ? items()[static_cast<std::size_t>(index)] : std::string();
  }
  void addItem(std::string item) override { items().push_back(std::move(item)); }
};

class DirectoryList final : public RowList {
 public:
  DirectoryList(Form& form, const ControlLayout& layout, Control* container) : RowList(form, layout, container, {}) {
    attempt([&] { reread(runtime().platform().dos.currentDirectory()); });
  }

  std::string text() const override { return path_; }
  void setText(std::string text) override { setPath(std::move(text)); }
  std::string path() const override { return path_; }
  void setPath(std::string path) override {
    const std::string before = path_;
    reread(path);
    if (path_ != before) raise(Event::Change);
  }
  std::string list(int index) const override {
    if (index >= 0 && index < listCount()) return joinDosPath(path_, items()[static_cast<std::size_t>(index)]);
    if (index < 0 && -index <= ancestorRows()) return ancestors_[static_cast<std::size_t>(ancestorRows() + index)];
    return {};
  }

 protected:
  int ancestorRows() const override { return static_cast<int>(ancestors_.size()); }
  int lowestIndex() const override { return -ancestorRows(); }
  std::string rowText(int row) const override {
    if (row >= ancestorRows()) return RowList::rowText(row - ancestorRows());
    const std::string& ancestor = ancestors_[static_cast<std::size_t>(row)];
    return row == 0 ? ancestor : ancestor.substr(ancestor.rfind('\\') + 1);
  }
  void doubleClicked(int entry) override { setPath(list(entry)); }

 private:
  // Reads the directory; on a failure the list stays as it was.
  void reread(const std::string& path) {
    DosFileSystem& dos = runtime().platform().dos;
    const std::string full = dos.fullPath(path);
    std::error_code error;
    if (!std::filesystem::is_directory(dos.resolveExisting(full), error)) throw DosError(ErrorCode::PathNotFound, full);
    std::vector<std::string> subdirectories = dos.subdirectories(full);

    std::vector<std::string> ancestors;
    std::string::size_type cut = full.find('\\');
    ancestors.push_back(full.substr(0, cut + 1));
    while ((cut = full.find('\\', cut + 1)) != std::string::npos) ancestors.push_back(full.substr(0, cut));
    if (full.size() > ancestors.front().size()) ancestors.push_back(full);

    path_ = full;
    ancestors_ = std::move(ancestors);
    replaceRows(std::move(subdirectories));
  }

  std::string path_;
  std::vector<std::string> ancestors_;  // root first, the open directory last
};

}  // namespace

std::unique_ptr<ControlBase> makeListBox(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<ListBox>(form, layout, container);
}

std::unique_ptr<ControlBase> makeDirectoryList(Form& form, const ControlLayout& layout, Control* container) {
  return std::make_unique<DirectoryList>(form, layout, container);
}

}  // namespace korax::forms
