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
#include "platform/screen/platform.h"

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
constexpr int kYes = 6, kNo = 7, kCancel = 2;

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

// The program directory followed by the file name, or the bare name (the
// current directory) while it is empty.  Taken afresh each time.
std::string settingsFilePath(forms::Runtime& runtime) {
  const std::string directory = runtime.form("Pfadang")["Text2"].text();
  return directory.empty() ? "controlp.ini" : directory + "\\controlp.ini";
}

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
    case forms::keycodes::Left: return swatch == 0 ? kSwatches - 1 : swatch - 1;
    case forms::keycodes::Up: return swatch >= kSwatchesPerRow ? swatch - kSwatchesPerRow : swatch + kSwatchesPerRow;
    case forms::keycodes::Right: return swatch == kSwatches - 1 ? 0 : swatch + 1;
    case forms::keycodes::Down: return swatch > kSwatchesPerRow - 1 ? swatch - kSwatchesPerRow : swatch + kSwatchesPerRow;
    default: return std::nullopt;
  }
}

// ------------------------------------------------------------------ handlers

struct Handlers {
  forms::Form& panel;
  PanelState& state;

  forms::Runtime& runtime() const { return panel.runtime(); }
  forms::Control& swatchControl(int n) const { return panel.control("picFColor", n); }
  void set(int i, std::int16_t value) const { runtime().setDesktopSetting(i, value); }

  // Moves the mark (four corners) and the only tab stop of the grid to
  // swatch n.
  void markSwatch(int n) const {
    forms::Control& old_swatch = swatchControl(state.selectedSwatch);
    old_swatch.setTabStop(false);
    old_swatch.cls();
    state.selectedSwatch = n;
    forms::Control& new_swatch = swatchControl(n);
    new_swatch.print("\xDA\xBF");
    new_swatch.print("\xC0\xD9");
    new_swatch.setTabStop(true);
  }

  int currentElementEntry() const {
    const int position = panel["lstColorElement"].listIndex();
    return position < 0 ? -1 : kElementEntry[static_cast<std::size_t>(position)];
  }

  // The wallpaper list stands where the swatch grid stands, for "Desktop".
  void lstColorElementClick() const {
    const int position = panel["lstColorElement"].listIndex();
    if (position < 0) return;
    const bool desktop = position == kDesktopElement;
    panel["fraFC"].setVisible(!desktop);
    panel["lblWallpaper"].setVisible(desktop);
    panel["lstWallpaper"].setVisible(desktop);
    // Only colours 0 to 15 are ever kept in these entries; the mask keeps
    // the mark inside the grid whatever they hold.
    markSwatch(runtime().desktopSetting(kElementEntry[static_cast<std::size_t>(position)]) & (kSwatches - 1));
  }

  void showSwitches() const {
    panel["chkThreeD"].setValue(checkValueOf(runtime().desktopSetting(entry::ThreeD)));
    panel["chkShadow"].setValue(checkValueOf(runtime().desktopSetting(entry::WindowShadow)));
  }

  void picFColorClick(int index) const {
    const int element_entry = currentElementEntry();
    if (element_entry < 0) return;
    set(element_entry, static_cast<std::int16_t>(index));
    markSwatch(index);
    state.panelChanged = true;
  }

  void picFColorKeyDown(int key_code) const {
    const std::optional<int> next = nextSwatch(state.selectedSwatch, key_code);
    const int element_entry = currentElementEntry();
    if (!next || element_entry < 0) return;
    set(element_entry, static_cast<std::int16_t>(*next));
    markSwatch(*next);
    state.panelChanged = true;
    swatchControl(*next).setFocus();
  }

  void picFColorFocus() const { panel["fraFC"].setCaption("&Vordergrund"); }

  void chkShadowClick() const {
    set(entry::WindowShadow, static_cast<std::int16_t>(-panel["chkShadow"].value()));
    state.panelChanged = true;
  }

  void chkThreeDClick() const {
    set(entry::ThreeD, static_cast<std::int16_t>(-panel["chkThreeD"].value()));
    state.panelChanged = true;
  }

  void lstWallpaperClick() const {
    const int position = panel["lstWallpaper"].listIndex();
    if (position >= 0) DrawWallpaper(runtime(), static_cast<std::int16_t>(position + 1));
    state.panelChanged = true;
  }

  // Applies controlp.ini: entries 0 to 17, then the wallpaper.  At the
  // first failure the entries read so far stay, and the random wallpaper
  // and the red button texts take over.
  void applySettingsFile() const {
    TextFiles& files = runtime().platform().files;
    int channel = 0;
    try {
      channel = files.freeFile();
      files.openInput(channel, settingsFilePath(runtime()));
      for (int i = 0; i < forms::kDesktopSettings; ++i) {
        set(i, valueOrFail(entryFromLine(i, files.lineInput(channel))));
      }
      // A position the list does not have fails here as well.
      panel["lstWallpaper"].setListIndex(valueOrFail(parseNumber(files.lineInput(channel))));
      files.close(channel);
    } catch (const DosError& error) {
      runtime().reportFailure(error);
      panel["lstWallpaper"].setListIndex(kRandomWallpaper);
      set(entry::ButtonTextColor, kRed);
      if (channel != 0) attempt([&] { files.close(channel); });
    }
  }

  void formLoad() const {
    state.defaultSnapshot = takeSnapshot(runtime());
    for (const char* wallpaper : kWallpapers) panel["lstWallpaper"].addItem(wallpaper);
    applySettingsFile();
    state.savedSnapshot = takeSnapshot(runtime());
    state.savedWallpaper = panel["lstWallpaper"].listIndex();
    showSwitches();
    forms::Control& elements = panel["lstColorElement"];
    for (const char* element : kColorElements) elements.addItem(element);
    elements.setListIndex(0);
    panel.setTop((runtime().screenHeight() - panel.height()) / 2);
    panel.setLeft((runtime().screenWidth() - panel.width()) / 2);
    state.panelChanged = false;
  }

  // Writes the 18 entries and the wallpaper position as a new file that
  // replaces the old one only once it is complete.
  bool writeSettingsFile() const {
    TextFiles& files = runtime().platform().files;
    int channel = 0;
    try {
      channel = files.freeFile();
      files.openOutput(channel, settingsFilePath(runtime()));
      for (int i = 0; i < forms::kDesktopSettings; ++i) files.printInteger(channel, runtime().desktopSetting(i));
      files.printInteger(channel, panel["lstWallpaper"].listIndex());
      files.close(channel);
      return true;
    } catch (const DosError& error) {
      runtime().reportFailure(error);
      if (channel != 0) attempt([&] { files.close(channel); });
      return false;
    }
  }

  void backToOptions() const {
    panel.hide();
    runtime().form("Pfadang").show();
  }

  // A saved state is what "&Abbrechen" goes back to from then on.  When the
  // file could not be written the change stays pending.
  void cmdOKClick() const {
    if (writeSettingsFile()) {
      state.panelChanged = false;
      state.savedSnapshot = takeSnapshot(runtime());
      state.savedWallpaper = panel["lstWallpaper"].listIndex();
    }
    backToOptions();
  }

  // The panel is out of sight while the wallpaper is put back, so that the
  // redrawing does not show it again.
  void cmdCancelClick() const {
    panel.hide();
    for (int i = 0; i < forms::kDesktopSettings; ++i) set(i, state.savedSnapshot[static_cast<std::size_t>(i)]);
    showSwitches();
    lstColorElementClick();
    panel["lstWallpaper"].setListIndex(state.savedWallpaper);
    state.panelChanged = false;
    backToOptions();
  }

  // Everything but the desktop pattern goes back to how the run time
  // started, with white access keys and red button texts.
  void cmdDefaultClick() const {
    state.panelChanged = true;
    state.defaultSnapshot[entry::AccessKeyColor] = kWhite;
    state.defaultSnapshot[entry::ButtonTextColor] = kRed;
    for (int i = 0; i < forms::kDesktopSettings; ++i)
      if (i != entry::DesktopPattern) set(i, state.defaultSnapshot[static_cast<std::size_t>(i)]);
    showSwitches();
    panel["lstWallpaper"].setListIndex(kRandomWallpaper);
    lstColorElementClick();
  }

  // With a change pending the user is asked whether to keep it.  Whatever
  // the way, the options form is on view afterwards unless the user stays.
  void formUnload(forms::EventArgs& args) const {
    if (!state.panelChanged) {
      if (panel.visible()) backToOptions();
      return;
    }
    switch (runtime().messageBox(kSaveQuestion, 3, kTitle)) {
      case kYes: cmdOKClick(); return;
      case kNo: cmdCancelClick(); return;
      case kCancel:
      default: args.cancel = true; return;
    }
  }
};

void attachHandlers(forms::Form& panel, const std::shared_ptr<PanelState>& state) {
  using forms::Event;
  using forms::EventArgs;
  const auto on = [&panel, state](std::string_view control, Event event, auto action) {
    panel.on(control, event, [handlers = Handlers{panel, *state}, state, action](EventArgs& args) {
      action(handlers, args);
    });
  };
  on("", Event::Load, [](const Handlers& h, EventArgs&) { h.formLoad(); });
  on("", Event::Unload, [](const Handlers& h, EventArgs& args) { h.formUnload(args); });
  on("lstColorElement", Event::Click, [](const Handlers& h, EventArgs&) { h.lstColorElementClick(); });
  on("picFColor", Event::Click, [](const Handlers& h, EventArgs& args) { h.picFColorClick(args.index); });
  on("picFColor", Event::KeyDown, [](const Handlers& h, EventArgs& args) { h.picFColorKeyDown(args.keyCode); });
  on("picFColor", Event::GotFocus, [](const Handlers& h, EventArgs&) { h.picFColorFocus(); });
  on("picFColor", Event::LostFocus, [](const Handlers& h, EventArgs&) { h.picFColorFocus(); });
  on("chkShadow", Event::Click, [](const Handlers& h, EventArgs&) { h.chkShadowClick(); });
  on("chkThreeD", Event::Click, [](const Handlers& h, EventArgs&) { h.chkThreeDClick(); });
  on("lstWallpaper", Event::Click, [](const Handlers& h, EventArgs&) { h.lstWallpaperClick(); });
  on("cmdOK", Event::Click, [](const Handlers& h, EventArgs&) { h.cmdOKClick(); });
  on("cmdCancel", Event::Click, [](const Handlers& h, EventArgs&) { h.cmdCancelClick(); });
  on("cmdDefault", Event::Click, [](const Handlers& h, EventArgs&) { h.cmdDefaultClick(); });
}

}  // namespace

forms::FormDefinition definition() {
  auto state = std::make_shared<PanelState>();
  return {kLayout, [state](forms::Form& panel) { attachHandlers(panel, state); }};
}

}  // namespace korax::controlp
