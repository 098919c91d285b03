// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of the paths a user waits on: drawing the desktop with forms on it
// (every event ends in one), reading a large report line by line, opening
// a directory of many subdirectories and a page of the report viewer.
// `make bench` runs them and writes the figures to build/bench-results.json.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/all_forms.h"
#include "platform/forms/forms.h"
#include "platform/screen/headless_backend.h"
#include "platform/screen/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace korax;
using K = forms::ControlKind;

// A prefix with a C: drive in a temporary directory, removed afterwards.
struct Prefix {
  Prefix() : path(fs::temp_directory_path() / ("korax-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path / "drive_c");
    fs::create_directories(path / "dosdevices");
    fs::create_directory_symlink("../drive_c", path / "dosdevices" / "c:");
  }
  ~Prefix() { fs::remove_all(path); }
  fs::path path;
};

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

forms::FormLayout busyForm() {
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) items.push_back("Zeile " + std::to_string(i));
  return {"Voll", 2, 4, 20, 70, "", 7, 0, forms::None,
          {
              {"Titel", K::Label, 0, 0, 1, 70, "Titel", 0, 14, 4, forms::Centred},
              {"Befehl1", K::CommandButton, 2, 2, 3, 16, " &OK ", 1, 7, 0},
              {"Befehl2", K::CommandButton, 2, 20, 3, 16, " &Abbruch ", 2, 7, 0},
              {"Kontroll1", K::CheckBox, 6, 2, 1, 20, "&Mit Subdir", 3, 7, 0},
              {"Text1", K::TextBox, 8, 2, 1, 30, "C:\\KORAX", 4, 8, 15},
              {"Liste1", K::ListBox, 10, 2, 8, 30, "", 5, 15, 0, forms::None, "", {.items = items}},
              {"Verzeichnis1", K::DirectoryList, 2, 40, 15, 20, "", 6, 7, 0},
          }};
}

void ComposeDesktopWithForm(benchmark::State& state) {
  Prefix prefix;
  ManualClock clock;
  HeadlessBackend backend(&clock);
  Platform platform(backend, clock, prefix.path);
  forms::Runtime runtime(platform);
  runtime.define({busyForm(), {}});
  runtime.form("Voll").show();
  for (auto _ : state) benchmark::DoNotOptimize(runtime.compose());
}
BENCHMARK(ComposeDesktopWithForm);

void ReadLargeReportByLines(benchmark::State& state) {
  Prefix prefix;
  {
    std::ofstream report(prefix.path / "drive_c" / "KORAXREP.DAT", std::ios::binary);
    const std::string line = "C:\\PROGRAMME\\DATEI.EXE  Ok\r\n";
    for (std::int64_t written = 0; written < state.range(0); written += static_cast<std::int64_t>(line.size()))
      report << line;
  }
  DosFileSystem dos(prefix.path);
  TextFiles files(dos);
  for (auto _ : state) {
    const int channel = files.freeFile();
    files.openInput(channel, "C:\\KORAXREP.DAT");
    while (!files.endOfFile(channel)) benchmark::DoNotOptimize(files.lineInput(channel));
    files.close(channel);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.counters["peak_rss_kb"] = static_cast<double>(peakResidentKilobytes());
}
BENCHMARK(ReadLargeReportByLines)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// Opening a directory of many subdirectories in the scan dialog's list,
// then paging through it and drawing the screen after each step.
void OpenAndScrollLargeDirectory(benchmark::State& state) {
  Prefix prefix;
  const fs::path big = prefix.path / "drive_c" / "GROSS";
  for (std::int64_t i = 0; i < state.range(0); ++i) fs::create_directories(big / ("D" + std::to_string(i)));
  ManualClock clock;
  HeadlessBackend backend(&clock);
  Platform platform(backend, clock, prefix.path);
  forms::Runtime runtime(platform);
  runtime.define({busyForm(), {}});
  forms::Form& shown = runtime.form("Voll");
  shown.show();
  forms::Control& list = shown["Verzeichnis1"];
  list.setFocus();
  for (auto _ : state) {
    list.setPath("C:\\GROSS");
    for (int page = 0; page < 20; ++page) {
      backend.pressKey(KeyCode::PageDown);
      runtime.runUntilIdle();
    }
    benchmark::DoNotOptimize(runtime.compose());
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peakResidentKilobytes());
}
BENCHMARK(OpenAndScrollLargeDirectory)->Arg(20000)->Unit(benchmark::kMillisecond);

// One page of the report viewer: opening it reads the report from the
// start.  The report is 100 short lines; or 1 GB of lines (101 lines, then
// a sparse tail the page never reaches); or 1 GB in one line, which a page
// reads over to its end, keeping what a row shows.  `vs_100_lines` is a
// page's time over the short report's.
void ReportViewerPage(benchmark::State& state) {
  enum { ShortReport, ManyLines, OneLine };
  constexpr std::int64_t kGigabyte = std::int64_t{1} << 30;
  Prefix prefix;
  const fs::path report = prefix.path / "drive_c" / "KORAXREP.DAT";
  {
    std::ofstream out(report, std::ios::binary);
    if (state.range(0) != OneLine)
      for (int line = 1; line <= (state.range(0) == ShortReport ? 100 : 101); ++line)
        out << "C:\\PROGRAMME\\DATEI" << line << ".EXE  Ok\r\n";
  }
  if (state.range(0) != ShortReport) fs::resize_file(report, kGigabyte);
  ManualClock clock;
  HeadlessBackend backend(&clock);
  Platform platform(backend, clock, prefix.path);
  platform.dos.enterHostDirectory(prefix.path / "drive_c");
  forms::Runtime runtime(platform);
  Program program;
  defineForms(runtime, program);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    runtime.form("Datles2").show();
    runtime.form("Datles2").unload();
    runtime.runUntilIdle();  // lets the run time drop the unloaded form
  }
  // The page of the short report is the measure of the others (they run
  // after it): lines past the hundredth should cost a page nothing.
  static double short_report_page_seconds = 0;
  const double page_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                              static_cast<double>(state.iterations());
  if (state.range(0) == ShortReport) short_report_page_seconds = page_seconds;
  if (short_report_page_seconds > 0) state.counters["vs_100_lines"] = page_seconds / short_report_page_seconds;
  state.counters["peak_rss_kb"] = static_cast<double>(peakResidentKilobytes());
}
BENCHMARK(ReportViewerPage)->ArgName("report")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
