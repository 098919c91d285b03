// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/startv2.h"

#include <array>
#include <string>

#include "options/sonst1x.h"
#include "platform/dos/clock.h"
#include "platform/dos/text_functions.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "settings/pfadang2.h"
#include "settings/settings_file.h"
#include "shared/form_actions.h"
#include "shared/scrambled_text.h"

namespace korax::startv2 {
namespace {

using enum forms::ControlKind;
using forms::CancelButton;
using forms::Centred;
using forms::DoubleBorder;

// The title is " ─=≡ KORAX ≡=─" in code page 437.
const forms::FormLayout kLayout = {
    "start", 4, 23, 18, 31, "* *  KORAX  ", 7, 14, forms::None,
    {
        // Control        Kind           Top Left H  W   Caption                         Tab Back Fore Other
        {"Bezeichnung2", Label,          0,  0,  1, 31, " \xC4=\xF0 KORAX \xF0=\xC4",     5, 14, 4, Centred},
        {"Bezeichnung1", Label,          2,  8,  3, 15, "",                               4, 7,  4, DoubleBorder | Centred},
        {"Befehl2",      CommandButton,  5,  4,  3, 23, " &SCAN ",                        0, 7,  0},
        {"Befehl3",      CommandButton,  8,  4,  3, 23, " &OPTION ",                      1, 7,  0},
        {"Befehl5",      CommandButton, 11,  4,  3, 23, " &CLEAN ",                       3, 7,  0},
        {"Befehl4",      CommandButton, 14,  4,  3, 23, " &BEENDEN ",                     2, 7,  0, CancelButton},
        {"Zeit1",        Timer,          0,  0,  0,  0, "",                               6, 0,  0, forms::None, "", {.interval = 1000}},
    },
};

// The forms that stay loaded for the whole run, in the order start-up loads
// them.
constexpr std::array kLongLivedForms = {"Sonst1", "scanv2", "Pfadang", "frmControlPanel"};
// The dialogs whose Top start-up puts at row 4 after the menu's own, in
// this order.
constexpr std::array kDialogsAtRowFour = {"scanv2", "Pfadang"};

// Asks the CD-ROM extension whether the current drive is a CD-ROM drive.
// Only the current drive counts, not the drive the program came from.
std::int16_t DetectCdRomStart(Platform& platform, RegisterBlock& in, RegisterBlock& out) {
  const std::int16_t interrupt_number = 0x2F;
  in.ax = 0x1500;  // number of CD-ROM drive letters
  in.bx = 0;
  platform.interrupts.call(interrupt_number, in, out);
  if (out.bx == 0) return 0;  // no extension, or no CD-ROM drive

  const std::string drive_letter = text::upper(text::left(platform.dos.currentDirectory(), 1));
  in.ax = 0x150B;  // CD-ROM drive check
  in.bx = 0;
  in.cx = static_cast<std::uint16_t>(text::code(drive_letter) - 65);
  platform.interrupts.call(interrupt_number, in, out);
  if (out.ax == 0) return 0;
  // The extension signs its answer with BX = ADADh.
  return text::upper(text::hex(out.bx)) == "ADAD" ? 1 : 0;
}

void showTime(forms::Form& start) {
  start["Bezeichnung1"].setCaption(timeText(start.runtime().platform().clock.timeOfDay()));
}

void startLoad(forms::Form& start, Program& program) {
  forms::Runtime& runtime = start.runtime();
  program.cdRomStart = DetectCdRomStart(runtime.platform(), program.registersIn, program.registersOut);
  program.informationText = BuildInformationText();
  for (const char* name : kLongLivedForms) runtime.load(name);
  start.setTop(4);
  for (const char* name : kDialogsAtRowFour) runtime.form(name).setTop(4);
  showTime(start);
}

// With the preset search path on, the scan dialog opens lower, at row 6.
void befehl2Click(forms::Form& start) {
  forms::Runtime& runtime = start.runtime();
  if (PresetPathOn(runtime)) runtime.form("scanv2").setTop(6);
  runtime.form("scanv2").show();
  start.hide();
}

void befehl5Click(forms::Form& start) {
  start.hide();
  start.runtime().form("Clean").show();
}

void befehl3Click(forms::Form& start) {
  start.runtime().form("Pfadang").show();
  start.hide();
}

// The exit sequence runs whether or not the settings could be written.
void befehl4Click(forms::Form& start, Program& program) {
  WriteSettingsFile(start.runtime(), program);
  RunExitSequence(start.runtime(), ReportFileToRemove(start.runtime(), program));
}

void attachHandlers(forms::Form& start, Program& program) {
  start.on("", forms::Event::Load, [&start, &program](forms::EventArgs&) { startLoad(start, program); });
  start.on("Zeit1", forms::Event::Timer, [&start](forms::EventArgs&) { showTime(start); });
  start.on("Befehl2", forms::Event::Click, [&start](forms::EventArgs&) { befehl2Click(start); });
  start.on("Befehl3", forms::Event::Click, [&start](forms::EventArgs&) { befehl3Click(start); });
  start.on("Befehl5", forms::Event::Click, [&start](forms::EventArgs&) { befehl5Click(start); });
  start.on("Befehl4", forms::Event::Click, [&start, &program](forms::EventArgs&) { befehl4Click(start, program); });
}

}  // namespace

forms::FormDefinition definition(Program& program) {
  return {kLayout, [&program](forms::Form& start) { attachHandlers(start, program); }};
}

}  // namespace korax::startv2
