// SPDX-License-Identifier: GPL-2.0-or-later
#include "shared/form_actions.h"

#include <array>
#include <cstdint>

#include "platform/dos/errors.h"
#include "platform/dos/text_functions.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "shared/scrambled_text.h"

namespace korax {
namespace {

// "  Programm beendet.", the closing line of the exit banner, kept
// scrambled as the Info form's lines are; the banner prints its last 17
// characters.
constexpr int kClosingLineOffset = 13;
constexpr std::array<std::uint8_t, 19> kClosingLineItems = {
    0x2D, 0x2D, 0x5D, 0x7F, 0x7C, 0x74, 0x7F, 0x6E, 0x7A, 0x7A,
    0x2D, 0x6F, 0x72, 0x72, 0x7B, 0x71, 0x72, 0x81, 0x3B,
};

void printBanner(TextScreen& screen) {
  screen.setColor(7, 0);
  screen.clear();
  screen.setColor(15);
  screen.locate(2, 7);
  screen.print("KORAX");
  screen.setColor(12);
  screen.print("    Telko's  Kalidrom");
  screen.setColor(7);
  screen.tab(47);
  screen.print(text::right(Unscramble(kClosingLineItems, kClosingLineOffset), 17), true);
  screen.newLine();
}

}  // namespace

void RunExitSequence(forms::Runtime& runtime, std::string_view report_file) {
  runtime.form("start").hide();
  runtime.hideAllForms();
  Platform& platform = runtime.platform();
  printBanner(platform.screen);
  // The banner stands before any removal is tried, so it shows also when
  // the removal fails; a failure only skips the rest.
  if (!report_file.empty()) attempt([&] { platform.files.deleteFile(report_file); });
  runtime.end();
}

void ShowReportViewer(forms::Runtime& runtime) { runtime.form("Datles2").show(/*modal=*/true); }

void RestartMenuClock(forms::Runtime& runtime) { runtime.form("start")["Zeit1"].setInterval(1000); }

}  // namespace korax
