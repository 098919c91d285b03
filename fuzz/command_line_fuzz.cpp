// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the scanner's command lines as the scan dialog and
// the clean dialog build them: any box values, directories, typed texts
// and switch texts of the installation.  Beyond the sanitizers: a line is
// no longer than its parts, ends with the report switch, and, unless a
// typed quote regroups the words, its last two words are /REPORT and the
// report file, blanks and all, which the scanner's own parser accepts.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cleanreport/clean.h"
#include "fuzz/program_harness.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/cp437.h"
#include "scanner/command_line/switches.h"
#include "scanning/command_line.h"
#include "settings/pfadang2.h"

namespace {

using korax::fuzz::check;
using korax::fuzz::ProgramHarness;

constexpr std::size_t kLongestText = 200;

void checkLine(const std::string& line, std::size_t parts_size, const std::string& report_switch,
               const std::string& report_file, bool quote_typed) {
  check(line.size() <= parts_size);
  check(line.ends_with(report_switch));
  const std::vector<std::string> words = korax::splitCommandLine(line);
  std::size_t word_bytes = 0;
  for (const std::string& word : words) word_bytes += word.size();
  check(word_bytes <= line.size());
  // The command interpreter hands the words after the program's name on
  // in UTF-8.
  std::vector<std::string> arguments;
  for (std::size_t index = 1; index < words.size(); ++index) arguments.push_back(korax::cp437::toUtf8(words[index]));
  const auto parsed = korax::scanner::parseCommandLine(arguments);
  if (const auto* error = std::get_if<korax::scanner::SwitchError>(&parsed)) check(!error->message.empty());

  // A typed quote may regroup the words; blanks in the paths KORAX makes
  // may not.
  if (quote_typed) return;
  check(words.size() >= 2 && words[words.size() - 2] == "/REPORT" && words.back() == report_file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  ProgramHarness& harness = ProgramHarness::instance();
  korax::forms::Runtime& runtime = harness.runtime();
  korax::Program& program = harness.program();
  // Loaded afresh first: the scan dialog's Load takes the switch texts from
  // the installation, which the input then replaces.
  harness.unload({"scanv2", "Sonst1", "Clean"});
  for (const char* form : {"scanv2", "Sonst1", "Clean"}) runtime.load(form);

  std::size_t texts_size = 0;
  bool quote_typed = false;
  const auto text = [&] {
    std::string typed = input.ConsumeRandomLengthString(kLongestText);
    texts_size += typed.size();
    quote_typed = quote_typed || typed.find('"') != std::string::npos;
    return typed;
  };
  program.cdRomStart = input.ConsumeBool() ? 1 : 0;
  for (std::string* switch_text : {&program.switches.allFiles, &program.switches.noMemTest, &program.switches.noEms,
                                   &program.switches.noPacked, &program.switches.bootOnly, &program.switches.subdirs,
                                   &program.switches.clean, &program.switches.remove, &program.switches.move})
    *switch_text = text();
  runtime.form("Pfadang")["Text1"].setText(text());
  runtime.form("Pfadang")["Text2"].setText(text());
  for (const char* form : {"Sonst1", "Clean"}) {
    runtime.form(form)["Text1"].setText(text());
    runtime.form(form)["Text2"].setText(text());
  }
  // Boxes as the user clicks them: cleared, ticked, or greyed by another.
  for (const char* box : {"Kontroll1", "Kontroll2", "Kontroll3", "Kontroll4"}) {
    runtime.form("scanv2")[box].setValue(input.ConsumeIntegralInRange(0, 2));
    runtime.form("Sonst1")[box].setValue(input.ConsumeIntegralInRange(0, 2));
  }
  runtime.form("Clean")["Kontroll1"].setValue(input.ConsumeIntegralInRange(0, 1));
  runtime.form("Clean")[input.ConsumeBool() ? "Option1" : "Option2"].setValue(-1);

  const std::string report_switch = korax::ReportSwitch(runtime, program);
  const std::string report_file = korax::ReportFilePath(runtime, program);
  // Each blank before a part, the scanner's name, the quotes around a path
  // and the like: a few bytes of the program's own.
  constexpr std::size_t kOwnBytes = 24;
  const std::size_t parts_size = texts_size + report_switch.size() + kOwnBytes;
  checkLine(korax::ScannerPrefix(runtime) + "C:" + korax::BuildScanSwitches(runtime, program), parts_size,
            report_switch, report_file, quote_typed);
  checkLine(korax::clean::BuildCleanCommandLine(runtime, program), parts_size, report_switch, report_file,
            quote_typed);
  return 0;
}
