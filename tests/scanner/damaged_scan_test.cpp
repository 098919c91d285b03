// SPDX-License-Identifier: GPL-2.0-or-later
// /RPTCOR with the real scan: a program broken for its format is told
// apart from a clean one, never taken for a virus, and a virus in it is
// still the find.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner::testing {
namespace {

// An ELF header (this machine's own, from the scan program) whose program
// headers lie far past the end of the file.
std::string brokenProgram() {
  std::string header = readFile(SCAN_PROGRAM).substr(0, 64);
  const std::uint64_t far_away = 0xFFFFFFFFFFull;
  std::memcpy(header.data() + 0x20, &far_away, sizeof far_away);
  return header + std::string(4096, '\0');
}

struct DamageCase {
  std::string what;
  std::function<void(const fs::path& tree)> build;
  std::vector<std::string> switches;
  int status;
  std::vector<std::string> inReport;  // UTF-8
  std::vector<std::string> notInReport;
};

TEST_F(ScanProgram, DamagedProgramsAreToldApartWithRptcor) {
  const std::string damaged = "C:\\TREE\\KAPUTT.EXE: beschädigt (Heuristics.Broken.Executable)";
  const auto one = [](const fs::path& tree) {
    writeFile(tree / "KAPUTT.EXE", brokenProgram());
    writeFile(tree / "TOOL.COM", "\xb4\x4c\xcd\x21");
  };
  const std::vector<DamageCase> cases = {
      {"without /RPTCOR a broken program is clean", one, {"/RPTALL"}, 0, {"KAPUTT.EXE: ok"}, {"beschädigt"}},
      {"with /RPTCOR it is damaged, and still no virus", one, {"/RPTCOR"}, 0,
       {damaged, "Beschädigt:", "Keine Viren gefunden."}, {"TOOL.COM"}},
      {"with /RPTALL its line is in the report too", one, {"/RPTCOR", "/RPTALL"}, 0, {damaged, "TOOL.COM: ok"}, {}},
      {"a damaged file is not acted on",
       one, {"/RPTCOR", "/DEL"}, 0, {damaged}, {"gelöscht"}},
      {"a virus in a broken program is the find",
       [](const fs::path& tree) { writeFile(tree / "KAPUTT.EXE", brokenProgram() + testVirusPattern()); },
       {"/RPTCOR"}, 1, {"KAPUTT.EXE: KORAX.Test.Muster"}, {"beschädigt"}},
      {"among enough files for the engine's workers",
       [one](const fs::path& tree) {
         one(tree);
         for (int index = 0; index < 100; ++index)
           writeFile(tree / ("P" + std::to_string(index) + ".COM"), "\xb4\x4c\xcd\x21" + std::to_string(index));
       },
       {"/RPTCOR"}, 0, {damaged}, {}},
  };
  for (const DamageCase& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(tree());
    test.build(tree());
    std::vector<std::string> words{"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), test.switches.begin(), test.switches.end());
    const Result result = run(words);
    EXPECT_EQ(result.status, test.status) << result.output << result.errors;
    for (const std::string& part : test.inReport)
      EXPECT_TRUE(has(report(), *cp437::fromUtf8(part))) << part << "\n" << report();
    for (const std::string& part : test.notInReport)
      EXPECT_FALSE(has(report(), *cp437::fromUtf8(part))) << part << "\n" << report();
    EXPECT_TRUE(fs::exists(tree() / "KAPUTT.EXE"));
  }
}

}  // namespace
}  // namespace korax::scanner::testing
