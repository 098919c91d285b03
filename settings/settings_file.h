// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file: fifteen values of the forms Pfadang, Sonst1 and scanv2
// carried from one run to the next.  The controls hold the settings while
// the program runs; these two routines move them between the controls and
// the file.
#pragma once

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax {

struct SettingsLine {
  enum class Kind { Text, Number };
  const char* form;
  const char* control;
  Kind kind;
  bool dosPath = false;  // a text that names a DOS path
};

// The controls of the file, one value a line, in this order.
inline constexpr SettingsLine kSettingsLines[] = {
    {"Pfadang", "Text1", SettingsLine::Kind::Text, true},  // scanner directory
    {"Pfadang", "Text2", SettingsLine::Kind::Text, true},  // program directory
    {"Pfadang", "Kontroll1", SettingsLine::Kind::Number},  // remove the report at exit
    {"Sonst1", "Option1", SettingsLine::Kind::Number},     // all local drives
    {"Sonst1", "Option2", SettingsLine::Kind::Number},     // all network drives
    {"Sonst1", "Kontroll1", SettingsLine::Kind::Number},   // extra switches on
    {"Sonst1", "Kontroll2", SettingsLine::Kind::Number},   // preset search path on
    {"Sonst1", "Kontroll3", SettingsLine::Kind::Number},   // first option of the installation
    {"Sonst1", "Kontroll4", SettingsLine::Kind::Number},   // second option of the installation
    {"Sonst1", "Text1", SettingsLine::Kind::Text},         // extra switches
    {"Sonst1", "Text2", SettingsLine::Kind::Text, true},   // preset search path
    {"scanv2", "Kontroll1", SettingsLine::Kind::Number},   // "Nur BOOT-Area"
    {"scanv2", "Kontroll2", SettingsLine::Kind::Number},   // "Mit Subdir"
    {"scanv2", "Kontroll3", SettingsLine::Kind::Number},   // "Kein Speichertest"
    {"scanv2", "Kontroll4", SettingsLine::Kind::Number},   // "Alle Files"
};

// Stores the file's values into their controls one by one, each at once,
// so that the click reactions run with the values before it in place.  The
// first value that cannot be read or that its control refuses ends the
// reading; the controls after it keep their design values.  A text line
// that holds a control character, or a path that no DOS path can be, is
// read as an empty text.
void ReadSettingsFile(forms::Runtime& runtime);

// Writes the current values and gives the file the hidden and system
// attributes.  The new file replaces the old one only once it is whole.
void WriteSettingsFile(forms::Runtime& runtime, Program& program);

}  // namespace korax
