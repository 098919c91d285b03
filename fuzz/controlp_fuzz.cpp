// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for controlp.ini as the control panel reads it when it
// loads.  Beyond the sanitizers: whatever the file holds, the colour
// entries the panel chooses from stay inside its swatch grid, the switches
// are 0 or -1, the wallpaper is one of the list or none, and what the panel then
// saves reads back to the same desktop.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/program_harness.h"

namespace {

namespace entry = korax::forms::desktop;
using korax::fuzz::check;
using korax::fuzz::ProgramHarness;

constexpr int kSwatches = 16;
constexpr int kWallpapers = 3;

struct PanelView {
  std::array<std::int16_t, korax::forms::kDesktopSettings> desktop{};
  int wallpaper = -1;
  bool operator==(const PanelView&) const = default;
};

// The panel loaded afresh on the desktop the run time began with.
PanelView loadPanel(ProgramHarness& harness) {
  harness.unload({"frmControlPanel"});
  harness.resetDesktop();
  korax::forms::Runtime& runtime = harness.runtime();
  PanelView view;
  view.wallpaper = runtime.form("frmControlPanel")["lstWallpaper"].listIndex();
  for (int index = 0; index < korax::forms::kDesktopSettings; ++index)
    view.desktop[static_cast<std::size_t>(index)] = runtime.desktopSetting(index);
  // Drawing a wallpaper clears the pattern entry, whatever the file gave.
  view.desktop[entry::DesktopPattern] = 0;
  return view;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProgramHarness& harness = ProgramHarness::instance();
  harness.writeDriveC("KORAX/controlp.ini", {reinterpret_cast<const char*>(data), size});
  const PanelView loaded = loadPanel(harness);
  for (const int colour : {entry::AccessKeyColor, entry::ButtonTextColor, entry::DesktopBackground})
    check(loaded.desktop[static_cast<std::size_t>(colour)] >= 0 && loaded.desktop[static_cast<std::size_t>(colour)] < kSwatches);
  for (const int on_off : {entry::WindowShadow, entry::ThreeD})
    check(loaded.desktop[static_cast<std::size_t>(on_off)] == 0 || loaded.desktop[static_cast<std::size_t>(on_off)] == -1);
  // -1 is a wallpaper line too: no wallpaper chosen.
  check(loaded.wallpaper >= -1 && loaded.wallpaper < kWallpapers);

  korax::forms::EventArgs click;
  harness.runtime().form("frmControlPanel").raise("cmdOK", korax::forms::Event::Click, click);
  check(loadPanel(harness) == loaded);
  return 0;
}
