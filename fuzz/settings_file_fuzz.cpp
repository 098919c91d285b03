// SPDX-License-Identifier: GPL-2.0-or-later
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

// On drive C:.
constexpr std::string_view kSettingsFile = "KORAX3.CFG";

using Values = std::array<std::string, std::size(korax::kSettingsLines)>;

Values valuesOf(korax::forms::Runtime& runtime) {
  Values values;
  for (std::size_t index = 0; index < values.size(); ++index) {
    const korax::SettingsLine& line = korax::kSettingsLines[index];
    const korax::forms::Control& control = runtime.form(line.form)[line.control];
    values[index] = line.kind == korax::SettingsLine::Kind::Text ? control.text() : std::to_string(control.value());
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
