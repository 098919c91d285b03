// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/command_line/switches.h"

#include "scanner/command_line/options_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "options/sonst1x.h"
#include "platform/dos/dos_filesystem.h"
#include "scanner/run/run_setup.h"
#include "scanner/walk/targets.h"
#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

// One command line and what must come of it. A row has either a check, for a line the parser
// accepts, or an errorPart, for one it refuses; the test tells the two apart by whether check
// holds a function.
struct ParseCase {
  std::string name;
  // The words as already split and without the program's name, so a target with blanks is a single
  // element and the first word can be a target.
  std::vector<std::string> words;
  // Empty for a command line that must be refused.
  std::function<bool(const ScanRequest&)> check;
  // Searched for anywhere in the message. Left empty it would match every message, so a row for a
  // refusal should name the part that tells its error from others. The default lets accepted rows
  // leave it out.
  std::string errorPart = {};  // a part of the error line
};

// Some rows mark borders that are easy to move by accident. /REPORT followed by /SUB lacks its
// file, yet /DATABASE takes /var/lib/clamav, so a leading slash alone does not make a word a
// switch. Slash switches match in any letter case, while --HELP is not recognised and becomes a
// second target beside c:. The frequency 8785 is one hour more than 366 days of 24 hours (8784)
// and is refused, as is 0.
const std::vector<ParseCase> kCases = {
    {"drive and report, as the scan dialog builds it",
     {"d:", "/SUB", "/NOMEM", "/REPORT", "C:\\TOOLS\\KORAXREP.DAT"},
     [](const ScanRequest& r) {
       // The negated allFiles shows that a switch not given stays off; the other fields each
       // answer to a word of the line.
       return r.targets == std::vector<std::string>{"d:"} && r.subdirectories && r.noMemoryCheck && !r.allFiles &&
              r.reportFile == "C:\\TOOLS\\KORAXREP.DAT";
     }},
    {"any letter case",
     {"c:\\", "/sub", "/All", "/nocomp", "/noems", "/boot", "/rptall", "/RptErr", "/many", "/pause", "/NoCache", "/Fast"},
     [](const ScanRequest& r) {
       // One field for each of the eleven switches typed above in mixed case. A failure here does
       // not say which of them was missed.
       return r.subdirectories && r.allFiles && r.noUnpacking && r.noEms && r.bootOnly && r.reportAll &&
              r.reportErrors && r.many && r.pause && r.noCache && r.fast;
     }},
    {"clean dialog with move",
     {"C:\\", "/CLEAN", "/MOVE", "C:\\QUARANT", "/REPORT", "KORAXREP.DAT"},
     [](const ScanRequest& r) { return r.clean && !r.remove && r.moveDirectory == "C:\\QUARANT"; }},
    {"clean dialog with delete and several targets",
     {"C:\\A", "D:\\B", "/DEL", "/REPORT", "R.DAT"},
     [](const ScanRequest& r) { return r.remove && r.targets == std::vector<std::string>{"C:\\A", "D:\\B"}; }},
    {"a target with blanks stays one word",
     {"C:\\MIT LEER\\DATEI.COM"},
     [](const ScanRequest& r) { return r.targets == std::vector<std::string>{"C:\\MIT LEER\\DATEI.COM"}; }},
    {"umlauts of a target become code page 437",
     {"C:\\GR\xc3\x9c\x4e"},
     [](const ScanRequest& r) { return r.targets == std::vector<std::string>{"C:\\GR\x9aN"}; }},
    {"all local drives need no target", {"/ADL"}, [](const ScanRequest& r) { return r.allLocalDrives; }},
    {"all network drives", {"/adn"}, [](const ScanRequest& r) { return r.allNetworkDrives && r.targets.empty(); }},
    {"help alone", {"/?"}, [](const ScanRequest& r) { return r.help; }},
    {"help by name wins over a missing target", {"/HELP"}, [](const ScanRequest& r) { return r.help; }},
    {"a database directory may be a host path",
     {"c:", "/DATABASE", "/var/lib/clamav"},
     [](const ScanRequest& r) { return r.databaseDirectory == "/var/lib/clamav"; }},
    {"a server by its socket path",
     {"c:", "/server", "/run/clamav/clamd.ctl", "/SUB"},
     [](const ScanRequest& r) { return r.server == "/run/clamav/clamd.ctl" && r.subdirectories; }},
    {"a server by host and port", {"c:", "/SERVER", "scanner:3310"}, [](const ScanRequest& r) { return r.server == "scanner:3310"; }},
    {"server without address", {"c:", "/SERVER"}, {}, "/SERVER braucht eine Adresse"},
    {"append with report", {"c:", "/REPORT", "R.DAT", "/APPEND"}, [](const ScanRequest& r) { return r.append; }},
    {"exclude file", {"c:", "/EXCLUDE", "C:\\AUS.TXT"}, [](const ScanRequest& r) { return r.excludeFile == "C:\\AUS.TXT"; }},
    {"empty words are dropped", {"", "c:", ""}, [](const ScanRequest& r) { return r.targets.size() == 1; }},
    {"unknown switch", {"c:", "/TURBO"}, {}, "Unbekannter Schalter /TURBO"},
    {"report without file", {"c:", "/REPORT"}, {}, "/REPORT braucht eine Datei"},
    {"report followed by a switch", {"c:", "/REPORT", "/SUB"}, {}, "/REPORT braucht eine Datei"},
    {"move without directory", {"c:", "/DEL", "/MOVE"}, {}, "/MOVE braucht ein Verzeichnis"},
    {"exclude without file", {"c:", "/EXCLUDE"}, {}, "/EXCLUDE braucht eine Datei"},
    {"database without directory", {"c:", "/DATABASE"}, {}, "/DATABASE braucht ein Verzeichnis"},
    {"no target is for the run to report", {"/SUB"}, [](const ScanRequest& r) { return r.targets.empty(); }},
    {"append without report", {"c:", "/APPEND"}, {}, "/APPEND gilt nur mit /REPORT"},
    {"a lone slash", {"c:", "/"}, {}, "Unbekannter Schalter"},
    {"no DDA has nothing to do", {"c:", "/nodda"}, [](const ScanRequest& r) { return r.noDda; }},
    {"an options file", {"c:", "/LOAD", "C:\\KORAX.LOD"}, [](const ScanRequest& r) { return r.optionsFile == "C:\\KORAX.LOD"; }},
    {"options file without file", {"c:", "/LOAD"}, {}, "/LOAD braucht eine Datei"},
    {"the Linux user's help", {"--help"}, [](const ScanRequest& r) { return r.help; }},
    {"the short help", {"-h"}, [](const ScanRequest& r) { return r.help; }},
    {"the version, however the line goes on", {"--version", "/APPEND"}, [](const ScanRequest& r) { return r.version; }},
    {"the log and what it says", {"c:", "/log", "/ShowLog", "/FREQUENCY", "24"},
     [](const ScanRequest& r) { return r.log && r.showLog && r.frequencyHours == 24; }},
    {"the last runs need no target", {"/SHOWLOG", "/LOG"}, [](const ScanRequest& r) { return r.showLog; }},
    {"the last check needs targets or the log", {"/SHOWLOG"}, {}, "/SHOWLOG braucht Ziele oder /LOG"},
    {"a frequency of a year at most", {"c:", "/FREQUENCY", "8785"}, {}, "/FREQUENCY braucht eine Zahl von Stunden"},
    {"a frequency is a whole number", {"c:", "/FREQUENCY", "2h"}, {}, "nicht 2h"},
    {"no frequency of none", {"c:", "/FREQUENCY", "0"}, {}, "/FREQUENCY braucht"},
    {"a frequency without its number", {"c:", "/FREQUENCY", "/SUB"}, {}, "/FREQUENCY braucht eine Zahl"},
    {"the signatures' names", {"/VIRLIST"}, [](const ScanRequest& r) { return r.virusList; }},
    {"the quarantine", {"c:", "/Quarantine"}, [](const ScanRequest& r) { return r.quarantine; }},
    {"the quarantine listed", {"/QLIST"}, [](const ScanRequest& r) { return r.quarantineList; }},
    {"an entry put back", {"/RESTORE", "12"}, [](const ScanRequest& r) { return r.restoreEntry && r.entryNumber == 12; }},
    {"an entry removed", {"/qdelete", "3"}, [](const ScanRequest& r) { return r.deleteEntry && r.entryNumber == 3; }},
    {"the quarantine is no move", {"c:", "/QUARANTINE", "/MOVE", "C:\\Q"}, {}, "/QUARANTINE geht nicht mit /MOVE"},
    {"the quarantine is no delete", {"c:", "/QUARANTINE", "/DEL"}, {}, "/QUARANTINE geht nicht mit /MOVE oder /DEL"},
    {"an entry's number is a whole number", {"/RESTORE", "1a"}, {}, "nicht 1a"},
    {"no entry of number 0", {"/QDELETE", "0"}, {}, "/QDELETE braucht die Nummer eines Eintrags"},
    {"no number beyond any entry's", {"/RESTORE", "99999999999999999999999"}, {}, "/RESTORE braucht die Nummer"},
    {"an entry without its number", {"/RESTORE", "/QLIST"}, {}, "/RESTORE braucht die Nummer"},
    {"put back and removed at once", {"/RESTORE", "1", "/QDELETE", "2"}, {}, "/RESTORE und /QDELETE gehen nicht zusammen"},
    {"Linux switches are spelt as they are", {"c:", "--HELP"}, [](const ScanRequest& r) { return !r.help && r.targets.size() == 2; }},
    {"codes stored in a file, a DOS path",
     {"c:", "/af", "C:\\CODES.DAT", "/SUB"},
     [](const ScanRequest& r) { return r.addCodesFile == "C:\\CODES.DAT" && r.subdirectories && !r.checkCodesFile; }},
    {"codes checked against a file, a host path", {"c:", "/CF", "/var/lib/korax/codes"},
     [](const ScanRequest& r) { return r.checkCodesFile == "/var/lib/korax/codes" && !r.addCodesFile; }},
    {"codes checked and stored anew at once", {"c:", "/CF", "A.DAT", "/AF", "A.DAT"},
     [](const ScanRequest& r) { return r.checkCodesFile == "A.DAT" && r.addCodesFile == "A.DAT"; }},
    {"codes taken out of a file", {"c:", "/Rf", "A.DAT"}, [](const ScanRequest& r) { return r.removeCodesFile == "A.DAT"; }},
    {"codes attached, checked and reported", {"c:", "/AV", "/cv", "/RPTMOD", "/rptcor"},
     [](const ScanRequest& r) {
       // Attaching and checking together must not turn on removal, which the parser refuses beside
       // /AV.
       return r.attachCodes && r.checkAttachedCodes && !r.removeAttachedCodes && r.reportModified && r.reportDamaged;
     }},
    {"attached codes checked and removed", {"c:", "/CV", "/RV"},
     [](const ScanRequest& r) { return r.checkAttachedCodes && r.removeAttachedCodes && !r.attachCodes; }},
    {"a code file to store in without file", {"c:", "/AF"}, {}, "/AF braucht eine Datei"},
    {"a code file to check against without file", {"c:", "/SUB", "/CF"}, {}, "/CF braucht eine Datei"},
    {"a code file to take out of without file", {"c:", "/RF", ""}, {}, "/RF braucht eine Datei"},
    {"codes stored in and taken out of a file at once", {"c:", "/AF", "A.DAT", "/RF", "B.DAT"}, {},
     "/AF und /RF gehen nicht zusammen"},
    {"codes attached and removed at once", {"c:", "/RV", "/AV"}, {}, "/AV und /RV gehen nicht zusammen"},
    {"no more switches by the initials", {"c:", "/A"}, {}, "Unbekannter Schalter /A"},
    {"documents passed over, access times kept", {"c:", "/nodoc", "/Plad"},
     [](const ScanRequest& r) { return r.noDocuments && r.keepAccessTimes && !r.allFiles; }},
    {"documents passed over among all files", {"c:", "/ALL", "/NODOC"},
     [](const ScanRequest& r) { return r.noDocuments && r.allFiles && !r.keepAccessTimes; }},
    {"no more switches by the start of a name", {"c:", "/NODO"}, {}, "Unbekannter Schalter /NODO"},
};

TEST(SwitchParser, TakesTheCommandLinesApart) {
  for (const ParseCase& test : kCases) {
    // All rows fail at the same source lines, so the trace is what tells which row it was.
    SCOPED_TRACE(test.name);
    const auto parsed = parseCommandLine(test.words);
    // An empty std::function converts to false, which marks the row as a refusal.
    if (test.check) {
      // The streamed message is evaluated only on failure, when the variant holds the SwitchError,
      // so std::get does not throw in the good case. A failed ASSERT leaves the whole test, and
      // the rows after it are not tried.
      ASSERT_TRUE(std::holds_alternative<ScanRequest>(parsed)) << std::get<SwitchError>(parsed).message;
      EXPECT_TRUE(test.check(std::get<ScanRequest>(parsed)));
    } else {
      ASSERT_TRUE(std::holds_alternative<SwitchError>(parsed));
      // Only a part is compared, so rewording the rest of a message leaves the row valid: "nicht
      // 2h" checks that the refused word is quoted back.
      EXPECT_NE(std::get<SwitchError>(parsed).message.find(test.errorPart), std::string::npos)
          << std::get<SwitchError>(parsed).message;
    }
  }
}

// /ADL takes the fixed and the CD-ROM drives, /ADN the network drives; a
// floppy drive is neither, and a drive of the kind asked for that is not
// ready is named.
TEST(Targets, AllDrivesTakeTheDrivesOfTheirKind) {
  namespace fs = std::filesystem;
  // The two switches as flags, and the drives and notes expected from them. Both lists are
  // compared with their order, so a drive taken twice or out of turn fails too.
  struct DrivesCase {
    std::string name;
    bool local, network;
    std::vector<std::string> targets;
    std::vector<std::string> notes;
  };
  // Drive A: exists in the tree below but appears in no row. E: is noted only where /ADL is set,
  // since its type is neither CD-ROM nor network. With both switches it is still noted once.
  const std::vector<DrivesCase> cases = {
      {"/ADL", true, false, {"C:\\", "D:\\"}, {"Laufwerk E: nicht bereit"}},
      {"/ADN", false, true, {"N:\\"}, {}},
      {"/ADL /ADN", true, true, {"C:\\", "D:\\", "N:\\"}, {"Laufwerk E: nicht bereit"}},
  };
  const testing::TemporaryDirectory root;
  const fs::path prefix = root.path() / "prefix";
  fs::create_directories(prefix / "dosdevices");
  // The links are named in lower case, "c:", while the targets are expected as "C:\\". All four
  // directories exist, so these drives are ready.
  for (const char* drive : {"a", "c", "d", "n"}) {
    fs::create_directories(root.path() / drive);
    fs::create_directory_symlink(root.path() / drive, prefix / "dosdevices" / (std::string(drive) + ":"));
  }
  // The directory "gone" is not created. A link may point to nothing, which gives a drive that is
  // set up but not ready.
  fs::create_directory_symlink(root.path() / "gone", prefix / "dosdevices" / "e:");
  // canonical resolves links and throws on a missing path, so these two lines must come after the
  // directories are made. The callback compares whole paths; if the temporary directory were
  // itself reached through a link, an unresolved path would not equal a resolved one.
  const fs::path cd_rom = fs::canonical(root.path() / "d");
  const fs::path network = fs::canonical(root.path() / "n");
  // The callback stands in for asking the system what a drive is. It would answer Fixed for the
  // directory of A: as well, so leaving A: out cannot rest on this answer. It holds cd_rom and
  // network by reference, and both must outlive dos.
  const DosFileSystem dos(prefix, [&](const fs::path& target) {
    return target == cd_rom ? DriveType::CdRom : target == network ? DriveType::Network : DriveType::Fixed;
  });
  for (const DrivesCase& test : cases) {
    SCOPED_TRACE(test.name);
    // A new request for each row, so no flag carries over. It names no targets, and what is
    // resolved comes from the two flags alone.
    ScanRequest request;
    request.allLocalDrives = test.local;
    request.allNetworkDrives = test.network;
    const ResolvedTargets resolved = resolveTargets(request, dos);
    std::vector<std::string> targets;
    for (const Target& target : resolved.targets) {
      targets.push_back(target.dosPath);
      // A drive found through its kind is marked as a whole drive, not as a directory that happens
      // to be a root.
      EXPECT_TRUE(target.wholeDrive) << target.dosPath;
    }
    EXPECT_EQ(targets, test.targets);
    std::vector<std::string> notes;
    // The notes are compared as the lines the user reads, which covers the wording along with the
    // drive's letter.
    for (const TargetNote& note : resolved.notes) notes.push_back(targetNoteLine(note));
    EXPECT_EQ(notes, test.notes);
  }
}

// A switch that is no switch is named as typed, for the hint that a host
// path is written with a drive.
TEST(SwitchParser, NamesTheWordTakenForASwitch) {
  // The word is /home/ä in UTF-8, where the letter is the two bytes c3 a4. It begins with a slash
  // and is therefore taken for a switch.
  const auto parsed = parseCommandLine({"/home/\xc3\xa4", "/SUB"});
  ASSERT_TRUE(std::holds_alternative<SwitchError>(parsed));
  // The field keeps the bytes as typed, still UTF-8, while the message below has the same letter
  // as the single byte 84 of code page 437. Converting the field too would break a caller that
  // uses it as a host path.
  EXPECT_EQ(std::get<SwitchError>(parsed).unknownSwitch, "/home/\xc3\xa4");
  EXPECT_EQ(std::get<SwitchError>(parsed).message, "Unbekannter Schalter /home/\x84 (Hilfe mit /?).");
}

// Like ParseCase, with the text of an options file added: a set check means accepted, an empty one
// refused.
struct OptionsFileCase {
  std::string name;
  std::string file;
  // The words given beside /LOAD. The /LOAD itself is not among them, since the test hands over
  // the file's name separately.
  std::vector<std::string> commandWords;
  std::function<bool(const ScanRequest&)> check;  // empty: refused
  std::string errorPart = {};
};

const std::vector<OptionsFileCase> kOptionsFileCases = {
    {"targets and switches, comments and blank lines",
     "; jeden Tag\r\nC:\\ D:\\DATEN /SUB\r\n\r\n  /REPORT C:\\TAG.DAT ; der Bericht\r\n\x1a/DEL\r\n",
     {},
     [](const ScanRequest& r) {
       // The negated remove shows that reading stops at the byte 1a, the DOS end-of-file mark: the
       // /DEL behind it must not take effect.
       return r.targets == std::vector<std::string>{"C:\\", "D:\\DATEN"} && r.subdirectories &&
              r.reportFile == "C:\\TAG.DAT" && !r.remove;
     }},
    {"the file's words come first, the command line's win",
     "C:\\A /REPORT C:\\ALT.DAT\n",
     {"D:\\B", "/REPORT", "C:\\NEU.DAT", "/APPEND"},
     [](const ScanRequest& r) {
       // Targets add up, file first, while a switch with a value keeps the last one given: ALT.DAT
       // from the file gives way to NEU.DAT.
       return r.targets == std::vector<std::string>{"C:\\A", "D:\\B"} && r.reportFile == "C:\\NEU.DAT" && r.append;
     }},
    {"a quoted target with blanks and a semicolon",
     "\"C:\\MIT LEER;ZEICHEN\" /ALL\n",
     {},
     [](const ScanRequest& r) { return r.targets == std::vector<std::string>{"C:\\MIT LEER;ZEICHEN"} && r.allFiles; }},
    {"UTF-8 and code page 437 alike",
     "C:\\GR\xc3\x9cN\nC:\\GR\x9aN\n",
     {},
     [](const ScanRequest& r) { return r.targets == std::vector<std::string>{"C:\\GR\x9aN", "C:\\GR\x9aN"}; }},
    {"an /APPEND of the file with a /REPORT of the command line",
     "/APPEND\n", {"C:", "/REPORT", "R.DAT"}, [](const ScanRequest& r) { return r.append; }},
    {"an unknown switch named with its file and line",
     "C:\\\n/SUB /TURBO\n", {}, {}, "/LOAD C:\\KORAX.LOD, Zeile 2: Unbekannter Schalter /TURBO"},
    {"a switch without its argument at a line's end", "/REPORT\nC:\\R.DAT\n", {}, {}, "Zeile 1: /REPORT braucht"},
    {"an open quote", "\"C:\\A\n", {}, {}, "Zeile 1: Anf\x81hrungszeichen ohne"},
    {"control characters", std::string("C:\\\n\0\0\0\n", 8), {}, {}, "Zeile 2: Steuerzeichen"},
    {"a file that loads another", "/LOAD C:\\B.LOD\n", {}, {}, "Zeile 1: /LOAD in einer Datei"},
    {"an /APPEND without a report anywhere", "/APPEND\n", {"C:"}, {}, "/APPEND gilt nur mit /REPORT"},
    {"a file too large for switches", std::string(kMaxOptionsFileBytes + 1, ' '), {}, {}, "zu gro\xe1"},
};

TEST(OptionsFile, PutsItsLinesBeforeTheCommandLine) {
  for (const OptionsFileCase& test : kOptionsFileCases) {
    SCOPED_TRACE(test.name);
    // The stream supplies the text, so the rows need no file on disk.
    std::istringstream file(test.file);
    // The name serves the error lines, as in "/LOAD C:\\KORAX.LOD, Zeile 2: ...".
    const auto parsed = parseWithOptionsFile(file, "C:\\KORAX.LOD", test.commandWords);
    if (test.check) {
      ASSERT_TRUE(std::holds_alternative<ScanRequest>(parsed)) << std::get<SwitchError>(parsed).message;
      EXPECT_TRUE(test.check(std::get<ScanRequest>(parsed)));
    } else {
      ASSERT_TRUE(std::holds_alternative<SwitchError>(parsed));
      // For errors found in the file the part includes the line's number, counted from 1, so a
      // wrong count fails here as well.
      EXPECT_NE(std::get<SwitchError>(parsed).message.find(test.errorPart), std::string::npos)
          << std::get<SwitchError>(parsed).message;
    }
  }
}

// KORAX's switch help tells the user what to type among the extra
// switches: every switch it names is one scan takes, with an argument of
// the kind the help's legend gives.
TEST(SwitchParser, TakesEverySwitchOfKoraxsHelp) {
  Program program;
  sonst1x::FillHelpLines(program);
  // Group 1 is the switch, group 2 a literal "(x)", group 3 the placeholder for an argument. A
  // line reading "/LOAD Dn  - " would give /LOAD and Dn. The blanks and the hyphen behind them
  // keep a switch merely mentioned in running text from matching.
  const std::regex help_switch(R"((/[A-Z?]+)(\(x\))?(?: (Dn|Vn|n))? +- )");
  // A word to type for each placeholder. The keys must cover the alternatives of the regex's third
  // group, because at() below throws on one that is missing.
  const std::map<std::string, std::string> example_of = {{"Dn", "C:\\DATEI.DAT"}, {"Vn", "C:\\VZ"}, {"n", "24"}};
  int named = 0;
  for (const std::string& line : program.helpLines) {
    std::smatch found;
    // Lines without a switch are passed over, and of a line that matches only the first switch is
    // taken. The matches point into line, which therefore must be a reference to the stored string
    // and not a temporary.
    if (!std::regex_search(line, found, help_switch)) continue;
    // "/AD(x)": x is L or N.
    const std::vector<std::string> names =
        found[2].matched ? std::vector<std::string>{found[1].str() + "L", found[1].str() + "N"}
                         : std::vector<std::string>{found[1].str()};
    for (const std::string& name : names) {
      SCOPED_TRACE(line);
      ++named;
      // Every line goes with the report that /APPEND and the /RPT switches
      // ask for, and that the help's /REPORT line names.
      std::vector<std::string> words{"C:\\"};
      // /REPORT is left out here because it is added with its file at the end for every line; a
      // second one would stand without its own file.
      if (name != "/REPORT") words.push_back(name);
      // A help line for /FREQUENCY with the placeholder n gives the words C:\, /FREQUENCY, 24,
      // /REPORT, C:\KORAXREP.DAT.
      if (found[3].matched) words.push_back(example_of.at(found[3].str()));
      words.insert(words.end(), {"/REPORT", "C:\\KORAXREP.DAT"});
      const auto parsed = parseCommandLine(words);
      // This asks only whether the line is accepted. Which field a switch sets is the business of
      // the table of command lines.
      EXPECT_TRUE(std::holds_alternative<ScanRequest>(parsed)) << std::get<SwitchError>(parsed).message;
    }
  }
  // Without this count a change in the layout of the help lines could stop the regex from matching
  // at all, and the test would pass without having tried a switch.
  EXPECT_GT(named, 0) << "the help's lines name switches";
}

TEST(SwitchParser, HelpNamesEverySwitch) {
  const std::string help = helpText();
  // The list is kept by hand: a switch added to the parser is covered here only once it is written
  // in. The search tells upper from lower case, so each name stands as the help prints it. EXPECT
  // lets one run report each name that is not found.
  for (const char* name : {"/SUB", "/ALL", "/NOMEM", "/BOOT", "/NOCOMP", "/NOEMS", "/ADL", "/ADN", "/CLEAN", "/DEL",
                           "/MOVE", "/REPORT", "/APPEND", "/RPTALL", "/RPTERR", "/EXCLUDE", "/MANY", "/PAUSE",
                           "/DATABASE", "/SERVER", "/NOCACHE", "/FAST", "/NODDA", "/LOAD", "/LOG", "/SHOWLOG",
                           "/FREQUENCY", "/VIRLIST", "/NODOC", "/PLAD", "/QUARANTINE", "/QLIST", "/RESTORE",
                           "/QDELETE", "/HELP", "/?", "--help", "-h",
                           "--version"})
    EXPECT_NE(help.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace korax::scanner
