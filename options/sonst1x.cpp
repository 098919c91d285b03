// SPDX-License-Identifier: GPL-2.0-or-later
#include "options/sonst1x.h"

#include <array>
#include <string>
#include <string_view>

#include "platform/dos/dos_path_text.h"
#include "platform/forms/entry_refusal.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"

namespace korax::sonst1x {
namespace {

using enum forms::ControlKind;
using forms::Centred;
using forms::DefaultButton;
using forms::DoubleBorder;
using forms::Hidden;
using forms::NoTabStop;
using forms::None;
using forms::Selected;

// The captions of Kontroll3 and Kontroll4 are replaced from the switch
// definition file when the scan dialog loads.
const forms::FormLayout kLayout = {
    "Sonst1", 3, 8, 19, 63, "Sonst1", 7, 0, None,
    {
        // Control        Kind           Top Left H  W   Caption                          Tab Back Fore Other                             Container
        {"Bezeichnung1", Label,          0,  0,  1, 63, "SCANNEN - Sonstiges",             6, 14, 4, Centred},
        {"Rahmen1",      Frame,          2,  5,  4, 53, "",                                7, 7,  0},
        {"Option1",      OptionButton,   0,  2,  1, 18, "Alle LW &Lokal",                  0, 7,  0, Selected,                          "Rahmen1"},
        {"Option2",      OptionButton,   1,  2,  1, 17, "Alle LW &Net",                    1, 7,  0, None,                              "Rahmen1"},
        {"Kontroll3",    CheckBox,       0, 22,  1, 28, "&EMS nicht benutzen",            15, 7,  0, None,                              "Rahmen1"},
        {"Kontroll4",    CheckBox,       1, 22,  1, 28, "LZEXE und &PKLITE nicht",        16, 7,  0, None,                              "Rahmen1"},
        {"Rahmen3",      Frame,          7,  5,  3, 53, "Zus\x84tzliche Scanoptionen",     9, 7,  5},
        {"Kontroll1",    CheckBox,       0,  0,  1,  4, "",                                2, 7,  0, None,                              "Rahmen3"},
        {"Text1",        TextBox,        0,  4,  1, 46, "/MANY /PAUSE",                    3, 8,  15, None,                             "Rahmen3"},
        {"Rahmen4",      Frame,         11,  5,  3, 53, "Voreingestellter Suchpfad",      10, 7,  0},
        {"Kontroll2",    CheckBox,       0,  0,  1,  4, "Kontroll2",                       4, 7,  0, None,                              "Rahmen4"},
        {"Text2",        TextBox,        0,  4,  1, 46, "C:\\TEMP",                        5, 8,  15, None,                             "Rahmen4"},
        {"Befehl2",      CommandButton, 15,  9,  3, 19, " &Hilfe ",                       11, 7,  0},
        {"Befehl3",      CommandButton, 15, 10,  3,  8, " << ",                           12, 7,  0, Hidden},
        {"Befehl4",      CommandButton, 15, 20,  3,  8, " >> ",                           13, 7,  0, Hidden},
        {"Befehl1",      CommandButton, 15, 34,  3, 19, " &OK ",                           8, 7,  0, DefaultButton},
        {"Bild1",        PictureBox,     1,  2,  6, 59, "",                               14, 7,  14, DoubleBorder | Hidden | NoTabStop},
    },
};

// Screen colours by number: markIfTicked gives a ticked box kYellow and any other box kBlack.
constexpr int kBlack = 0, kYellow = 14;
// Counted in bytes, which are also columns here because code page 437 uses one byte for each
// character.
constexpr std::size_t kHelpLineLength = 65;
// Bild1 is 6 rows high with a border, which leaves 4 rows for text, so one step moves on by just
// what the area can show.
constexpr int kLinesPerStep = 4;
// Both ends of a help range are inclusive, so the end is the index of the last line and not the
// count. With the 36 texts below it is 35.
constexpr int kLastHelpLine = kHelpLineCount - 1;

// The scanner's switches in brief, in code page 437.
constexpr std::array<const char*, kHelpLineCount> kHelpTexts = {
    "         \\ - Nur Stammverz. und Bootsektor durchsuchen",
    "    /AD(x) - Durchsucht alle LW (l=lokal, n=Netzwerk)",
    "    /AF Dn - Rep.dat/Pr\x81" "fsum. in 'Dn'- Datei speichern",
    "      /ALL - Alle Dateien \x81" "berpr\x81" "fen",
    "   /APPEND - Reportdatei anh\x84" "ngen (mit /REPORT Dn)",
    "    /AV Dn - Rep.dat/Pr\x81" "fsum. an Dateien anh\x84" "ngen",
    "     /BOOT - Nur Boot-u.Masterboot-Sektor scannen",
    "    /CF Dn - Rep.dat/Pr\x81" "fsum. aus 'Dn'-Datei verwenden",
    "          /CV - Pr\x81" "fsummen der Dateien kontrollieren",
    "  /EXCLUDE Dn - Alle Dateien in 'Dn' ohne /AV",
    "        /FAST - Geschwindigkeit von SCAN erh\x94" "hen",
    " /FREQUENCY n - Scannt erst nach 'n'- Std. neu",
    " /LOAD Dn - Voreinstellung aus 'Dn'- Datei benutzen",
    "    /LOCK - Blockiert das System bei Virenfund",
    "     /LOG - Datum u. Zeit der letzten \x9A" "berpr\x81" "f. speichern",
    "    /MANY - Mehrere Disketten der Reihe nach pr\x81" "fen",
    " /MOVE Vn - Infizierte Dateien i.'Vn'-Verzeichnis bewegen",
    "  /NOCOMP - LZEXE o.\x84" "hnlich gepackte Dateien nicht pr\x81" "fen",
    "   /NODDA - Plattenzugriff mit 32 Bit (zB. WIN 95)",
    "   /NODOC - WORD Dokumentdateien nicht pr\x81" "fen",
    "   /NOMEM - Speicher nicht \x81" "berpr\x81" "fen",
    "   /PAUSE - Pause bei vollem Bildschirm",
    "    /PLAD - Verhind. \x8E" "nderung der Zugriffsdaten bei NW",
    "  /REPORT - Siehe KORAXREP.DAT",
    "   /RF Dn - L\x94" "scht Rep.dat/Pr\x81" "fsum. von Dateien in 'Dn'",
    "  /RPTALL - Gescannte Dateien zeigen (mit /REPORT Dn)",
    "  /RPTCOR - Schadhafte Dateien zeigen (mit /REPORT Dn)",
    "  /RPTERR - System-Fehler anzeigen (mit /REPORT Dn)",
    "  /RPTMOD - Ver\x84" "nderte Dateien zeigen (mit /REPORT Dn)",
    "      /RV - Entfernt Rep.dat/Pr\x81" "fsum. von den Dateien",
    " /SHOWLOG - Letzte \x9A" "berpr\x81" "fung anzeigen (nur mit /LOG)",
    "     /SUB - Auch Unterverzeichnisse durchsuchen",
    " /VIRLIST - Virenliste von SCAN anzeigen",
    "    /HELP - Hilfe anzeigen",
    "       /? - Hilfe anzeigen",
    "            Dn = Dateiname     NW = Netzwerk",
};

// A short high tone at either end of the help.
void endTone(forms::Form& options) { options.runtime().platform().tone(1500, 0.3); }

// Prints the help lines of the current range from the top of the help
// area.  A line below the area is not shown.
void printHelpPage(forms::Form& options, const Program& program) {
  forms::Control& area = options["Bild1"];
  // Clearing first makes the page start at the top again; otherwise the new lines would follow
  // those of the page before.
  area.cls();
  // The range must already be clamped to 0..kLastHelpLine when this runs, as the click handlers
  // do: a negative line would turn into a huge index in the cast.
  for (int line = program.firstHelpLine; line <= program.lastHelpLine; ++line)
    area.print(program.helpLines[static_cast<std::size_t>(line)]);
}

// Moves the range one step forward and stops at the end. With 36 lines the pages start at 0, 4, 8
// and so on up to 28; the next step gives 32..36, which is cut to 32..35 with a tone. A further
// click gives 36..39 and comes back to the same page, again with the tone.
void befehl4Click(forms::Form& options, Program& program) {
  program.firstHelpLine += kLinesPerStep;
  program.lastHelpLine += kLinesPerStep;
  if (program.lastHelpLine > kLastHelpLine) {
    // Three before the last line makes a full page of four, so the final page is never a partly
    // filled one.
    program.firstHelpLine = kLastHelpLine - 3;
    program.lastHelpLine = kLastHelpLine;
    endTone(options);
  }
  printHelpPage(options, program);
}

// The counterpart of befehl4Click. From 32..35 it goes back through 28..31 down to 0..3; one more
// step gives -4..-1, which is set to the first page again with a tone.
void befehl3Click(forms::Form& options, Program& program) {
  program.firstHelpLine -= kLinesPerStep;
  program.lastHelpLine -= kLinesPerStep;
  if (program.firstHelpLine < 0) {
    program.firstHelpLine = 0;
    program.lastHelpLine = kLinesPerStep;
    endTone(options);
  }
  printHelpPage(options, program);
}

// The help area and its paging buttons take the place of the drive frame
// and " &Hilfe "; the first step forward shows the first page.
void befehl2Click(forms::Form& options, Program& program) {
  // Befehl3 and Befehl4 lie in the same row and columns as Befehl2, and Bild1 covers rows 1 to 6
  // where Rahmen1 has 2 to 5. Each pair must therefore be switched together, and endHelpMode has
  // to undo every one of these five changes.
  options["Befehl2"].setVisible(false);
  options["Befehl3"].setVisible(true);
  options["Befehl4"].setVisible(true);
  options["Rahmen1"].setVisible(false);
  options["Bild1"].setVisible(true);
  // The texts must be in place before befehl4Click below prints from them. They are stored afresh
  // each time the help is opened.
  FillHelpLines(program);
  // One step before the first page: befehl4Click adds 4 to both ends, giving 0..4, and prints it.
  // Help thus opens at the top each time, wherever it was left.
  program.firstHelpLine = -kLinesPerStep;
  program.lastHelpLine = 0;
  befehl4Click(options, program);
  // The button just clicked is hidden now, so the focus moves to the one that pages on.
  options["Befehl4"].setFocus();
}

void endHelpMode(forms::Form& options) {
  options["Befehl2"].setVisible(true);
  options["Befehl3"].setVisible(false);
  options["Befehl4"].setVisible(false);
  options["Rahmen1"].setVisible(true);
  options["Bild1"].setVisible(false);
}

// The preset search path goes into the scanner's command line as typed;
// one that no DOS path can be is refused before the form is left.
void befehl1Click(forms::Form& options) {
  // The text is checked whether or not Kontroll2 is ticked. On a refusal nothing else happens: the
  // form stays up, with the help still open if it was.
  if (forms::Control& preset_path = options["Text2"]; !CanBeDosPath(preset_path.text()))
    return forms::refuseEntry(preset_path);
  options.runtime().form("scanv2").show();
  // The form is only hidden, not unloaded, so help mode is ended here; otherwise the form would
  // come back with the help in place of the drive options.
  endHelpMode(options);
  options.hide();
}

void markIfTicked(forms::Control& box) { box.setForeColor(box.value() == forms::kTicked ? kYellow : kBlack); }

// Runs after the box has changed, so the reaction is given the new state: true when the path has
// just been switched on, false when it has been cleared.
void kontroll2Click(forms::Form& options, const PresetPathReaction& preset_path_changed) {
  forms::Control& preset_path = options["Kontroll2"];
  markIfTicked(preset_path);
  preset_path_changed(options.runtime(), preset_path.value() == forms::kTicked);
}

// The handlers hold `options` and `program` by reference, so both must outlive them. The option
// buttons, text boxes, Kontroll3 and Kontroll4 need no handler, since their state is read when it
// is asked for.
void attachHandlers(forms::Form& options, Program& program, const PresetPathReaction& preset_path_changed) {
  using forms::Event;
  using forms::EventArgs;
  options.on("Befehl1", Event::Click, [&options](EventArgs&) { befehl1Click(options); });
  options.on("Befehl2", Event::Click, [&options, &program](EventArgs&) { befehl2Click(options, program); });
  options.on("Befehl3", Event::Click, [&options, &program](EventArgs&) { befehl3Click(options, program); });
  options.on("Befehl4", Event::Click, [&options, &program](EventArgs&) { befehl4Click(options, program); });
  options.on("Kontroll1", Event::Click, [&options](EventArgs&) { markIfTicked(options["Kontroll1"]); });
  // The reaction is captured by value: the parameter is a reference to the caller's object, and
  // the handler keeps a copy of its own.
  options.on("Kontroll2", Event::Click,
             [&options, preset_path_changed](EventArgs&) { kontroll2Click(options, preset_path_changed); });
}

}  // namespace

// Needs no form, only `program`. The resize sets the exact length, so a text longer than
// kHelpLineLength would be cut and not just left unpadded.
void FillHelpLines(Program& program) {
  for (std::size_t line = 0; line < kHelpTexts.size(); ++line) {
    std::string padded = kHelpTexts[line];
    padded.resize(kHelpLineLength, ' ');
    program.helpLines[line] = std::move(padded);
  }
}

forms::FormDefinition definition(Program& program, PresetPathReaction preset_path_changed) {
  // The reaction is moved into the closure, which owns it from here on, while `program` stays a
  // reference and must live as long as the definition is used.
  return {kLayout, [&program, preset_path_changed = std::move(preset_path_changed)](forms::Form& options) {
            attachHandlers(options, program, preset_path_changed);
          }};
}

}  // namespace korax::sonst1x

namespace korax {
namespace {

// Looks the control up by name at each call, so no reference to a control is kept between calls.
forms::Control& otherOption(forms::Runtime& runtime, std::string_view control) {
  return runtime.form("Sonst1")[control];
}
bool ticked(forms::Runtime& runtime, std::string_view box) {
  return otherOption(runtime, box).value() == forms::kTicked;
}
// Option buttons are compared with kSelected and check boxes with kTicked, so use the helper that
// fits the kind of control.
bool selected(forms::Runtime& runtime, std::string_view option) {
  return otherOption(runtime, option).value() == forms::kSelected;
}

}  // namespace

// The layout starts with Option1 selected, so this holds on a fresh form until something changes
// the choice.
bool AllLocalDrivesChosen(forms::Runtime& runtime) { return selected(runtime, "Option1"); }
bool AllNetworkDrivesChosen(forms::Runtime& runtime) { return selected(runtime, "Option2"); }
bool NoEmsOn(forms::Runtime& runtime) { return ticked(runtime, "Kontroll3"); }
bool NoPackedOn(forms::Runtime& runtime) { return ticked(runtime, "Kontroll4"); }
bool ExtraSwitchesOn(forms::Runtime& runtime) { return ticked(runtime, "Kontroll1"); }
// Gives the text even when Kontroll1 is not ticked; a caller has to ask ExtraSwitchesOn as well.
std::string ExtraSwitches(forms::Runtime& runtime) { return otherOption(runtime, "Text1").text(); }
bool PresetPathOn(forms::Runtime& runtime) { return ticked(runtime, "Kontroll2"); }
// Also independent of its box, see PresetPathOn. The text is tested as a DOS path only when
// Befehl1 is clicked, so what is read before that may still be unchecked.
std::string PresetPath(forms::Runtime& runtime) { return otherOption(runtime, "Text2").text(); }

}  // namespace korax
