// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop wallpapers: three full-screen patterns painted into the text
// screen behind the forms, which then shows as the desktop.
#pragma once

#include <cstdint>

namespace korax {

namespace forms {
class Runtime;
}

// The patterns by number, as the control panel's wallpaper list numbers
// them from 1.
inline constexpr std::int16_t kLogoPattern = 1, kBrickPattern = 2, kRandomPattern = 3;

// Hides the forms, paints pattern 1, 2 or 3 (any other number paints
// nothing), makes the text screen the desktop and shows the forms again.
void DrawWallpaper(forms::Runtime& runtime, std::int16_t pattern);

}  // namespace korax
