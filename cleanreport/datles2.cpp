// SPDX-License-Identifier: GPL-2.0-or-later
#include "cleanreport/datles2.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/dos/errors.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "settings/pfadang2.h"

namespace korax::datles2 {
namespace {

using enum forms::ControlKind;
using forms::SingleBorder;

const forms::FormLayout kLayout = {
    "Datles2", 3, 9, 19, 63, "Datles2", 7, 0, forms::None,
    {
        // Control      Kind        Top Left H   W   Caption Tab Back Fore Other
        {"Bild1",      PictureBox,  0,  0, 19, 62, "",     1, 0,  7, SingleBorder},
        {"VBildlauf1", VScrollBar,  0, 62, 19,  1, "",     0, 7,  0, forms::None, "",
         {.min = 0, .max = 50, .smallChange = 1, .largeChange = 15, .value = 0}},
    },
};

constexpr int kLineLimit = 100;
constexpr int kPageLines = 19;
// The highest page start shows the last lines of the report at the top.
constexpr int kLinesAtTheEnd = 13;
constexpr int kChannel = 1;
constexpr int kLightGrey = 7, kLightRed = 12, kWhite = 15;
// Left and Right move the rows' window over the lines by this many columns.
constexpr int kSidewaysStep = 20;

// Which columns of the lines the rows show, for as long as the viewer is
// open: a report's verdicts and actions stand after paths that are often
// longer than a row.
struct Window {
  int firstColumn = 0;
  bool moreToTheRight = false;  // a line in sight goes on past the window
};

void printTooLong(forms::Control& area) {
  area.setCurrentY(4);
  area.setForeColor(kLightRed);
  area.print("         >>>>>>>  REPORT - DATEI  zu lang  <<<<<<<           ");
  area.setForeColor(kWhite);
  area.print("          Bitte anderen Textbetrachter verwenden             ");
  area.setForeColor(kLightGrey);
}

void printMissing(forms::Control& area) {
  area.cls();
  area.setCurrentY(3);
  area.setCurrentX(10);
  area.setForeColor(kLightRed);
  area.print(">>>>>>>  REPORT - DATEI  fehlt  <<<<<<<");
  area.print("");
  area.setForeColor(kLightGrey);
  area.print("       Virenscanner wurde vermutlich nicht gestartet.");
}

// Reads the report from its first line and prints the lines after
// `page_start` that make a page, from the window's first column on.  Empty
// first and second lines are not shown but counted; from line 101 on, the
// report is too long.  Of a line of the page only its start up to the
// window's end is kept, of any other line a byte, and the rest is read over,
// so that a page of huge lines costs no more memory than a page of short
// ones, and every line still counts.  The notices keep their places.
void ShowReportPage(forms::Form& viewer, Program& program, float page_start, Window& window) {
  forms::Runtime& runtime = viewer.runtime();
  TextFiles& files = runtime.platform().files;
  forms::Control& area = viewer["Bild1"];
  window.moreToTheRight = false;
  try {
    files.openInput(kChannel, ReportFilePath(runtime, program));
    area.cls();
    int line_number = 0;
    const auto first_column = static_cast<std::size_t>(window.firstColumn);
    const auto row_width = static_cast<std::size_t>(area.drawingWidth());
    while (!files.endOfFile(kChannel)) {
      const float number = static_cast<float>(line_number + 1);
      const bool on_page = page_start < number && number < page_start + kPageLines + 1;
      // One byte more than the window tells whether the line goes on.
      const std::string line = files.lineInput(kChannel, on_page ? first_column + row_width + 1 : 1);
      ++line_number;
      if (line_number < 3 && line.empty()) continue;
      if (line_number > kLineLimit) {
        printTooLong(area);
        break;
      }
      if (!on_page) continue;
      // Only the rows in sight count: the last lines of a page fall below them.
      if (area.currentY() < area.drawingHeight() && line.size() > first_column + row_width) window.moreToTheRight = true;
      area.print(line.size() > first_column ? line.substr(first_column, row_width) : std::string());
    }
    program.reportLineCount = static_cast<float>(line_number);
    files.close(kChannel);
  } catch (const DosError&) {
    attempt([&] { files.close(kChannel); });
    printMissing(area);
    runtime.platform().beep();
  }
}

void vBildlauf1Change(forms::Form& viewer, Program& program, Window& window) {
  forms::Control& bar = viewer["VBildlauf1"];
  bar.setMax(static_cast<int>(program.reportLineCount) - kLinesAtTheEnd);
  ShowReportPage(viewer, program, static_cast<float>(bar.value()), window);
}

// Esc closes the viewer.  Left and Right move the window sideways and are
// kept from the scroll bar, which pages with Up and Down; Right only while
// a line in sight goes on past the window, which also bounds what a page
// keeps of its lines.  Home goes back to the first column, and the scroll bar
// takes it to the first page as ever.
void vBildlauf1KeyDown(forms::Form& viewer, Program& program, Window& window, forms::EventArgs& args) {
  using namespace forms::keycodes;
  forms::Control& bar = viewer["VBildlauf1"];
  const auto show_again = [&] { ShowReportPage(viewer, program, static_cast<float>(bar.value()), window); };
  switch (args.keyCode) {
    case Escape:
      viewer.unload();
      return;
    case Left:
    case Right: {
      const int first_column = args.keyCode == Left ? std::max(0, window.firstColumn - kSidewaysStep)
                               : window.moreToTheRight ? window.firstColumn + kSidewaysStep
                                                       : window.firstColumn;
      args.keyCode = 0;
      if (first_column == window.firstColumn) return;
      window.firstColumn = first_column;
      show_again();
      return;
    }
    case Home: {
      if (window.firstColumn == 0) return;
      window.firstColumn = 0;
      // A bar already at the start, or one with nowhere to move, raises no Change.
      if (bar.value() == bar.min() || bar.max() < bar.min()) show_again();
      return;
    }
    default:
      return;
  }
}

// The right button closes the viewer, any other gives the scroll bar the
// focus.
void bild1MouseDown(forms::Form& viewer, const forms::EventArgs& args) {
  constexpr int kRightButton = 2;
  if (args.button == kRightButton) viewer.unload();
  else viewer["VBildlauf1"].setFocus();
}

// Each opening starts at the first column.
void attachHandlers(forms::Form& viewer, Program& program) {
  using forms::Event;
  using forms::EventArgs;
  const auto window = std::make_shared<Window>();
  viewer.on("", Event::Load, [&viewer, &program, window](EventArgs&) { ShowReportPage(viewer, program, 0, *window); });
  viewer.on("VBildlauf1", Event::Change,
            [&viewer, &program, window](EventArgs&) { vBildlauf1Change(viewer, program, *window); });
  viewer.on("VBildlauf1", Event::KeyDown,
            [&viewer, &program, window](EventArgs& args) { vBildlauf1KeyDown(viewer, program, *window, args); });
  viewer.on("Bild1", Event::MouseDown, [&viewer](EventArgs& args) { bild1MouseDown(viewer, args); });
}

}  // namespace

forms::FormDefinition definition(Program& program) {
  return {kLayout, [&program](forms::Form& viewer) { attachHandlers(viewer, program); }};
}

}  // namespace korax::datles2
