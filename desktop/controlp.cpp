// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/controlp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/contdraw.h"
#include "platform/dos/errors.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "settings/pfadang2.h"

namespace korax::controlp {
namespace {

using enum forms::ControlKind;
using forms::Centred;
using forms::DefaultButton;
using forms::Hidden;
using forms::None;
using forms::NoTabStop;
namespace entry = forms::desktop;

constexpr int kSwatches = 16;
constexpr int kSwatchesPerRow = 8;

// Swatch n shows colour n; the mark is drawn in white on the dark colours
// and in black on the others.
forms::ControlLayout swatch(int n) {
  const bool dark = n == 0 || n == 1 || n == 6 || n == 8;
  forms::ControlLayout row{"picFColor", PictureBox, (n / kSwatchesPerRow) * 2, (n % kSwatchesPerRow) * 2, 2, 2, "",
                           3 + n, n, dark ? 15 : 0, NoTabStop, "fraFC"};
  row.extras.index = n;
  return row;
}

const forms::FormLayout kLayout = [] {
  forms::FormLayout layout = {
      "frmControlPanel", 5, 8, 13, 64, "Systemsteuerung", 7, 0, None,
      {
          // Control           Kind           Top Left H  W   Caption                  Tab Back Fore Other
          {"Bezeichnung1",    Label,          0,  0,  1, 65, "Systemsteuerung",        26, 14, 4, Centred},
          {"lblColorElement", Label,          2,  2,  1, 20, "&Bildschirmelement:",     0, 7,  0},
          {"lstColorElement", ListBox,        3,  2,  6, 23, "",                        1, 7,  0},
          {"fraFC",           Frame,          3, 26,  6, 18, "&Vordergrund",            2, 7,  0},
          {"lblWallpaper",    Label,          2, 26,  1, 17, "H&intergrundbild:",      21, 7,  0, Hidden},
          {"lstWallpaper",    ListBox,        3, 26,  6, 18, "",                       22, 7,  0},
          {"chkShadow",       CheckBox,      10,  2,  1, 24, "&Fensterschattierung",   19, 7,  0},
          {"chkThreeD",       CheckBox,      11,  2,  1, 21, "&Dreidimensional",       20, 7,  0},
          {"cmdOK",           CommandButton,  3, 46,  3, 16, "&OK",                    23, 7,  0, DefaultButton},
          {"cmdCancel",       CommandButton,  6, 46,  3, 16, "&Abbrechen",             24, 7,  0},
          {"cmdDefault",      CommandButton,  9, 46,  3, 16, "&Voreinstellung",        25, 7,  0},
      },
  };
  for (int n = 0; n < kSwatches; ++n) layout.controls.push_back(swatch(n));
  return layout;
}();

// The desktop-settings entry that each position of the element list
// chooses the colour of: access keys, button texts, the desktop.
constexpr std::array<int, 3> kElementEntry = {entry::AccessKeyColor, entry::ButtonTextColor, entry::DesktopBackground};
constexpr int kDesktopElement = 2;
constexpr int kRandomWallpaper = 2;
constexpr std::int16_t kWhite = 15, kRed = 4;

const std::array<const char*, 3> kWallpapers = {"Logo", "Ziegelsteine", "Zufall"};
const std::array<const char*, 3> kColorElements = {"Zugriffstaste", "Befehlsschaltfl\x84" "che", "Desktop"};

constexpr std::string_view kSaveQuestion = "Aktuelle \x8E" "nderungen der CONTROLP.INI-Datei speichern?";
constexpr std::string_view kTitle = "Systemsteuerung";

using Snapshot = std::array<std::int16_t, forms::kDesktopSettings>;

// What the panel remembers for the whole run.
struct PanelState {
  Snapshot defaultSnapshot{};  // the entries before controlp.ini was applied
  Snapshot savedSnapshot{};    // the entries as last loaded or saved
  int savedWallpaper = -1;
  int selectedSwatch = 0;
  bool panelChanged = false;
};

Snapshot takeSnapshot(const forms::Runtime& runtime) {
  Snapshot snapshot;
  for (int i = 0; i < forms::kDesktopSettings; ++i) snapshot[static_cast<std::size_t>(i)] = runtime.desktopSetting(i);
  return snapshot;
}

// In the program directory as it is at each reading and writing.
std::string settingsFilePath(forms::Runtime& runtime) { return ProgramDirectoryFile(runtime, "controlp.ini"); }

// A whole number in 16 bits, blanks around it allowed.
std::optional<std::int16_t> parseNumber(std::string_view line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
  const bool negative = line.front() == '-';
  if (negative || line.front() == '+') line.remove_prefix(1);
  if (line.empty() || line.size() > 5) return std::nullopt;
  long value = 0;
  for (const char digit : line) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  if (negative) value = -value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

bool isColorEntry(int i) { return std::ranges::find(kElementEntry, i) != kElementEntry.end(); }
bool isSwitchEntry(int i) { return i == entry::WindowShadow || i == entry::ThreeD; }

// The value of entry i as the file gives it, or nothing when the line is no
// number or a colour the swatch grid has no swatch for.  A switch is on for
// any value but 0, as the run time takes it, and is kept as -1.
std::optional<std::int16_t> entryFromLine(int i, std::string_view line) {
  std::optional<std::int16_t> value = parseNumber(line);
  if (!value) return std::nullopt;
  if (isColorEntry(i) && (*value < 0 || *value >= kSwatches)) return std::nullopt;
  if (isSwitchEntry(i) && *value != 0) value = -1;
  return value;
}

// A line the panel cannot take fails the reading as a missing line does.
std::int16_t valueOrFail(std::optional<std::int16_t> value) {
  if (!value) throw DosError(ErrorCode::InvalidPropertyValue, "controlp.ini");
  return *value;
}

int checkValueOf(std::int16_t switch_entry) { return switch_entry != 0 ? 1 : 0; }

// The swatch that an arrow key moves the mark to: Left and Right run
// through all sixteen and wrap around, Up and Down switch rows.  Other
// keys move nothing.
std::optional<int> nextSwatch(int swatch, int key_code) {
  switch (key_code) {
    case forms::keycodes::Left: return swatch == 0 ? 15 : swatch - 1;
    case forms::keycodes::Up: return swatch >= 8 ? swatch - 8 : swatch + 8;
    case forms::keycodes::Right: return swatch == 15 ? 0 : swatch + 1;
    case forms::keycodes::Down: return swatch > 7 ? swatch - 8 : swatch + 8;
    default: return std::nullopt;
  }
}

// ------------------------------------------------------------------ handlers
//
// Each takes the panel's form and the state it keeps for the whole run.

forms::Control& swatchControl(forms::Form& panel, int n) { return panel.control("picFColor", n); }

void setEntry(forms::Form& panel, int i, std::int16_t value) { panel.runtime().setDesktopSetting(i, value); }

// Moves the mark (four corners) and the only tab stop of the grid to
// swatch n.
void markSwatch(forms::Form& panel, PanelState& state, int n) {
  forms::Control& old_swatch = swatchControl(panel, state.selectedSwatch);
  old_swatch.setTabStop(false);
  old_swatch.cls();
  state.selectedSwatch = n;
  forms::Control& new_swatch = swatchControl(panel, n);
  new_swatch.print("\xDA\xBF");
  new_swatch.print("\xC0\xD9");
  new_swatch.setTabStop(true);
}

// The entry that the chosen element's colour is kept in, or -1.
int currentElementEntry(forms::Form& panel) {
  const int position = panel["lstColorElement"].listIndex();
  return position < 0 ? -1 : kElementEntry[static_cast<std::size_t>(position)];
}

// The wallpaper list stands where the swatch grid stands, for "Desktop".
void lstColorElementClick(forms::Form& panel, PanelState& state) {
  const int position = panel["lstColorElement"].listIndex();
  if (position < 0) return;
  const bool desktop = position == kDesktopElement;
  panel["fraFC"].setVisible(!desktop);
  panel["lblWallpaper"].setVisible(desktop);
  panel["lstWallpaper"].setVisible(desktop);
  // Only colours 0 to 15 are ever kept in these entries; the mask keeps
  // the mark inside the grid whatever they hold.
  markSwatch(panel, state, panel.runtime().desktopSetting(currentElementEntry(panel)) & (kSwatches - 1));
}

void showSwitches(forms::Form& panel) {
  const forms::Runtime& runtime = panel.runtime();
  panel["chkThreeD"].setValue(checkValueOf(runtime.desktopSetting(entry::ThreeD)));
  panel["chkShadow"].setValue(checkValueOf(runtime.desktopSetting(entry::WindowShadow)));
}

void picFColorClick(forms::Form& panel, PanelState& state, int index) {
  const int element_entry = currentElementEntry(panel);
  if (element_entry < 0) return;
  setEntry(panel, element_entry, static_cast<std::int16_t>(index));
  markSwatch(panel, state, index);
  state.panelChanged = true;
}

void picFColorKeyDown(forms::Form& panel, PanelState& state, int key_code) {
  const std::optional<int> next = nextSwatch(state.selectedSwatch, key_code);
  const int element_entry = currentElementEntry(panel);
  if (!next || element_entry < 0) return;
  setEntry(panel, element_entry, static_cast<std::int16_t>(*next));
  markSwatch(panel, state, *next);
  state.panelChanged = true;
  swatchControl(panel, *next).setFocus();
}

void picFColorFocus(forms::Form& panel) { panel["fraFC"].setCaption("&Vordergrund"); }

void chkShadowClick(forms::Form& panel, PanelState& state) {
  setEntry(panel, entry::WindowShadow, static_cast<std::int16_t>(-panel["chkShadow"].value()));
  state.panelChanged = true;
}

void chkThreeDClick(forms::Form& panel, PanelState& state) {
  setEntry(panel, entry::ThreeD, static_cast<std::int16_t>(-panel["chkThreeD"].value()));
  state.panelChanged = true;
}

void lstWallpaperClick(forms::Form& panel, PanelState& state) {
  const int position = panel["lstWallpaper"].listIndex();
  if (position >= 0) DrawWallpaper(panel.runtime(), static_cast<std::int16_t>(position + 1));
  state.panelChanged = true;
}

// Applies controlp.ini: entries 0 to 17, then the wallpaper.  At the first
// failure the entries read so far stay, and the random wallpaper and the
// red button texts take over.
void applySettingsFile(forms::Form& panel) {
  forms::Runtime& runtime = panel.runtime();
  TextFiles& files = runtime.platform().files;
  int channel = 0;
  try {
    channel = files.freeFile();
    files.openInput(channel, settingsFilePath(runtime));
    for (int i = 0; i < forms::kDesktopSettings; ++i)
      setEntry(panel, i, valueOrFail(entryFromLine(i, files.lineInput(channel))));
    // A position the list does not have fails here as well.
    panel["lstWallpaper"].setListIndex(valueOrFail(parseNumber(files.lineInput(channel))));
    files.close(channel);
  } catch (const DosError& error) {
    runtime.reportFailure(error);
    panel["lstWallpaper"].setListIndex(kRandomWallpaper);
    setEntry(panel, entry::ButtonTextColor, kRed);
    if (channel != 0) attempt([&] { files.close(channel); });
  }
}

void formLoad(forms::Form& panel, PanelState& state) {
  forms::Runtime& runtime = panel.runtime();
  state.defaultSnapshot = takeSnapshot(runtime);
  for (const char* wallpaper : kWallpapers) panel["lstWallpaper"].addItem(wallpaper);
  applySettingsFile(panel);
  state.savedSnapshot = takeSnapshot(runtime);
  state.savedWallpaper = panel["lstWallpaper"].listIndex();
  showSwitches(panel);
  forms::Control& elements = panel["lstColorElement"];
  for (const char* element : kColorElements) elements.addItem(element);
  elements.setListIndex(0);
  panel.setTop((runtime.screenHeight() - panel.height()) / 2);
  panel.setLeft((runtime.screenWidth() - panel.width()) / 2);
  state.panelChanged = false;
}

// Writes the 18 entries and the wallpaper position as a new file that
// replaces the old one only once it is complete.
bool writeSettingsFile(forms::Form& panel) {
  forms::Runtime& runtime = panel.runtime();
  TextFiles& files = runtime.platform().files;
  int channel = 0;
  try {
    channel = files.freeFile();
    files.openOutput(channel, settingsFilePath(runtime));
    for (int i = 0; i < forms::kDesktopSettings; ++i) files.printInteger(channel, runtime.desktopSetting(i));
    files.printInteger(channel, panel["lstWallpaper"].listIndex());
    files.close(channel);
    return true;
  } catch (const DosError& error) {
    runtime.reportFailure(error);
    if (channel != 0) attempt([&] { files.close(channel); });
    return false;
  }
}

void backToOptions(forms::Form& panel) {
  panel.hide();
  panel.runtime().form("Pfadang").show();
}

// A saved state is what "&Abbrechen" goes back to from then on.  When the
// file could not be written the change stays pending.
void cmdOKClick(forms::Form& panel, PanelState& state) {
  if (writeSettingsFile(panel)) {
    state.panelChanged = false;
    state.savedSnapshot = takeSnapshot(panel.runtime());
    state.savedWallpaper = panel["lstWallpaper"].listIndex();
  }
  backToOptions(panel);
}

// The panel is out of sight while the wallpaper is put back, so that the
// redrawing does not show it again.
void cmdCancelClick(forms::Form& panel, PanelState& state) {
  panel.hide();
  for (int i = 0; i < forms::kDesktopSettings; ++i)
    setEntry(panel, i, state.savedSnapshot[static_cast<std::size_t>(i)]);
  showSwitches(panel);
  lstColorElementClick(panel, state);
  panel["lstWallpaper"].setListIndex(state.savedWallpaper);
  state.panelChanged = false;
  backToOptions(panel);
}

// Everything but the desktop pattern goes back to how the run time started,
// with white access keys and red button texts.
void cmdDefaultClick(forms::Form& panel, PanelState& state) {
  state.panelChanged = true;
  state.defaultSnapshot[entry::AccessKeyColor] = kWhite;
  state.defaultSnapshot[entry::ButtonTextColor] = kRed;
  for (int i = 0; i < forms::kDesktopSettings; ++i)
    if (i != entry::DesktopPattern) setEntry(panel, i, state.defaultSnapshot[static_cast<std::size_t>(i)]);
  showSwitches(panel);
  panel["lstWallpaper"].setListIndex(kRandomWallpaper);
  lstColorElementClick(panel, state);
}

// With a change pending the user is asked whether to keep it.  Whatever the
// way, the options form is on view afterwards unless the user stays.
void formUnload(forms::Form& panel, PanelState& state, forms::EventArgs& args) {
  if (!state.panelChanged) {
    if (panel.visible()) backToOptions(panel);
    return;
  }
  switch (panel.runtime().messageBox(kSaveQuestion, 3, kTitle)) {
    case forms::answers::Yes: cmdOKClick(panel, state); return;
    case forms::answers::No: cmdCancelClick(panel, state); return;
    case forms::answers::Cancel:
    default: args.cancel = true; return;
  }
}

void attachHandlers(forms::Form& panel, PanelState& state) {
  using forms::Event;
  using forms::EventArgs;
  panel.on("", Event::Load, [&panel, &state](EventArgs&) { formLoad(panel, state); });
  panel.on("", Event::Unload, [&panel, &state](EventArgs& args) { formUnload(panel, state, args); });
  panel.on("lstColorElement", Event::Click, [&panel, &state](EventArgs&) { lstColorElementClick(panel, state); });
  panel.on("picFColor", Event::Click, [&panel, &state](EventArgs& args) { picFColorClick(panel, state, args.index); });
  panel.on("picFColor", Event::KeyDown,
           [&panel, &state](EventArgs& args) { picFColorKeyDown(panel, state, args.keyCode); });
  panel.on("picFColor", Event::GotFocus, [&panel](EventArgs&) { picFColorFocus(panel); });
  panel.on("picFColor", Event::LostFocus, [&panel](EventArgs&) { picFColorFocus(panel); });
  panel.on("chkShadow", Event::Click, [&panel, &state](EventArgs&) { chkShadowClick(panel, state); });
  panel.on("chkThreeD", Event::Click, [&panel, &state](EventArgs&) { chkThreeDClick(panel, state); });
  panel.on("lstWallpaper", Event::Click, [&panel, &state](EventArgs&) { lstWallpaperClick(panel, state); });
  panel.on("cmdOK", Event::Click, [&panel, &state](EventArgs&) { cmdOKClick(panel, state); });
  panel.on("cmdCancel", Event::Click, [&panel, &state](EventArgs&) { cmdCancelClick(panel, state); });
  panel.on("cmdDefault", Event::Click, [&panel, &state](EventArgs&) { cmdDefaultClick(panel, state); });
}

}  // namespace

forms::FormDefinition definition() {
  auto state = std::make_shared<PanelState>();
  return {kLayout, [state](forms::Form& panel) { attachHandlers(panel, *state); }};
}

}  // namespace korax::controlp
