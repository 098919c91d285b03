// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan program on trees built here, in a prefix of the test's own:
// its finds, its report, its exit status, and what /DEL and /MOVE do.
#include "tests/scanner/scan_program.h"

#include <sstream>

#include "scanner/engine/database.h"
#include "tests/without_file_rights.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::ScanProgram;
using testing::storedZip;
using testing::writeFile;

// These tests start the scan program as a process of its own on small trees and judge it from
// outside: by exit status, report, output streams and the files left behind. A typical test fills
// the tree, passes the command's words to run and then reads the report from the prefix's drive.
// Status 0 goes with no find and no error, 1 with a find, 2 with an error and no find. Report text
// is matched in code page 437 bytes, error text in UTF-8. Runs within one test share a root, so
// reports, cache and log carry over.
TEST_F(ScanProgram, FindsTheTestVirusWhereverItIs) {
  buildTree();
  // cleanFiles takes the files without the text EICAR. The zip stores its member uncompressed, so
  // the text shows there too and the archive does not count as clean. The report goes to the root
  // of the drive, outside the tree, and cannot disturb the comparison at the end.
  const auto clean_before = cleanFiles();
  const Result result = run({"C:\\TREE", "/SUB", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  const std::string text = report();
  for (const char* find : {"C:\\TREE\\EICAR.COM: KORAX.Test.EICAR", "C:\\TREE\\PAKET.ZIP > eicar.com: KORAX.Test.EICAR",
                           "C:\\TREE\\SUB\\TIEF\\VIRUS.COM: KORAX.Test.EICAR",
                           "C:\\TREE\\MIT LEER\\DATEI MIT LEER.COM: KORAX.Test.EICAR"}) {
    // The engine adds .UNOFFICIAL to the names of signatures that do not come from the official
    // ClamAV databases.
    EXPECT_TRUE(has(text, std::string(find) + ".UNOFFICIAL - nicht ver\x84ndert\r\n")) << find << "\n" << text;
    // On the screen only the part up to the signature's name is compared, because the ending above
    // is spelled in the report's code page.
    EXPECT_TRUE(has(result.output, find)) << find;
  }
  EXPECT_FALSE(has(text, "TEXT.TXT")) << "not a program, and /ALL was not given";
  EXPECT_FALSE(has(text, "NOTIZ.TXT"));
  // The test did not pass /DATABASE: start appends it when the words name no database, and the
  // report shows the command line as the program received it.
  EXPECT_TRUE(has(text, "Befehl: scan C:\\TREE /SUB /NOMEM /REPORT C:\\KORAXREP.DAT /DATABASE"));
  // The four are EICAR.COM, PAKET.ZIP, VIRUS.COM and DATEI MIT LEER.COM. TEXT.TXT holds the same
  // test virus but is not scanned here, so it does not make a fifth.
  EXPECT_TRUE(has(text, "  Infizierte Dateien:       4\r\n")) << text;
  EXPECT_TRUE(has(text, "Nur die Testdatenbank von KORAX")) << text;
  EXPECT_TRUE(has(text, "apt install clamav-freshclam"));
  EXPECT_TRUE(has(text, "4 infizierte Dateien gefunden!\r\n"));
  EXPECT_EQ(cleanFiles(), clean_before);
}

// A host file name may hold control characters; on the screen they would
// be commands to the terminal (here: clear the screen), so they show as "?".
TEST_F(ScanProgram, ControlCharactersOfANameDoNotReachTheTerminal) {
  writeFile(drive() / "NAMEN" / "A\033[2JB\x07\x7f.COM", eicar());
  const Result result = run({"C:\\NAMEN", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  // Nor through the report, which the viewer and the user's own tools show.
  for (const std::string& shown : {result.output, report()}) {
    EXPECT_TRUE(has(shown, "C:\\NAMEN\\A?[2JB??.COM: KORAX.Test.EICAR")) << shown;
    EXPECT_FALSE(has(shown, "\033")) << shown;
    EXPECT_FALSE(has(shown, "\x7f")) << shown;
  }
}

TEST_F(ScanProgram, WithoutASystemDatabaseItsOwnTestDatabaseIsUsedAndSaidSo) {
  // The fallback tested here comes into play only where the system directory holds no signatures,
  // so elsewhere the test has nothing to check.
  if (holdsSignatures(systemDatabaseDirectory())) GTEST_SKIP() << "the system has a database of its own";
  writeFile(tree() / "EICAR.COM", eicar());
  // Not the machine's clamd either.
  const fs::path program = installWithSettings("engine=local\r\n");
  // With false, start does not append /DATABASE. That is why the command line expected below ends
  // right after the report's name.
  const Result result = finish(start({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"}, false, program));
  EXPECT_EQ(result.status, 1);
  const std::string text = report();
  EXPECT_TRUE(has(text, "Befehl: scan C:\\TREE /NOMEM /REPORT C:\\KORAXREP.DAT\r\n")) << text;
  EXPECT_TRUE(has(text, " Signaturen, Stand ")) << text;
  EXPECT_TRUE(has(text, "Nur die Testdatenbank von KORAX")) << text;
  EXPECT_TRUE(has(result.output, "Nur die Testdatenbank von KORAX"));
  EXPECT_TRUE(has(text, "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR")) << text;
}

TEST_F(ScanProgram, TargetsAndSwitchesDecideWhatIsScanned) {
  buildTree();
  // found and notFound are pieces of report text, not lists of files, so they can hold a path, a
  // total or a closing sentence.
  struct ScopeCase {
    std::string name;
    std::vector<std::string> words;
    int status;
    std::vector<std::string> found;
    std::vector<std::string> notFound;
  };
  // "c:" alone takes in the whole drive, whereas "C:\" without /SUB covers just the root, where no
  // program lies; the report then says that nothing was checked and gives no all-clear. The counts
  // show that overlapping targets do not add up: TREE and TREE\SUB with /SUB stay at 4 finds, and
  // EICAR.COM with its directory at 2, itself and PAKET.ZIP. Literals such as "\x81""ft" are split
  // because the f would otherwise be read as part of the hex escape.
  const std::vector<ScopeCase> cases = {
      {"without /SUB only the directory itself",
       {"C:\\TREE", "/NOMEM"},
       1,
       {"C:\\TREE\\EICAR.COM", "C:\\TREE\\PAKET.ZIP"},
       {"VIRUS.COM", "DATEI MIT LEER"}},
      {"/ALL takes every file", {"c:\\tree\\text.txt", "/ALL", "/NOMEM"}, 1, {"C:\\TREE\\TEXT.TXT"}, {}},
      {"a file named with blanks", {"C:\\TREE\\MIT LEER\\DATEI MIT LEER.COM", "/NOMEM"}, 1, {"DATEI MIT LEER.COM"}, {}},
      {"/NOCOMP leaves the archive packed", {"C:\\TREE\\PAKET.ZIP", "/NOMEM", "/NOCOMP"}, 0, {}, {"PAKET.ZIP:"}},
      {"a drive alone is all of it", {"c:", "/NOMEM"}, 1, {"C:\\TREE\\SUB\\TIEF\\VIRUS.COM"}, {}},
      {"/NOEMS and /NODDA change nothing",
       {"c:", "/NOMEM", "/NOEMS", "/NODDA"}, 1, {"C:\\TREE\\SUB\\TIEF\\VIRUS.COM"}, {}},
      {"the root of a drive obeys /SUB", {"C:\\", "/NOMEM"}, 0, {"Nichts gepr\x81""ft."}, {"VIRUS", "Keine Viren"}},
      {"a relative path from the current directory", {"TREE\\SUB", "/SUB", "/NOMEM"}, 1, {"C:\\TREE\\SUB\\TIEF"}, {}},
      {"clean directory", {"C:\\TREE\\SUB", "/NOMEM"}, 0, {"Keine Viren gefunden."}, {"VIRUS"}},
      {"a target that is not there", {"C:\\FEHLT", "/NOMEM"}, 2, {"C:\\FEHLT: nicht gefunden"}, {}},
      {"excluded files and directories",
       {"C:\\TREE", "/SUB", "/NOMEM", "/EXCLUDE", "C:\\AUS.TXT"},
       1,
       {"C:\\TREE\\PAKET.ZIP", "DATEI MIT LEER.COM"},
       {"C:\\TREE\\EICAR.COM", "VIRUS.COM"}},
      {"a directory, then its parent: each file once",
       {"C:\\TREE\\SUB", "C:\\TREE", "/SUB", "/NOMEM"},
       1,
       {"  Infizierte Dateien:       4\r\n"},
       {}},
      {"a directory after its parent: each file once",
       {"C:\\TREE", "C:\\TREE\\SUB", "/SUB", "/NOMEM"},
       1,
       {"  Infizierte Dateien:       4\r\n"},
       {}},
      {"a file, then its directory: each file once",
       {"C:\\TREE\\EICAR.COM", "C:\\TREE", "/NOMEM"},
       1,
       {"  Infizierte Dateien:       2\r\n"},
       {}},
      {"a file after its directory: each file once",
       {"C:\\TREE", "c:\\tree\\eicar.com", "/NOMEM"},
       1,
       {"  Infizierte Dateien:       2\r\n"},
       {}},
      {"a file named twice: once", {"C:\\TREE\\EICAR.COM", "TREE\\EICAR.COM", "/NOMEM"}, 1, {"Eine infizierte Datei"}, {}},
      {"all local drives", {"/ADL", "/NOMEM"}, 1, {"C:\\TREE\\SUB\\TIEF\\VIRUS.COM"}, {}},
      {"no network drive", {"/ADN", "/NOMEM"}, 2, {"Kein Netzlaufwerk bereit."}, {"VIRUS"}},
      {"a pipe is no file to judge",
       {"C:\\TREE\\ROHR", "/NOMEM"},
       2,
       {"C:\\TREE\\ROHR: weder Datei noch Verzeichnis, nicht gepr\x81""ft\r\n", "Nichts gepr\x81""ft."},
       {"Keine Viren"}},
      {"a device is no file to judge",
       {"C:\\TREE\\NULL.COM", "/NOMEM"},
       2,
       {"C:\\TREE\\NULL.COM: weder Datei noch Verzeichnis", "Nichts gepr\x81""ft."},
       {"Keine Viren"}},
  };
  // Nothing writes to this pipe, so a scan that simply opened it for reading would block and the
  // test would hang.
  ASSERT_EQ(::mkfifo((tree() / "ROHR").c_str(), 0600), 0);
  // The name looks like a program but leads to a device, so the name alone must not decide that
  // there is a file to judge.
  fs::create_symlink("/dev/null", tree() / "NULL.COM");
  // The list mixes a directory, a file in lower case and a path that does not exist. The directory
  // also takes out VIRUS.COM further down, and the missing path must not turn the status into 2.
  writeFile(drive() / "AUS.TXT", "C:\\TREE\\SUB\r\nc:\\tree\\eicar.com\r\nC:\\FEHLT\r\n");
  for (const ScopeCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> words = test.words;
    // Without /APPEND each run replaces the report, so the checks below see the text of their own
    // case only.
    words.insert(words.end(), {"/REPORT", "C:\\KORAXREP.DAT"});
    const Result result = run(words);
    EXPECT_EQ(result.status, test.status) << result.output << result.errors;
    const std::string text = report();
    for (const std::string& part : test.found) EXPECT_TRUE(has(text, part)) << part << "\n" << text;
    for (const std::string& part : test.notFound) EXPECT_FALSE(has(text, part)) << part << "\n" << text;
  }
}

TEST_F(ScanProgram, DeleteRemovesOnlyInfectedFiles) {
  buildTree();
  const auto clean_before = cleanFiles();
  const Result result = run({"C:\\TREE", "/SUB", "/NOMEM", "/DEL", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_FALSE(fs::exists(tree() / "EICAR.COM"));
  EXPECT_FALSE(fs::exists(tree() / "SUB" / "TIEF" / "VIRUS.COM"));
  // TEXT.TXT contains the test virus, so cleanFiles leaves it out and it needs a check of its own.
  EXPECT_TRUE(fs::exists(tree() / "TEXT.TXT")) << "not scanned, so not deleted";
  EXPECT_EQ(cleanFiles(), clean_before);
  EXPECT_TRUE(has(report(), "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - gel\x94scht\r\n")) << report();
  // The total includes PAKET.ZIP: a find in a member removes the whole archive.
  EXPECT_TRUE(has(report(), "  Gel\x94scht:                 4\r\n")) << report();
}

TEST_F(ScanProgram, MoveTakesInfectedFilesAsideWithoutOverwriting) {
  buildTree();
  // Two finds now want the name EICAR.COM in one directory. Their contents are equal, so the
  // checks hold whichever is moved first.
  writeFile(tree() / "SUB" / "EICAR.COM", eicar());  // the same name as another find
  fs::create_directories(drive() / "QUARANT");
  // This file was there before the scan. It must keep its contents, and the infected archive has
  // to take the next free name, PAKET.ZIP.001.
  writeFile(drive() / "QUARANT" / "PAKET.ZIP", "schon da");
  const auto clean_before = cleanFiles();
  const Result result =
      run({"C:\\TREE", "/SUB", "/NOMEM", "/CLEAN", "/MOVE", "C:\\QUARANT", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_EQ(cleanFiles(), clean_before);
  EXPECT_EQ(readFile(drive() / "QUARANT" / "PAKET.ZIP"), "schon da");
  EXPECT_EQ(readFile(drive() / "QUARANT" / "PAKET.ZIP.001"), storedZip("eicar.com", eicar()));
  EXPECT_EQ(readFile(drive() / "QUARANT" / "EICAR.COM"), eicar());
  EXPECT_EQ(readFile(drive() / "QUARANT" / "EICAR.COM.001"), eicar());
  EXPECT_FALSE(fs::exists(tree() / "EICAR.COM"));
  const std::string text = report();
  // The find lies in a member; the whole archive was moved.
  EXPECT_TRUE(has(text, "C:\\TREE\\PAKET.ZIP > eicar.com: KORAX.Test.EICAR.UNOFFICIAL - nicht s\x84uberbar, bewegt nach "
                        "C:\\QUARANT\\PAKET.ZIP.001 (ganze Datei)\r\n"))
      << text;
  // Four finds from buildTree and the extra SUB\EICAR.COM make five.
  EXPECT_TRUE(has(text, "  Bewegt:                   5\r\n")) << text;
}

TEST_F(ScanProgram, WhatWasMovedIsNotFoundAgain) {
  buildTree();
  // The directory moved to lies inside the tree that /SUB walks. Were it scanned as well, the
  // moved files would be found a second time, the total would pass 4 and EICAR.COM.001 would
  // appear.
  const Result result = run({"C:\\TREE", "/SUB", "/NOMEM", "/MOVE", "C:\\TREE\\ZZ", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_TRUE(fs::exists(tree() / "ZZ" / "EICAR.COM")) << "made by the move";
  EXPECT_FALSE(fs::exists(tree() / "ZZ" / "EICAR.COM.001"));
  EXPECT_TRUE(has(report(), "  Infizierte Dateien:       4\r\n")) << report();
}

TEST_F(ScanProgram, ATargetReachedThroughALinkIsActedOnWhereItIs) {
  writeFile(tree() / "REAL" / "EICAR.COM", eicar());
  // The link is itself the target on the command line. The deletion has to hit the file it leads
  // to, and the report names that file's path, not LINK.COM.
  fs::create_symlink("REAL/EICAR.COM", tree() / "LINK.COM");
  const Result result = run({"C:\\TREE\\LINK.COM", "/NOMEM", "/DEL", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_FALSE(fs::exists(tree() / "REAL" / "EICAR.COM"));
  EXPECT_TRUE(has(report(), "C:\\TREE\\REAL\\EICAR.COM: KORAX.Test.EICAR.UNOFFICIAL - gel\x94scht")) << report();
}

TEST_F(ScanProgram, CleanAloneLeavesTheFiles) {
  buildTree();
  const Result result = run({"C:\\TREE\\EICAR.COM", "/NOMEM", "/CLEAN", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1);
  // Neither /DEL nor /MOVE is given, so nothing else happens to a find that cannot be cleaned.
  EXPECT_TRUE(fs::exists(tree() / "EICAR.COM"));
  EXPECT_TRUE(has(report(), "nicht s\x84uberbar (diese Engine repariert nicht), nicht ver\x84ndert")) << report();
}

TEST_F(ScanProgram, UnreadableFileIsCountedAndReported) {
  buildTree();
  writeFile(tree() / "GEHEIM.COM", "MZ");
  fs::permissions(tree() / "GEHEIM.COM", fs::perms::none);
  // Mode 000 does not keep root from reading a file, so both runs are made inside
  // withoutFileRights.
  withoutFileRights([this] {
    const Result result = run({"C:\\TREE", "/NOMEM", "/RPTERR", "/REPORT", "C:\\KORAXREP.DAT"});
    // EICAR.COM in the same directory is found, and a find outranks the unreadable file: the
    // status is 1, not 2.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(report(), "C:\\TREE\\GEHEIM.COM: nicht lesbar (Zugriff verweigert)\r\n")) << report();
    EXPECT_TRUE(has(report(), "  Nicht lesbar:             1\r\n")) << report();
    // Alone, what could not be read is an error, and no all-clear.
    EXPECT_EQ(run({"C:\\TREE\\GEHEIM.COM", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"}).status, 2);
    EXPECT_FALSE(has(report(), "Keine Viren")) << report();
  });
}

TEST_F(ScanProgram, ReportAllAndAppend) {
  writeFile(tree() / "TOOL.COM", "\xb4\x4c\xcd\x21");
  writeFile(tree() / "NOTIZ.TXT", "Text");
  EXPECT_EQ(run({"C:\\TREE", "/NOMEM", "/RPTALL", "/REPORT", "C:\\KORAXREP.DAT"}).status, 0);
  EXPECT_TRUE(has(report(), "C:\\TREE\\TOOL.COM: ok\r\n")) << report();
  EXPECT_TRUE(has(report(), "C:\\TREE\\NOTIZ.TXT: \x81""bergangen (kein Programm)\r\n")) << report();
  EXPECT_EQ(run({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/APPEND"}).status, 0);
  const std::string text = report();
  // find gives the first place of the heading and rfind the last, so two different places mean
  // that the old report is still there. Equal places, as checked further down, mean that it occurs
  // no more than once.
  EXPECT_NE(text.find("KORAX scan - Bericht"), text.rfind("KORAX scan - Bericht")) << text;
  // A blank line parts the old report from the new one.
  EXPECT_TRUE(has(text, "Keine Viren gefunden.\r\n\r\nKORAX scan - Bericht")) << text;
  EXPECT_EQ(run({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"}).status, 0);
  EXPECT_EQ(report().find("KORAX scan - Bericht"), report().rfind("KORAX scan - Bericht")) << "replaced, not added to";
  // Appended to no report, the new one is all there is.
  fs::remove(drive() / "KORAXREP.DAT");
  // /APPEND must not fail for want of a file, nor put the parting blank line in front of the first
  // report.
  EXPECT_EQ(run({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/APPEND"}).status, 0);
  EXPECT_TRUE(report().starts_with("KORAX scan - Bericht")) << report();
}

TEST_F(ScanProgram, CommandLineErrorsScanNothingAndWriteNoReport) {
  writeFile(tree() / "EICAR.COM", eicar());
  struct ErrorCase {
    std::vector<std::string> words;
    std::string message;
  };
  // Each command line would find EICAR.COM if it ran, and the last two would also delete it
  // through /DEL. In the second, start appends /DATABASE, so /REPORT is followed by another switch
  // and not by the end of the line; that switch must not be taken for the file's name.
  for (const ErrorCase& test : {ErrorCase{{"C:\\TREE", "/TURBO", "/REPORT", "C:\\KORAXREP.DAT"}, "Unbekannter Schalter /TURBO"},
                                ErrorCase{{"C:\\TREE", "/DEL", "/REPORT"}, "/REPORT braucht eine Datei"},
                                // Started by hand with a quote that no command interpreter
                                // would have left open.
                                ErrorCase{{"C:\\TREE\\A\" C:\\TREE", "/DEL", "/REPORT", "C:\\KORAXREP.DAT"},
                                          "Anf\u00FChrungszeichen ohne Gegenst\u00FCck"}}) {
    SCOPED_TRACE(test.message);
    const Result result = run(test.words);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(has(result.errors, test.message)) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << "one line";
    // The first and the last command line name a report correctly, yet the error has to stop the
    // run before the file is made.
    EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
    EXPECT_TRUE(fs::exists(tree() / "EICAR.COM"));
  }
}

TEST_F(ScanProgram, DatabaseThatCannotBeLoadedIsAnError) {
  writeFile(tree() / "EICAR.COM", eicar());
  // Beside a good file, the one that fails is named.
  writeFile(root_.path() / "kaputt" / "a-good.ndb", "Good.Sig:0:*:414243444546\n");
  // A line of an .ndb file needs at least a name, a target type, an offset and a hex pattern; this
  // one has three fields.
  writeFile(root_.path() / "kaputt" / "broken.ndb", "kein:gueltiger:eintrag\n");
  const struct {
    fs::path database;
    std::string named;
  } cases[] = {{root_.path() / "fehlt", "fehlt"}, {root_.path() / "kaputt", "broken.ndb"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.database);
    // The words name a database themselves, so start adds no second one.
    const Result result = run({"C:\\TREE", "/NOMEM", "/DATABASE", test.database.string(), "/REPORT", "C:\\KORAXREP.DAT"});
    EXPECT_EQ(result.status, 2) << result.output;
    // Unlike an error in the command line, this one reaches the report: the words were understood,
    // so the place to write it is known.
    EXPECT_TRUE(has(report(), "Fehler: Datenbank")) << report();
    EXPECT_TRUE(has(result.errors, test.named)) << result.errors;
    // The program must not quietly turn to its own test database when the one asked for fails;
    // EICAR.COM is there to show it if it did.
    EXPECT_FALSE(has(report(), "KORAX.Test"));
  }
}

// What a Linux user types out of habit is understood, or answered with
// how to say it.
TEST_F(ScanProgram, AnswersTheLinuxUsersHabits) {
  fs::create_directories(root_.path() / "host" / "etc");
  // The directory lies outside drive C: and is reached through H:, so the host path tried below
  // has a DOS name, H:\etc, that the answer can suggest.
  fs::create_directory_symlink(root_.path() / "host", root_.path() / "prefix" / "dosdevices" / "h:");
  const std::string host_path = (root_.path() / "host" / "etc").string();
  // Host paths and switches both begin with a slash. The last three cases part them: a path that a
  // drive shows is answered with its DOS name, an existing path that no drive shows is named as
  // such, and one that does not exist counts as an unknown switch.
  const struct {
    std::vector<std::string> words;
    int status;
    std::string outputPart, errorsPart;
  } cases[] = {
      {{"--version"}, 0, "libclamav 1.", ""},
      {{"--version"}, 0, "Lizenz: GPL-2.0-or-later", ""},
      {{"--help"}, 0, "Unterverzeichnisse", ""},
      {{"-h"}, 0, "Unterverzeichnisse", ""},
      {{host_path, "/SUB"}, 2, "", "als Ziel H:\\etc schreiben"},
      {{"/proc/self", "/SUB"}, 2, "", "/proc/self ist ein Pfad des Rechners, den kein Laufwerk zeigt"},
      {{"/KEIN/PFAD"}, 2, "", "Unbekannter Schalter /KEIN/PFAD"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.words.front());
    const Result result = run(test.words);
    EXPECT_EQ(result.status, test.status) << result.errors;
    EXPECT_TRUE(has(result.output, test.outputPart)) << result.output;
    EXPECT_TRUE(has(result.errors, test.errorsPart)) << result.errors;
  }
}

// A timer's run takes its targets and switches from a file, named as a
// DOS path or as a host path; a line that cannot be used stops the run
// before anything is scanned.
TEST_F(ScanProgram, TakesTargetsAndSwitchesFromAnOptionsFile) {
  writeFile(tree() / "SUB" / "VIRUS.COM", eicar());
  // The words are spread over two lines, with a comment on a line of its own and another after the
  // words.
  writeFile(drive() / "TAG.LOD", "; jeden Tag\r\nC:\\TREE /SUB\r\n/REPORT C:\\KORAXREP.DAT ; der Bericht\r\n");
  writeFile(drive() / "FALSCH.LOD", "C:\\TREE\r\n/SUB /TURBO\r\n/REPORT C:\\KORAXREP.DAT\r\n");
  // The relative name works because start makes the root of drive C: the current directory of the
  // scan.
  const struct {
    std::string name;
    std::vector<std::string> words;
    int status;
    std::string errorsPart;
  } cases[] = {
      {"a DOS path", {"/LOAD", "C:\\TAG.LOD", "/NOMEM"}, 1, ""},
      {"a host path", {"/load", (drive() / "TAG.LOD").string(), "/NOMEM"}, 1, ""},
      {"relative to the current directory", {"/LOAD", "TAG.LOD", "/NOMEM"}, 1, ""},
      {"a wrong line", {"/LOAD", "C:\\FALSCH.LOD"}, 2, "/LOAD C:\\FALSCH.LOD, Zeile 2: Unbekannter Schalter /TURBO"},
      {"a missing file", {"/LOAD", "C:\\FEHLT.LOD"}, 2, "/LOAD C:\\FEHLT.LOD: "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A report left by an earlier case would make the check for a missing one fail, or pass for
    // the new one.
    fs::remove(drive() / "KORAXREP.DAT");
    const Result result = run(test.words);
    EXPECT_EQ(result.status, test.status) << result.errors;
    EXPECT_TRUE(has(result.errors, test.errorsPart)) << result.errors;
    // Here status 1 marks the cases whose options were accepted: the find proves that target, /SUB
    // and report all came from the file.
    if (test.status == 1) {
      EXPECT_TRUE(has(report(), "C:\\TREE\\SUB\\VIRUS.COM: KORAX.Test.EICAR")) << report();
    } else {
      EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
    }
  }
}

// At the first find a run under /LOCK stops: it acts on that one file as
// the switches say and on no other, and says why it stopped.
TEST_F(ScanProgram, LockStopsAtTheFirstFind) {
  // The files are spread over ten directories, 20 in each; number 37, for instance, becomes
  // D7\V37.COM. With so many finds, a scan that did not stop would delete far more than one.
  constexpr int kInfected = 200;
  for (int index = 0; index < kInfected; ++index)
    writeFile(tree() / ("D" + std::to_string(index % 10)) / ("V" + std::to_string(index) + ".COM"), eicar());
  const Result result = run({"C:\\TREE", "/SUB", "/NOMEM", "/LOCK", "/DEL", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.errors;
  EXPECT_TRUE(has(report(), "Beim ersten Fund angehalten (/LOCK)")) << report();
  EXPECT_TRUE(has(report(), "  Gel\x94scht:                 1\r\n")) << report();
  // Only regular files are counted, so the directories do not matter. Of 200 files 199 must
  // remain.
  int left = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree())) left += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(left, kInfected - 1) << "one file deleted, no other touched";
}

// What standard input holds is judged as one file, whatever it is, and
// never acted on; a timer's /FREQUENCY never leaves it out.
TEST_F(ScanProgram, JudgesStandardInputAsOneFile) {
  // The tree stays empty in this test, so in the case beside a directory the find can only come
  // from standard input.
  const struct {
    std::string name, input;
    std::vector<std::string> words;
    int status;
    std::string reportPart;
  } cases[] = {
      {"a find, not deleted", eicar(), {"-", "/DEL"}, 1,
       "(Standardeingabe): KORAX.Test.EICAR.UNOFFICIAL - Standardeingabe, nicht ver\x84ndert\r\n"},
      {"plain text, judged all the same", "nur Text\n", {"-", "/RPTALL"}, 0, "(Standardeingabe): ok"},
      {"beside a directory", eicar(), {"C:\\TREE", "-"}, 1, "(Standardeingabe): KORAX.Test.EICAR"},
      {"new each time for /FREQUENCY", eicar(), {"-", "/LOG", "/FREQUENCY", "24"}, 1, "(Standardeingabe): KORAX"},
  };
  // start opens this path afresh and read-only for each run, so setting it once is enough even
  // though the contents change.
  standardInput_ = root_.path() / "input";
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    writeFile(standardInput_, test.input);
    std::vector<std::string> words = test.words;
    words.insert(words.end(), {"/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
    const Result result = run(words);
    EXPECT_EQ(result.status, test.status) << result.errors;
    EXPECT_TRUE(has(report(), test.reportPart)) << report();
    // Besides /DEL leaving it alone, this shows that the input keeps its bytes in every case.
    EXPECT_EQ(readFile(standardInput_), test.input);
  }
}

// German, and each line within the 80 columns of a screen.
TEST_F(ScanProgram, HelpIsGerman) {
  const Result result = run({"/?"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(has(result.output, "Unterverzeichnisse"));
  EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the result is
    // characters, not bytes. An umlaut such as C3 BC counts once: C3 masked with C0 gives C0, BC
    // gives 80.
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
    EXPECT_LE(columns, 80) << line;
  }
}

}  // namespace
}  // namespace korax::scanner
