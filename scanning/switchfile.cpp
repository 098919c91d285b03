// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanning/switchfile.h"

#include <string>

#include "platform/dos/errors.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "settings/pfadang2.h"

namespace korax {
namespace {

// Where a used field of the file goes: a caption, or a switch text.
struct FieldTarget {
  int field;
  const char* form = nullptr;
  const char* control = nullptr;
  std::string SwitchTexts::*switchText = nullptr;
};

constexpr int kFieldCount = 29;

// Fields not listed are free text, read and passed over.
const FieldTarget kFieldTargets[] = {
    {3, "scanv2", "Bezeichnung6"},
    {4, nullptr, nullptr, &SwitchTexts::allFiles},
    {6, "scanv2", "Bezeichnung5"},
    {7, nullptr, nullptr, &SwitchTexts::noMemTest},
    {9, "Sonst1", "Kontroll3"},
    {10, nullptr, nullptr, &SwitchTexts::noEms},
    {12, "Sonst1", "Kontroll4"},
    {13, nullptr, nullptr, &SwitchTexts::noPacked},
    {16, nullptr, nullptr, &SwitchTexts::bootOnly},
    {18, nullptr, nullptr, &SwitchTexts::subdirs},
    {20, nullptr, nullptr, &SwitchTexts::allLocal},
    {22, nullptr, nullptr, &SwitchTexts::allNetwork},
    {25, nullptr, nullptr, &SwitchTexts::clean},
    {27, nullptr, nullptr, &SwitchTexts::remove},
    {29, nullptr, nullptr, &SwitchTexts::move},
};

const FieldTarget* targetOf(int field) {
  for (const FieldTarget& target : kFieldTargets)
    if (target.field == field) return &target;
  return nullptr;
}

}  // namespace

bool LoadSwitchFile(forms::Runtime& runtime, Program& program) {
  constexpr int kChannel = 1;
  TextFiles& files = runtime.platform().files;
  bool succeeded = attempt([&] { files.openInput(kChannel, ProgramDirectoryFile(runtime, "KORAX3.PRG")); });
  for (int number = 1; number <= kFieldCount; ++number) {
    // A field that cannot be read is empty text: a short file must not hand
    // the scanner an earlier field's switch in place of the missing one.
    std::string field;
    succeeded &= attempt([&] { field = files.inputText(kChannel); });
    const FieldTarget* target = targetOf(number);
    if (target == nullptr) continue;
    succeeded &= attempt([&] {
      if (target->switchText != nullptr) program.switches.*(target->switchText) = field;
      else runtime.form(target->form)[target->control].setCaption(field);
    });
  }
  succeeded &= attempt([&] { files.close(kChannel); });
  return succeeded;
}

}  // namespace korax
