// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/all_forms.h"

#include "app/startv2.h"
#include "cleanreport/clean.h"
#include "cleanreport/datles2.h"
#include "desktop/controlp.h"
#include "options/sonst1x.h"
#include "platform/forms/forms.h"
#include "scanning/scanv2x.h"
#include "settings/fehler1.h"
#include "settings/info.h"
#include "settings/pfadang2.h"

namespace korax {

// Registers the definitions by which the run time later finds forms by name, so it has to run
// before `runtime.run("start")` or any other lookup.
void defineForms(forms::Runtime& runtime, Program& program) {
  runtime.define(startv2::definition(program));
  runtime.define(pfadang2::definition());
  runtime.define(info::definition(program));
  runtime.define(fehler1::definition());
  // The scan layout function goes in as an argument, so sonst1x need not depend on scanv2x for it.
  runtime.define(sonst1x::definition(program, scanv2x::ApplyScanLayout));
  runtime.define(scanv2x::definition(program));
  runtime.define(controlp::definition());
  runtime.define(datles2::definition(program));
  runtime.define(clean::definition(program));
}

}  // namespace korax
