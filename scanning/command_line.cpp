#include "scanning/command_line.h"

#include "platform/dos/command_interpreter.h"
#include "scanning/switchfile.h"

namespace korax {
namespace {

constexpr int kTicked = 1, kCleared = 0;

// " " and the text, or nothing.
std::string partIf(bool wanted, const std::string& text) { return wanted ? " " + text : std::string(); }

}  // namespace

std::string ReportFilePath(forms::Runtime& runtime, const Program& program) {
  if (program.cdRomStart == 1) return "C:\\KORAXREP.DAT";
  return ProgramDirectoryFile(runtime, "KORAXREP.DAT");
}

// A program directory with a blank must not split the path into two words,
// the first of which the scanner would take as its report file.
std::string ReportSwitch(forms::Runtime& runtime, const Program& program) {
  return " /REPORT " + commandLineWord(ReportFilePath(runtime, program));
}

// A greyed box adds nothing, but for "Alle Files", which adds its switch
// at any value but 0.
std::string BuildScanSwitches(forms::Runtime& runtime, const Program& program) {
  forms::Form& scan = runtime.form("scanv2");
  forms::Form& other_options = runtime.form("Sonst1");
  const SwitchTexts& switches = program.switches;
  return partIf(scan["Kontroll1"].value() == kTicked, switches.bootOnly) +
         partIf(scan["Kontroll2"].value() == kTicked, switches.subdirs) +
         partIf(scan["Kontroll3"].value() == kTicked, switches.noMemTest) +
         partIf(scan["Kontroll4"].value() != kCleared, switches.allFiles) +
         partIf(other_options["Kontroll3"].value() == kTicked, switches.noEms) +
         partIf(other_options["Kontroll4"].value() == kTicked, switches.noPacked) +
         partIf(other_options["Kontroll1"].value() == kTicked, other_options["Text1"].text()) +
         ReportSwitch(runtime, program);
}

// The directory is taken as typed: one that ends in a backslash gives two.
std::string ScannerPrefix(forms::Runtime& runtime) {
  const std::string directory = runtime.form("Pfadang")["Text1"].text();
  return directory.empty() ? "scan " : commandLineWord(directory + "\\scan") + " ";
}

}  // namespace korax
