/*
 * Registers five form definitions with the forms runtime; those of startv2 and info are built from
 * the program object, the other three without arguments.
 */
#include "shell/program.h"

#include "desktop/controlp.h"
#include "platform/forms/forms.h"
#include "settings/fehler1.h"
#include "settings/info.h"
#include "settings/pfadang2.h"
#include "shell/startv2.h"

namespace korax {

void defineForms(forms::Runtime& runtime, Program& program) {
  runtime.define(startv2::definition(program));
  runtime.define(pfadang2::definition());
  runtime.define(info::definition(program));
  runtime.define(fehler1::definition());
  runtime.define(controlp::definition());
}

}  // namespace korax
