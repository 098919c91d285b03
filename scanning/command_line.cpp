#include "scanning/command_line.h"

#include "options/sonst1x.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/errors.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "scanning/scanv2x.h"
#include "settings/pfadang2.h"
#include "shared/form_actions.h"

namespace korax {
namespace {

// " " and the text, or nothing.
std::string partIf(bool wanted, const std::string& text) { return wanted ? " " + text : std::string(); }

// The scanner's exit status is not looked at, and nothing waits after it:
// what it printed stays only as long as it keeps it there itself.  The
// report of an earlier run goes first, so that a run that writes none (no
// scanner, a refused line, a crash) shows the viewer's missing-report
// notice and never the old result as its own.
void runCommandLine(forms::Runtime& runtime, const Program& program, std::string_view command_line) {
  Platform& platform = runtime.platform();
  attempt([&] { platform.files.deleteFile(ReportFilePath(runtime, program)); });
  platform.screen.setColor(7, 0);
  platform.screen.clear();
  platform.commands.run(command_line);
}

}  // namespace

// A program directory with a blank must not split the path into two words,
// the first of which the scanner would take as its report file.
std::string ReportSwitch(forms::Runtime& runtime, const Program& program) {
  return " /REPORT " + commandLineWord(ReportFilePath(runtime, program));
}

// A greyed box adds nothing, but for "Alle Files", which adds its switch
// at any value but 0.
std::string BuildScanSwitches(forms::Runtime& runtime, const Program& program) {
  const SwitchTexts& switches = program.switches;
  return partIf(BootOnlyOn(runtime), switches.bootOnly) + partIf(SubdirectoriesOn(runtime), switches.subdirs) +
         partIf(NoMemoryTestOn(runtime), switches.noMemTest) + partIf(AllFilesOn(runtime), switches.allFiles) +
         partIf(NoEmsOn(runtime), switches.noEms) + partIf(NoPackedOn(runtime), switches.noPacked) +
         partIf(ExtraSwitchesOn(runtime), ExtraSwitches(runtime)) + ReportSwitch(runtime, program);
}

// The directory is taken as typed: one that ends in a backslash gives two.
std::string ScannerPrefix(forms::Runtime& runtime) {
  return commandLineWord(ScannerDirectoryFile(runtime, "scan")) + " ";
}

// The report shows before the forms come back, so that it stands alone on
// what the run left on the text screen.
void RunAndShowReport(forms::Runtime& runtime, const Program& program, std::string_view command_line) {
  runtime.hideAllForms();
  runCommandLine(runtime, program, command_line);
  ShowReportViewer(runtime);
  runtime.showAllForms();
  RestartMenuClock(runtime);
}

}  // namespace korax
