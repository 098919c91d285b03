// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for scan's report writer: any command line, header
// lines, entries (file names from the disk end up in them) and figures.
// Beyond the sanitizers: the file written, read back as the report viewer
// reads it, has one line for each line given, ends with the summary's last
// line, and replaces the old file whole with nothing left beside it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/program_harness.h"
#include "scanner/report/report.h"

namespace {

using korax::fuzz::check;
using korax::fuzz::ProgramHarness;
using korax::scanner::ReportEntry;

constexpr std::size_t kLongestText = 120;

std::vector<std::string> linesAsTheViewerReads(korax::TextFiles& files, const std::string& dos_path) {
  constexpr int kChannel = 1;
  std::vector<std::string> lines;
  files.openInput(kChannel, dos_path);
  while (!files.endOfFile(kChannel)) lines.push_back(files.lineInput(kChannel));
  files.close(kChannel);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool report_all = input.ConsumeBool();
  const bool report_errors = input.ConsumeBool();
  const bool append = input.ConsumeBool();
  korax::scanner::ReportContent content;
  content.dateTime = input.ConsumeRandomLengthString(kLongestText);
  content.commandLine = input.ConsumeRandomLengthString(kLongestText);
  for (int header = input.ConsumeIntegralInRange(0, 4); header > 0; --header)
    content.headerLines.push_back(input.ConsumeRandomLengthString(kLongestText));
  std::size_t shown = 0;
  for (int entry = input.ConsumeIntegralInRange(0, 12); entry > 0; --entry) {
    const auto kind = static_cast<ReportEntry::Kind>(input.ConsumeIntegralInRange(0, 3));
    content.entries.push_back({kind, input.ConsumeRandomLengthString(kLongestText)});
    if ((kind != ReportEntry::Kind::Error || report_errors) && (kind != ReportEntry::Kind::File || report_all)) ++shown;
  }
  korax::scanner::RunSummary& summary = content.summary;
  for (std::uint64_t* figure : {&summary.files, &summary.passedOver, &summary.directories, &summary.programsInMemory,
                                &summary.bootSectors, &summary.infected, &summary.deleted, &summary.moved,
                                &summary.actionsFailed, &summary.unreadable, &summary.errors})
    *figure = input.ConsumeIntegralInRange<std::uint64_t>(0, 1'000'000'000'000);
  summary.bytes = input.ConsumeIntegral<std::uint64_t>();
  summary.seconds = input.ConsumeFloatingPoint<double>();
  summary.interrupted = input.ConsumeBool();

  ProgramHarness& harness = ProgramHarness::instance();
  const std::filesystem::path directory = harness.root() / "drive_c" / "REPORTS";
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  const std::vector<std::string> summary_lines = korax::scanner::summaryLines(summary);
  const std::string text = korax::scanner::formatReport(content, report_all, report_errors);
  check(!korax::scanner::writeReportFile(directory / "KORAXREP.DAT", text, append));

  // Two title lines, the headers, a blank, the entries shown with a blank
  // after them, the summary.
  const std::size_t expected = 2 + content.headerLines.size() + 1 + shown + (shown > 0 ? 1 : 0) + summary_lines.size();
  const std::vector<std::string> lines = linesAsTheViewerReads(harness.platform().files, "C:\\REPORTS\\KORAXREP.DAT");
  check(lines.size() == expected);
  check(lines.back() == summary_lines.back());
  std::size_t files_beside = 0;
  for ([[maybe_unused]] const auto& file : std::filesystem::directory_iterator(directory)) ++files_beside;
  check(files_beside == 1);
  return 0;
}
