// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the switch definition file KORAX3.PRG as the scan
// dialog reads it when it loads.  Beyond the sanitizers: no text taken
// from the file is longer than the file or holds a line feed or the end of
// file mark, and the switch string built from them stays bounded by them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/program_harness.h"
#include "scanning/command_line.h"

namespace {

using korax::fuzz::check;
using korax::fuzz::ProgramHarness;

constexpr const char* kCaptions[][2] = {
    {"scanv2", "Bezeichnung6"}, {"scanv2", "Bezeichnung5"}, {"Sonst1", "Kontroll3"}, {"Sonst1", "Kontroll4"}};

void checkText(std::string_view text, std::size_t file_size) {
  check(text.size() <= file_size);
  check(text.find_first_of("\n\x1A") == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProgramHarness& harness = ProgramHarness::instance();
  harness.writeDriveC("KORAX/KORAX3.PRG", {reinterpret_cast<const char*>(data), size});
  harness.program().switches = {};
  harness.unload({"scanv2", "Sonst1"});
  korax::forms::Runtime& runtime = harness.runtime();
  runtime.load("scanv2");
  const korax::SwitchTexts& switches = harness.program().switches;
  std::size_t switch_bytes = 0;
  for (const std::string* text : {&switches.allFiles, &switches.noMemTest, &switches.noEms, &switches.noPacked,
                                  &switches.bootOnly, &switches.subdirs, &switches.allLocal, &switches.allNetwork,
                                  &switches.clean, &switches.remove, &switches.move}) {
    checkText(*text, size);
    switch_bytes += text->size();
  }
  for (const auto& [form, control] : kCaptions) checkText(runtime.form(form)[control].caption(), size);
  // Every box ticked: the longest switch string these texts can give.
  for (const char* box : {"Kontroll1", "Kontroll2", "Kontroll3", "Kontroll4"}) {
    runtime.form("scanv2")[box].setValue(1);
    runtime.form("Sonst1")[box].setValue(1);
  }
  const std::string line = korax::BuildScanSwitches(runtime, harness.program());
  check(line.size() <= switch_bytes + runtime.form("Sonst1")["Text1"].text().size() + 7 +
                           korax::ReportSwitch(runtime, harness.program()).size());
  return 0;
}
