// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanning/command_line.h"

#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <optional>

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

// Why the report that a run leaves is not that run's own.
enum class OldReport { NotRemoved, OlderThanTheRun };

constexpr std::string_view kNoNewReportTitle = "Bericht";
constexpr std::string_view kNotRemovedText =
    "Es wurde kein neuer Bericht geschrieben: der alte lie\xE1 sich nicht l\x94schen.";
constexpr std::string_view kOlderThanTheRunText =
    "Es wurde kein neuer Bericht geschrieben: die Datei ist \x84lter als der Lauf.";

bool earlier(const timespec& left, const timespec& right) {
  return left.tv_sec < right.tv_sec || (left.tv_sec == right.tv_sec && left.tv_nsec < right.tv_nsec);
}
bool same(const timespec& left, const timespec& right) {
  return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

// The report's modification time; nothing where there is no report file
// (none, or no regular file), which the viewer then tells of.
std::optional<timespec> reportTime(Platform& platform, const std::string& report) {
  std::filesystem::path host_path;
  if (!attempt([&] { host_path = platform.dos.resolveExisting(report); })) return std::nullopt;
  struct stat file {};
  if (::stat(host_path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return std::nullopt;
  return file.st_mtim;
}

// The file system stamps a file with the system's coarse clock, which may
// lag the fine one by a tick: a start read from the fine clock could lie
// after the stamp of a report written at once.
timespec fileSystemNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// The scanner's exit status is not looked at, and nothing waits after it:
// what it printed stays only as long as it keeps it there itself.  The
// report of an earlier run goes first, so that a run that writes none (no
// scanner, a refused line, a crash) shows the viewer's missing-report
// notice and never the old result as its own.  A report that is there
// after the run and that the run did not write (the old one could not be
// removed and stayed as it was, or one older than the run) is named as
// such instead.  An old report that could not be removed may carry a time
// after the start (a clock put back since): it counts as new only once its
// time has changed.
std::optional<OldReport> runCommandLine(forms::Runtime& runtime, const Program& program,
                                        std::string_view command_line) {
  Platform& platform = runtime.platform();
  const std::string report = ReportFilePath(runtime, program);
  const timespec start = fileSystemNow();
  attempt([&] { platform.files.deleteFile(report); });
  const std::optional<timespec> left_over = reportTime(platform, report);
  platform.screen.setColor(7, 0);
  platform.screen.clear();
  platform.commands.run(command_line);

  const std::optional<timespec> written = reportTime(platform, report);
  if (!written) return std::nullopt;
  if (left_over && same(*written, *left_over)) return OldReport::NotRemoved;
  if (earlier(*written, start)) return OldReport::OlderThanTheRun;
  return std::nullopt;
}

void tellOfOldReport(forms::Runtime& runtime, OldReport why) {
  runtime.platform().beep();
  runtime.messageBox(why == OldReport::NotRemoved ? kNotRemovedText : kOlderThanTheRunText, 0, kNoNewReportTitle);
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

// The report, or the notice that the run wrote none, shows before the
// forms come back, so that it stands alone on what the run left on the
// text screen.
void RunAndShowReport(forms::Runtime& runtime, const Program& program, std::string_view command_line) {
  runtime.hideAllForms();
  if (const std::optional<OldReport> old_report = runCommandLine(runtime, program, command_line)) {
    tellOfOldReport(runtime, *old_report);
  } else {
    ShowReportViewer(runtime);
  }
  runtime.showAllForms();
  RestartMenuClock(runtime);
}

}  // namespace korax
