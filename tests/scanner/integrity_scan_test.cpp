// SPDX-License-Identifier: GPL-2.0-or-later
// The validation codes of the real scan, on real files: stored in a code
// file and checked against it, attached to the files and checked, removed.
#include <sys/mount.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "scanner/engine/content_digest.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner::testing {
namespace {

// Runs scan on small trees of real files and compares its exit status, its report and its screen
// with what the validation codes should make it say. Two of the tests are tables of steps that
// share one tree: a step alters files, runs scan and leaves both the files and the stored codes to
// the next, so the order of the steps is part of the test. Expected texts are kept in UTF-8 and
// turned into code page 437 for the report. A status of 0 stands for nothing found, 1 for a virus,
// 2 for a run with an error, and this constant for files changed, new or gone.
constexpr int kChanged = 3;

// Code page 437, as the report has it.
std::string dos(const std::string& utf8) { return *cp437::fromUtf8(utf8); }

// A missing attribute, an unreadable one and one longer than the buffer all come back as an empty
// string, which the tests take as no code. A code is 64 hex digits, so 128 bytes leave room to
// show a longer value whole.
std::string attachedCodeOf(const fs::path& file) {
  char value[128];
  const ssize_t size = ::getxattr(file.c_str(), "user.korax.sha256", value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

// The expected code is worked out from the contents the test wrote, not read back from the file,
// so a file altered by the scan can't agree with it by chance.
std::string codeOf(const std::string& contents) { return hexOf(*digestOf(contents.data(), contents.size())); }

// The search goes on one character after each find, so overlapping finds count too: "aa" is found
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One run of scan within a table. The steps are run in order on the same tree, so a step's
// expectations rest on what the earlier ones did to files and codes.
struct CodeStep {
  std::string what;
  std::function<void()> before;  // what is done to the tree first
  std::vector<std::string> words;
  int status;
  std::vector<std::string> inReport;     // UTF-8, as the screen has them too
  std::vector<std::string> notInReport;
};

class CodeScan : public ScanProgram {
 protected:
  // Files of names a code file must spell without loss: blanks, a line
  // end, a character of no code page the DOS side knows.
  void buildCleanTree() {
    writeFile(tree() / "TOOL.COM", "\xb4\x4c\xcd\x21");
    writeFile(tree() / "NOTIZ.TXT", "nur Text\r\n");
    writeFile(tree() / "MIT LEER" / "DATEI MIT LEER.COM", "MZ mit Leer");
    writeFile(tree() / "PREIS \xe2\x82\xac.TXT", "zehn Euro");
    writeFile(tree() / "ZWEI\nZEILEN.TXT", "zwei");
    writeFile(tree() / "SUB" / "SAUBER.EXE", "MZ harmlos");
    writeFile(tree() / "LEER.TXT", "");
  }
  // Another file's contents of the same size with the old times: only
  // the bytes tell the change.
  void changeKeepingTimes(const fs::path& file, const std::string& contents) {
    // The times are taken before the write, which would otherwise set a new modification time. A
    // failed ASSERT leaves this helper alone: the failure is recorded, but the step still runs.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    writeFile(file, contents);
    // Access time first, then modification time, the order utimensat expects. Both keep their
    // nanoseconds, so a comparison of times finds no difference.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }
  // Does what the step does first, runs scan, and checks what it says.
  void runStep(const CodeStep& step) {
    step.before();
    const Result result = run(step.words);
    EXPECT_EQ(result.status, step.status) << result.output << result.errors;
    // Both lists ask for the report inside their loops, so a step that names no /REPORT, such as
    // the one with /RF, must leave them empty. What must be missing is looked for in the report
    // alone, not on the screen.
    for (const std::string& part : step.inReport) {
      EXPECT_TRUE(has(report(), dos(part))) << part << "\n" << report();
      EXPECT_TRUE(has(result.output, part)) << part << "\n" << result.output;
    }
    for (const std::string& part : step.notInReport) EXPECT_FALSE(has(report(), dos(part))) << part << "\n" << report();
  }
};


TEST_F(CodeScan, ACodeFileTellsChangedNewAndGoneFiles) {
  buildCleanTree();
  const std::vector<std::string> all{"C:\\TREE", "/SUB", "/ALL", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/RPTMOD"};
  // Puts the common words before those of the step. The steps that need another target or no
  // /RPTMOD spell out their whole line instead.
  const auto with = [&all](std::vector<std::string> more) {
    more.insert(more.begin(), all.begin(), all.end());
    return more;
  };
  const std::vector<CodeStep> steps = {
      {"the codes stored", [] {}, with({"/AF", "C:\\CODES.DAT"}), 0, {}, {"neu", "fehlt"}},
      {"checked unchanged, /FAST reading every file all the same", [] {}, with({"/CF", "C:\\CODES.DAT", "/FAST"}), 0,
       {"Keine Viren gefunden."}, {"neu", "fehlt", "verändert"}},
      {"a changed, a new and a gone file",
       [this] {
         // One byte differs, 4C against 4D, and the size stays at four. As the following check has
         // /FAST, a scan that trusted size and times would miss it.
         changeKeepingTimes(tree() / "TOOL.COM", "\xb4\x4d\xcd\x21");
         // "zehn Mark" is as long as "zehn Euro", nine bytes. The euro sign has no place in code
         // page 437, so the step expects no more of this name than its end, ".TXT: verändert".
         changeKeepingTimes(tree() / "PREIS \xe2\x82\xac.TXT", "zehn Mark");
         writeFile(tree() / "SUB" / "NEU.COM", "MZ neu");
         // The fourth difference, after two changed files and a new one, which makes the "4
         // Dateien" of the summary. The line end in the name is expected as a question mark, so
         // that the message stays on one line.
         fs::remove(tree() / "ZWEI\nZEILEN.TXT");
       },
       with({"/CF", "C:\\CODES.DAT", "/FAST"}), kChanged,
       {"C:\\TREE\\TOOL.COM: verändert", ".TXT: verändert", "C:\\TREE\\SUB\\NEU.COM: neu", "C:\\TREE\\ZWEI?ZEILEN.TXT: fehlt",
        "Verändert:", "Fehlend:", "4 Dateien verändert, neu oder fehlend!"},
       {"NOTIZ.TXT: ", "LEER.COM: "}},
      {"without /RPTMOD, in the summary alone", [] {},
       {"C:\\TREE", "/SUB", "/ALL", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/CF", "C:\\CODES.DAT"}, kChanged,
       {"Verändert:"}, {"TOOL.COM: verändert"}},
      {"gone only under the targets", [] {}, {"C:\\TREE\\SUB", "/ALL", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT",
                                              "/RPTMOD", "/CF", "C:\\CODES.DAT"},
       kChanged, {"NEU.COM: neu"}, {"fehlt", "TOOL.COM"}},
      {"a virus wins over a change", [this] { writeFile(tree() / "EICAR.COM", eicar()); },
       with({"/CF", "C:\\CODES.DAT"}), 1, {"EICAR.COM: KORAX.Test.EICAR", "EICAR.COM: neu"}, {}},
      {"the codes stored anew, a host path and a virus without code",
       [this] { fs::remove(tree() / "EICAR.COM"); }, with({"/AF", (drive() / "CODES.DAT").string()}), 0, {}, {}},
      {"checked against the new codes", [] {}, with({"/CF", "C:\\CODES.DAT"}), 0, {}, {"neu", "fehlt", "verändert"}},
      {"the codes of a directory taken out", [] {},
       {"C:\\TREE\\SUB", "/ALL", "/NOMEM", "/RF", "C:\\CODES.DAT"}, 0, {}, {}},
      {"what was taken out is new, the rest as it was", [] {}, with({"/CF", "C:\\CODES.DAT"}), kChanged,
       {"SUB\\NEU.COM: neu", "SUB\\SAUBER.EXE: neu"}, {"TOOL.COM: ", "fehlt"}},
  };
  // The codes stored by the first step stay in force until /AF is run again; till then the changes
  // made in the third step are reported by each check that covers them.
  for (const CodeStep& step : steps) {
    SCOPED_TRACE(step.what);
    runStep(step);
  }
  // One line a file, every name spelt out whole, none of them a line of its own.
  const std::string codes = readFile(drive() / "CODES.DAT");
  EXPECT_TRUE(codes.starts_with("KORAX-PRUEFCODES 1\n")) << codes;
  // The size follows the digest: "MZ mit Leer" has 11 bytes. The blanks around the number keep it
  // from matching a part of a longer one.
  EXPECT_TRUE(has(codes, codeOf("MZ mit Leer") + " 11 ")) << codes;
  EXPECT_TRUE(has(codes, "/TREE/MIT%20LEER/DATEI%20MIT%20LEER.COM\n")) << codes;
  EXPECT_TRUE(has(codes, "/TREE/PREIS%20%E2%82%AC.TXT\n")) << codes;
  // The virus was in the tree for one /CF run and was deleted before the codes were stored anew,
  // so no line may name it.
  EXPECT_FALSE(has(codes, "EICAR")) << codes;
  // /RF took out the codes of this directory, and the /CF run after it reported both files as new
  // without adding them again.
  EXPECT_FALSE(has(codes, "/TREE/SUB/")) << codes;
}

// A code file among the files it keeps the codes of changes with every
// run that stores them: it is checked for viruses, but has no code.
TEST_F(CodeScan, ACodeFileUnderTheTargetsKeepsNoCodeOfItself) {
  buildCleanTree();
  const std::vector<std::string> words{"C:\\TREE", "/SUB", "/ALL", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/RPTMOD"};
  // The first run makes the code file, the second stores again with the file already in the tree,
  // and the third checks. Were its own code kept, the third run would find the file changed by the
  // second and end with 3.
  for (const char* codes : {"/AF", "/AF", "/CF"}) {
    std::vector<std::string> line = words;
    line.insert(line.end(), {codes, "C:\\TREE\\CODES.DAT"});
    const Result result = run(line);
    EXPECT_EQ(result.status, 0) << codes << "\n" << result.output;
    EXPECT_FALSE(has(result.output, "CODES.DAT:")) << codes << "\n" << result.output;
  }
  EXPECT_FALSE(has(readFile(tree() / "CODES.DAT"), "CODES.DAT"));
}

TEST_F(CodeScan, ACodeFileThatCannotBeUsedEndsTheRunBeforeItStarts) {
  buildCleanTree();
  // A file that is no code file, given to /AF: storing codes must not write over it, which the
  // last line of the test checks.
  writeFile(drive() / "BRIEF.TXT", "Lieber Freund,\n");
  writeFile(drive() / "KAPUTT.DAT", "KORAX-PRUEFCODES 1\nunsinn\n");
  const struct {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"/CF", "C:\\FEHLT.DAT"}, "Prüfcodes C:\\FEHLT.DAT:"},
      {{"/RF", "C:\\FEHLT.DAT"}, "Prüfcodes C:\\FEHLT.DAT:"},
      {{"/AF", "C:\\BRIEF.TXT"}, "Prüfcodes C:\\BRIEF.TXT: keine Prüfcode-Datei von scan"},
      {{"/CF", "C:\\KAPUTT.DAT"}, "Prüfcodes C:\\KAPUTT.DAT: Zeile 2 unlesbar"},
  };
  // For the missing file the expected text ends at the colon, which leaves the wording of the
  // reason open. /AF isn't tried on a missing file, since there it makes a new one.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.error);
    std::vector<std::string> words{"C:\\TREE", "/NOMEM"};
    words.insert(words.end(), test.words.begin(), test.words.end());
    const Result result = run(words);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(has(result.errors, test.error)) << result.errors;
  }
  EXPECT_EQ(readFile(drive() / "BRIEF.TXT"), "Lieber Freund,\n");
}

TEST_F(CodeScan, AttachedCodesAreCheckedAndRemovedAndNeverInTheFilesBytes) {
  buildCleanTree();
  writeFile(tree() / "EICAR.COM", eicar());
  writeFile(tree() / "AUS" / "WEG.COM", "MZ ausgelassen");
  writeFile(drive() / "AUS.LST", "C:\\TREE\\AUS\r\n");
  // Taken before the first run, so that the files' bytes can be compared once the codes are
  // attached.
  const std::map<fs::path, std::string> before = cleanFiles();
  const std::vector<std::string> all{"C:\\TREE", "/SUB", "/ALL", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT",
                                     "/RPTMOD", "/EXCLUDE", "C:\\AUS.LST"};
  const auto with = [&all](std::vector<std::string> more) {
    more.insert(more.begin(), all.begin(), all.end());
    return more;
  };
  const std::vector<CodeStep> steps = {
      {"attached", [] {}, with({"/AV"}), 1, {}, {}},
      {"checked unchanged", [this] { fs::remove(tree() / "EICAR.COM"); }, with({"/CV", "/FAST"}), 0, {},
       {"verändert", "ohne Prüfcode"}},
      {"a changed and a new file",
       [this] {
         // Again the same size and the old times, one letter changed. With the new file below it
         // makes the two files of the summary; the excluded directory adds none.
         changeKeepingTimes(tree() / "SUB" / "SAUBER.EXE", "MZ harmlas");
         writeFile(tree() / "NEU.COM", "MZ neu");
       },
       with({"/CV"}), kChanged,
       {"SUB\\SAUBER.EXE: verändert (angehängter Prüfcode)", "C:\\TREE\\NEU.COM: ohne Prüfcode",
        "2 Dateien verändert, neu oder fehlend!"},
       {"TOOL.COM: "}},
      {"removed after a last check", [] {}, with({"/CV", "/RV"}), kChanged, {"NEU.COM: ohne Prüfcode"}, {}},
      {"none left", [] {}, with({"/CV"}), kChanged, {"TOOL.COM: ohne Prüfcode"}, {}},
  };
  for (const CodeStep& step : steps) {
    SCOPED_TRACE(step.what);
    runStep(step);
    // These checks belong between the first step and the second: the next one deletes EICAR.COM,
    // and the one after it changes SAUBER.EXE, whose old contents are still compared here.
    if (step.what == "attached") {
      EXPECT_EQ(attachedCodeOf(tree() / "TOOL.COM"), codeOf("\xb4\x4c\xcd\x21"));
      EXPECT_EQ(attachedCodeOf(tree() / "ZWEI\nZEILEN.TXT"), codeOf("zwei"));
      EXPECT_EQ(attachedCodeOf(tree() / "EICAR.COM"), "") << "an infected file gets no code";
      EXPECT_EQ(attachedCodeOf(tree() / "AUS" / "WEG.COM"), "") << "an excluded file gets no code";
      for (const auto& [file, contents] : before) EXPECT_EQ(readFile(file), contents) << file;
    }
  }
  // Asked of the files themselves, because the last step's report names no more than TOOL.COM.
  for (const auto& [file, contents] : cleanFiles()) EXPECT_EQ(attachedCodeOf(file), "") << file;
}

// ramfs keeps no user attributes (tmpfs does, since Linux 6.6).
TEST_F(CodeScan, AFileSystemWithoutAttributesIsSaidOnce) {
  const fs::path mounted = drive() / "RAM";
  fs::create_directories(mounted);
  // Mounting needs rights an ordinary user lacks, so the test is skipped there and not failed.
  if (::mount("korax-test", mounted.c_str(), "ramfs", 0, nullptr) != 0)
    GTEST_SKIP() << "no ramfs can be mounted here (" << std::strerror(errno)
                 << "): a file system without user attributes needs root to be made";
  writeFile(mounted / "EINS.COM", "MZ eins");
  writeFile(mounted / "ZWEI.COM", "MZ zwei");
  writeFile(tree() / "DREI.COM", "MZ drei");
  // Two files on the ramfs and one in the tree, in a single run: the message must come once, not
  // once a file, and DREI.COM must still get its code.
  const Result attached = run({"C:\\RAM", "C:\\TREE", "/NOMEM", "/AV", "/REPORT", "C:\\KORAXREP.DAT"});
  const Result checked = run({"C:\\RAM", "/NOMEM", "/CV", "/REPORT", "C:\\KORAXREP.DAT"});
  ::umount2(mounted.c_str(), MNT_DETACH);
  // By now the ramfs is detached, before any result is looked at, so that no failed check can
  // leave it mounted in the temporary directory.
  const std::string words = "das Dateisystem hat keine erweiterten Attribute";
  EXPECT_EQ(attached.status, 2) << attached.output;
  EXPECT_EQ(occurrences(attached.output, words), 1u) << attached.output;
  EXPECT_EQ(attachedCodeOf(tree() / "DREI.COM"), codeOf("MZ drei"));
  EXPECT_EQ(checked.status, 2) << checked.output;
  EXPECT_EQ(occurrences(checked.output, words), 1u) << checked.output;
  // A file that can't have a code must not be reported as one that lacks it, or the check would
  // call both files of the ramfs new.
  EXPECT_FALSE(has(checked.output, "ohne Prüfcode")) << checked.output;
}

}  // namespace
}  // namespace korax::scanner::testing
