#include "shell/stack.h"

#include <array>
#include <cstdint>

#include "platform/dos/errors.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "platform/dos/text_functions.h"

namespace korax {
namespace {

// The texts below are kept scrambled so that they do not stand in the
// program file in plain: each character code is raised by a fixed offset.

// "KORAX Virenschutz", "Scannen, Säubern, Berichte lesen." and "≡=──=≡",
// the three lines of the Info form (17 + 33 + 6 characters).
constexpr int kInformationOffset = 7;
constexpr std::array<std::uint8_t, 56> kInformationItems = {
    0x52, 0x56, 0x59, 0x48, 0x5F, 0x27, 0x5D, 0x70, 0x79, 0x6C, 0x75, 0x7A,
    0x6A, 0x6F, 0x7C, 0x7B, 0x81, 0x5A, 0x6A, 0x68, 0x75, 0x75, 0x6C, 0x75,
    0x33, 0x27, 0x5A, 0x8B, 0x7C, 0x69, 0x6C, 0x79, 0x75, 0x33, 0x27, 0x49,
    0x6C, 0x79, 0x70, 0x6A, 0x6F, 0x7B, 0x6C, 0x27, 0x73, 0x6C, 0x7A, 0x6C,
    0x75, 0x35, 0xF7, 0x44, 0xCB, 0xCB, 0x44, 0xF7,
};

// "  Programm beendet.", the closing line of the exit banner; the banner
// prints its last 17 characters.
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

std::string Unscramble(std::span<const std::uint8_t> items, int offset) {
  std::string plain;
  for (const std::uint8_t item : items) plain += text::character(item - offset);
  return plain;
}

std::string BuildInformationText() { return Unscramble(kInformationItems, kInformationOffset); }

}  // namespace korax
