// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/info.h"

#include "platform/dos/text_functions.h"
#include "platform/forms/forms.h"

namespace korax::info {
namespace {

using enum forms::ControlKind;
using forms::CancelButton;
using forms::Centred;
using forms::DefaultButton;
using forms::DoubleBorder;

const forms::FormLayout kLayout = {
    "Info", 6, 8, 10, 63, "Info", 7, 0, forms::None,
    {
        // Control        Kind           Top Left H  W   Caption    Tab Back Fore Other
        {"Bezeichnung1", Label,          0,  0,  1, 63, "Info...",  2, 14, 4, Centred},
        {"Bild1",        PictureBox,     2,  4,  7, 39, "",         1, 7,  4, DoubleBorder},
        {"Befehl1",      CommandButton,  6, 47,  3, 12, " OK ",     0, 7,  0, DefaultButton | CancelButton},
    },
};

// The three pieces of the information text, each centred in the 37 columns
// inside the picture box's border.
void infoLoad(forms::Form& info, const Program& program) {
  forms::Control& picture = info["Bild1"];
  const std::string& information = program.informationText;
  picture.cls();
  picture.setForeColor(4);
  // The pieces are characters 1 to 17, 18 to 50 and 51 to 56. The column is half of what the piece
  // leaves free: (37 - 17) / 2 = 10.
  picture.setCurrentX(10);
  picture.print(text::middle(information, 1, 17));
  picture.setForeColor(0);
  picture.setCurrentX(2);
  picture.print(text::middle(information, 18, 33));
  picture.setCurrentX(15);
  picture.print(text::middle(information, 51, 6));
  picture.print("");
}

void befehl1Click(forms::Form& info) {
  info.runtime().form("Pfadang").show();
  info.unload();
}

}  // namespace

// The text is read at Load, not here, so it may still be set after the forms are defined.
forms::FormDefinition definition(const Program& program) {
  return {kLayout, [&program](forms::Form& info) {
            info.on("", forms::Event::Load, [&info, &program](forms::EventArgs&) { infoLoad(info, program); });
            info.on("Befehl1", forms::Event::Click, [&info](forms::EventArgs&) { befehl1Click(info); });
          }};
}

}  // namespace korax::info
