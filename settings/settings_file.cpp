// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_path_text.h"
#include "platform/dos/errors.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "shared/scrambled_text.h"

namespace korax {
namespace {

constexpr int kChannel = 1;

// "C:\KORAX3.CFG", kept scrambled.
constexpr int kPathOffset = 11;
constexpr std::array<std::uint8_t, 13> kPathItems = {
    0x4E, 0x45, 0x67, 0x56, 0x5A, 0x5D, 0x4C, 0x63, 0x3E, 0x39, 0x4E, 0x51, 0x52,
};

// The file the attribute call names, in plain.
constexpr std::string_view kAttributeName = "C:\\KORAX3.CFG";
constexpr std::uint16_t kHiddenAndSystem = 0x0006;

std::string settingsPath() { return Unscramble(kPathItems, kPathOffset); }

// A text is written as it is, one line.  A text that would not come back
// so by the field rules of the file (one holding a comma, or beginning with
// a blank or a double quote) is written between double quotes; every other
// value is written as before, so older files read as they always did.
std::string lineOfText(const std::string& text) {
  const bool plain = text.find(',') == std::string::npos && (text.empty() || (text.front() != ' ' && text.front() != '"'));
  return plain ? text : "\"" + text + "\"";
}

// A text line is read whole, blanks before it passed over.  One that then
// begins with a double quote holds the text up to the line's last double
// quote (to its end when there is no other), quotes and commas inside
// included; a comma in an unquoted line stays part of the text.
std::string textOfLine(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line.front() != '"') return std::string(line);
  const std::size_t closing = line.rfind('"');
  return std::string(closing == 0 ? line.substr(1) : line.substr(1, closing - 1));
}

// A line with a control character is no line the program wrote (no key
// types one, a Tab included, which moves the focus), nor is a path with a
// quote, which the entries refuse: either is taken as empty, so that such
// bytes never reach a file name or a command line, nor come back at the
// exit.
std::string valueOfTextLine(std::string_view line, const SettingsLine& setting) {
  if (std::ranges::any_of(line, IsControlCharacter)) return {};
  std::string text = textOfLine(line);
  if (setting.dosPath && !CanBeDosPath(text)) return {};
  return text;
}

forms::Control& controlOf(forms::Runtime& runtime, const SettingsLine& line) {
  return runtime.form(line.form)[line.control];
}

// Gives the file written the hidden and system attributes through DOS.
void setHiddenAndSystem(Platform& platform, Program& program) {
  const FarPointer name = platform.memory.store(kAttributeName);
  RegisterBlock& in = program.registersIn;
  in.ax = 0x4301;  // set file attributes
  in.cx = kHiddenAndSystem;
  in.ds = name.segment;
  in.dx = name.offset;
  const std::int16_t interrupt_number = 0x21;
  platform.interrupts.call(interrupt_number, in, program.registersOut);
}

}  // namespace

void ReadSettingsFile(forms::Runtime& runtime) {
  TextFiles& files = runtime.platform().files;
  try {
    files.openInput(kChannel, settingsPath());
    if (!files.endOfFile(kChannel)) {
      for (const SettingsLine& line : kSettingsLines) {
        forms::Control& control = controlOf(runtime, line);
        if (line.kind == SettingsLine::Kind::Text) control.setText(valueOfTextLine(files.lineInput(kChannel), line));
        else control.setValue(files.inputInteger(kChannel));
      }
    }
  } catch (const DosError&) {
    // The values stored so far stay; the others keep their design values.
  }
  attempt([&] { files.close(kChannel); });
}

void WriteSettingsFile(forms::Runtime& runtime, Program& program) {
  Platform& platform = runtime.platform();
  TextFiles& files = platform.files;
  try {
    files.openOutput(kChannel, settingsPath());
    for (const SettingsLine& line : kSettingsLines) {
      const forms::Control& control = controlOf(runtime, line);
      if (line.kind == SettingsLine::Kind::Text) files.printLine(kChannel, lineOfText(control.text()));
      else files.printInteger(kChannel, control.value());
    }
    files.close(kChannel);
  } catch (const DosError&) {
    // Closing discards what was written; the last good file stays whole.
    attempt([&] { files.close(kChannel); });
    return;
  }
  attempt([&] { setHiddenAndSystem(platform, program); });
}

}  // namespace korax
