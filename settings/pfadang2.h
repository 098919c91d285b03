// The general options form `Pfadang`: the scanner and program directories
// and the delete-report-at-exit box, whose controls hold these settings for
// the rest of the program.
#pragma once

#include "platform/forms/forms.h"

namespace korax::pfadang2 {

forms::FormDefinition definition();

}  // namespace korax::pfadang2
