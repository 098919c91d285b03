// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/fehler1.h"

namespace korax::fehler1 {
namespace {

using enum forms::ControlKind;
using forms::Disabled;
using forms::SingleBorder;

const forms::FormLayout kLayout = {
    "Fehler1", 11, 23, 3, 32, "Fehler1", 7, 0, Disabled,
    {
        // Control        Kind   Top Left H  W   Caption                          Tab Back Fore Other
        {"Bezeichnung1", Label,  0,  0,  3, 32, "   Laufwerk nicht bereit !!",    0, 4,  14, SingleBorder | Disabled},
    },
};

}  // namespace

// No handlers: the scan dialog shows and hides it.
forms::FormDefinition definition() { return {kLayout, [](forms::Form&) {}}; }

}  // namespace korax::fehler1
