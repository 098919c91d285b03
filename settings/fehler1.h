// SPDX-License-Identifier: GPL-2.0-or-later
// The notice `Fehler1` ("Laufwerk nicht bereit !!") that the scan dialog
// flashes when a drive cannot be read.  Form and label are disabled, so
// showing it never takes the focus.
#pragma once

#include "platform/forms/layout.h"

namespace korax::fehler1 {

forms::FormDefinition definition();

}  // namespace korax::fehler1
