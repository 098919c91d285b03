#include "cleanreport/datles2.h"

#include <cstddef>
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
// `page_start` that make a page.  Empty first and second lines are not
// shown but counted; from line 101 on, the report is too long.  Of each
// line only what a row shows is kept and the rest of a longer one is read
// over, so that a page of huge lines costs no more memory than a page of
// short ones, and every line still counts and shows its start.
void ShowReportPage(forms::Form& viewer, Program& program, float page_start) {
  forms::Runtime& runtime = viewer.runtime();
  TextFiles& files = runtime.platform().files;
  forms::Control& area = viewer["Bild1"];
  try {
    files.openInput(kChannel, ReportFilePath(runtime, program));
    area.cls();
    int line_number = 0;
    const auto row_width = static_cast<std::size_t>(area.drawingWidth());
    while (!files.endOfFile(kChannel)) {
      const std::string line = files.lineInput(kChannel, row_width);
      ++line_number;
      if (line_number < 3 && line.empty()) continue;
      if (line_number > kLineLimit) {
        printTooLong(area);
        break;
      }
      if (page_start < static_cast<float>(line_number) && static_cast<float>(line_number) < page_start + kPageLines + 1)
        area.print(line);
    }
    program.reportLineCount = static_cast<float>(line_number);
    files.close(kChannel);
  } catch (const DosError&) {
    attempt([&] { files.close(kChannel); });
    printMissing(area);
    runtime.platform().beep();
  }
}

void vBildlauf1Change(forms::Form& viewer, Program& program) {
  forms::Control& bar = viewer["VBildlauf1"];
  bar.setMax(static_cast<int>(program.reportLineCount) - kLinesAtTheEnd);
  ShowReportPage(viewer, program, static_cast<float>(bar.value()));
}

void vBildlauf1KeyDown(forms::Form& viewer, const forms::EventArgs& args) {
  if (args.keyCode == forms::keycodes::Escape) viewer.unload();
}

// The right button closes the viewer, any other gives the scroll bar the
// focus.
void bild1MouseDown(forms::Form& viewer, const forms::EventArgs& args) {
  constexpr int kRightButton = 2;
  if (args.button == kRightButton) viewer.unload();
  else viewer["VBildlauf1"].setFocus();
}

void attachHandlers(forms::Form& viewer, Program& program) {
  using forms::Event;
  using forms::EventArgs;
  viewer.on("", Event::Load, [&viewer, &program](EventArgs&) { ShowReportPage(viewer, program, 0); });
  viewer.on("VBildlauf1", Event::Change, [&viewer, &program](EventArgs&) { vBildlauf1Change(viewer, program); });
  viewer.on("VBildlauf1", Event::KeyDown, [&viewer](EventArgs& args) { vBildlauf1KeyDown(viewer, args); });
  viewer.on("Bild1", Event::MouseDown, [&viewer](EventArgs& args) { bild1MouseDown(viewer, args); });
}

}  // namespace

forms::FormDefinition definition(Program& program) {
  return {kLayout, [&program](forms::Form& viewer) { attachHandlers(viewer, program); }};
}

}  // namespace korax::datles2
