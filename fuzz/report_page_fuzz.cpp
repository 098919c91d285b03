// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the scanner's report as the report viewer pages it:
// the first page when the viewer loads, then pages the scroll bar asks for.
// Beyond the sanitizers: the viewer counts no more lines than the report
// has bytes and no more than its limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/program_harness.h"

namespace {

using korax::fuzz::check;
using korax::fuzz::ProgramHarness;

// 100 lines are shown; the 101st tells the report is too long.
constexpr float kMostLinesCounted = 101;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int pages = input.ConsumeIntegralInRange(0, 3);
  // Where on the bar each page is asked for, from its top to its bottom.
  std::uint8_t positions[3] = {};
  for (int page = 0; page < pages; ++page) positions[page] = input.ConsumeIntegral<std::uint8_t>();
  const std::string report = input.ConsumeRemainingBytesAsString();

  ProgramHarness& harness = ProgramHarness::instance();
  harness.writeDriveC("KORAX/KORAXREP.DAT", report);
  harness.unload({"Datles2"});
  korax::forms::Form& viewer = harness.runtime().form("Datles2");
  korax::forms::Control& bar = viewer["VBildlauf1"];
  for (int page = 0; page < pages; ++page)
    bar.setValue(bar.min() + (bar.max() - bar.min()) * positions[page] / 255);
  const float counted = harness.program().reportLineCount;
  check(counted >= 0 && counted <= kMostLinesCounted);
  check(counted <= static_cast<float>(report.size()));
  return 0;
}
