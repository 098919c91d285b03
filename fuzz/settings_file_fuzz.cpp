// libFuzzer target for the settings file C:\KORAX3.CFG as the options form
// reads it when it loads.  Beyond the sanitizers: whatever the file holds,
// the values the controls end with are written and read back unchanged, so
// that an exit followed by a start loses nothing the user sees.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/program_harness.h"
#include "settings/settings_file.h"

namespace {

using korax::fuzz::check;
using korax::fuzz::ProgramHarness;

// The controls the file fills, in the order of its lines.
constexpr struct {
  const char* form;
  const char* control;
  bool text;
} kSettings[] = {
    {"Pfadang", "Text1", true},     {"Pfadang", "Text2", true},     {"Pfadang", "Kontroll1", false},
    {"Sonst1", "Option1", false},   {"Sonst1", "Option2", false},   {"Sonst1", "Kontroll1", false},
    {"Sonst1", "Kontroll2", false}, {"Sonst1", "Kontroll3", false}, {"Sonst1", "Kontroll4", false},
    {"Sonst1", "Text1", true},      {"Sonst1", "Text2", true},      {"scanv2", "Kontroll1", false},
    {"scanv2", "Kontroll2", false}, {"scanv2", "Kontroll3", false}, {"scanv2", "Kontroll4", false},
};
// On drive C:.
constexpr std::string_view kSettingsFile = "KORAX3.CFG";

using Values = std::array<std::string, std::size(kSettings)>;

Values valuesOf(korax::forms::Runtime& runtime) {
  Values values;
  for (std::size_t index = 0; index < std::size(kSettings); ++index) {
    const korax::forms::Control& control = runtime.form(kSettings[index].form)[kSettings[index].control];
    values[index] = kSettings[index].text ? control.text() : std::to_string(control.value());
  }
  return values;
}

// A start: the three forms of the file loaded afresh, the options form's
// Load reading it.
Values readAtStart(ProgramHarness& harness) {
  harness.unload({"Pfadang", "Sonst1", "scanv2"});
  harness.runtime().load("Pfadang");
  return valuesOf(harness.runtime());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProgramHarness& harness = ProgramHarness::instance();
  harness.writeDriveC(std::string(kSettingsFile), {reinterpret_cast<const char*>(data), size});
  const Values read = readAtStart(harness);
  korax::WriteSettingsFile(harness.runtime(), harness.program());
  check(readAtStart(harness) == read);
  return 0;
}
