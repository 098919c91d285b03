// SPDX-License-Identifier: GPL-2.0-or-later
// Finds inside archives named to the member that holds them: how a
// member's name shows, how the chain is read from the engine's
// description, and the real scan on archives built here.
#include "scanner/engine/member_chain.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::ScanProgram;
using testing::writeFile;

TEST(MemberName, ShowsInCodePage437WithQuestionMarksForTheRest) {
  // The longest name shown whole. Anything longer is cut to 77 characters and three dots, which
  // makes 80 again; the cut counts characters as shown, not the bytes they came from.
  const std::string eighty(80, 'N');
  const struct {
    std::string name;
    std::string raw;
    std::string shown;
  } cases[] = {
      {"plain", "BRIEFE/RECHNUNG.EXE", "BRIEFE/RECHNUNG.EXE"},
      {"a blank stays", "mit leer.com", "mit leer.com"},
      {"control characters and DEL", "a\x01" "b\x1b[2J\x7f.exe", "a?b?[2J?.exe"},
      {"line ends cannot split the line", "a\r\nb", "a??b"},
      {"umlauts in UTF-8", "Gr\xc3\xbc\xc3\x9f" "e", "Gr\x81\xe1" "e"},
      {"a character code page 437 lacks is one mark", "x\xe2\x82\xac.exe", "x?.exe"},
      {"a control character of the upper half", "caf\xc2\x82", "caf?"},
      {"a screen glyph is no name character", "\xe2\x98\xba", "?"},
      {"a byte that begins no character", "a\xff" "b", "a?b"},
      {"a sequence cut short", "a\xc3", "a?"},
      {"a sequence broken off", "a\xe2\x82" "b", "a??b"},
      {"a long name is cut", std::string(300, 'L'), std::string(77, 'L') + "..."},
      {"eighty characters are shown whole", eighty, eighty},
      {"a long name of umlauts is cut by characters", std::string(200, '\xc3'), std::string(77, '?') + "..."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(memberName(test.raw), test.shown);
  }
}

// A file with its members as libclamav describes it.
std::string described(const std::string& name, const std::string& inside, const std::string& viruses = "") {
  std::string text = "{\"FileName\":\"" + name + "\"";
  // Without a virus or without contents the key is left out, not written empty. Several contained
  // files are passed as one string of objects with commas between them.
  if (!viruses.empty()) text += ",\"Viruses\":[\"" + viruses + "\"]";
  if (!inside.empty()) text += ",\"ContainedObjects\":[" + inside + "]";
  return text + "}";
}

TEST(MemberSearch, ReadsTheChainDownToTheMemberThatHoldsTheFind) {
  std::string deep = described("L12.EXE", "", "Test.X");
  // Wraps from the inside out, so L1.ZIP ends up outermost and L12.EXE innermost. Of these twelve
  // names the chain shows the first two and the last three.
  for (int level = 11; level >= 1; --level) deep = described("L" + std::to_string(level) + ".ZIP", deep);
  const std::string clean = described("readme.txt", "");
  // The chain starts below the outer file, so a find in x.com itself gives an empty one. It is
  // empty as well where the description cannot be read: the one cut to 30 characters breaks off
  // inside the key ContainedObjects, before A.EXE is named.
  const struct {
    std::string name;
    std::string description;
    std::string chain;
  } cases[] = {
      {"the outer file itself", described("x.com", "", "Test.X"), ""},
      {"a member", described("x.zip", clean + "," + described("RECHNUNG.EXE", "", "Test.X")), "RECHNUNG.EXE"},
      {"a member of a member",
       described("x.zip", clean + "," + described("RECHNUNG.ZIP", clean + "," + described("R.EXE", "", "Test.X"))),
       "RECHNUNG.ZIP > R.EXE"},
      {"the deepest file holding it, though the outer one names it too",
       described("x.zip", described("A.EXE", "", "Test.X"), "Test.X"), "A.EXE"},
      {"a part without a name adds none",
       described("x.tgz", "{\"FileType\":\"CL_TYPE_POSIX_TAR\",\"ContainedObjects\":[" +
                              described("mit leer.com", "", "Test.X") + "]}"),
       "mit leer.com"},
      {"libclamav's names of its temporary files are none",
       described("x.eml", described("clamav-a648df4a1e3913f87df335054d63061d.tmp",
                                    described("e74f5f7bbf0b77708bc591157d708d3d_1", "", "Test.X"))),
       ""},
      {"a name with an escaped control character", described("x.zip", described("c\\u0001d.exe", "", "Test.X")),
       "c?d.exe"},
      {"a chain deeper than the line shows", described("x.zip", deep), "L1.ZIP > L2.ZIP > ... > L10.ZIP > L11.ZIP > L12.EXE"},
      {"another find than the one looked for", described("x.zip", described("A.EXE", "", "Test.Y")), ""},
      {"a description cut short", described("x.zip", described("A.EXE", "", "Test.X")).substr(0, 30), ""},
      {"no description", "Quatsch", ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A search for each row, so that no chain is carried over from the row before; it follows only
    // the signature named here, which is why Test.Y gives nothing.
    MemberSearch search("Test.X");
    search.read(test.description.c_str());
    EXPECT_EQ(search.chain(), test.chain);
  }
}

TEST(MemberSearch, ADescriptionNestedDeeperThanJsonUsuallyAllowsIsRead) {
  std::string deep = described("IN.EXE", "", "Test.X");
  // Each turn adds an object and the array around its contents, so sixty of them nest about 120
  // levels deep, far past the 32 that json-c accepts by default.
  for (int level = 0; level < 60; ++level) deep = described("Z.ZIP", deep);
  MemberSearch search("Test.X");
  search.read(deep.c_str());
  // The outermost Z.ZIP is the scanned file and not part of the chain; of the sixty names left,
  // the first two and the last three are shown.
  EXPECT_EQ(search.chain(), "Z.ZIP > Z.ZIP > ... > Z.ZIP > Z.ZIP > IN.EXE");
}

// Archives made by Python's own zipfile and tarfile, as other tools make
// them: the names inside are UTF-8 where they are more than ASCII.
constexpr const char* kBuildArchives = R"(
import gzip, io, os, sys, tarfile, zipfile
eicar = open(sys.argv[2], 'rb').read()
def zipped(members):
    data = io.BytesIO()
    with zipfile.ZipFile(data, 'w', zipfile.ZIP_DEFLATED) as archive:
        for name, contents in members:
            archive.writestr(name, contents)
    return data.getvalue()
def put(name, data):
    open(sys.argv[1] + '/' + name, 'wb').write(data)
readme = b'Nur ein Brief, nichts weiter.\r\n' * 4
put('BRIEF.ZIP', zipped([('readme.txt', readme), ('BRIEFE/RECHNUNG.EXE', eicar)]))
put('ALT.ZIP', zipped([('readme.txt', readme), ('BRIEFE/RECHNUNG.ZIP', zipped([('RECHNUNG.EXE', eicar)]))]))
put('ZWEI.ZIP', zipped([('EINS.COM', eicar), ('ZWEI.COM', eicar + b'\r\n')]))
put('STEUER.ZIP', zipped([('a\x01b\x1b[2J.exe', eicar)]))
put('UMLAUT.ZIP', zipped([('Gr\u00fc\u00dfe\u20ac.exe', eicar)]))
put('SAUBER.ZIP', zipped([('readme.txt', readme)]))
put('GROSS.ZIP', zipped([('DATEN.BIN', os.urandom(3 << 20)), ('VIRUS.COM', eicar)]))
put('GEPACKT.GZ', gzip.compress(eicar))
data = io.BytesIO()
with tarfile.open(fileobj=data, mode='w:gz') as archive:
    for name, contents in [('readme.txt', readme), ('dir/mit leer.com', eicar)]:
        member = tarfile.TarInfo(name)
        member.size = len(contents)
        archive.addfile(member, io.BytesIO(contents))
put('PAKET.TGZ', data.getvalue())
)";

// Gives each test a fresh set of archives in C:\ARCHIV, built by the Python script above. All of
// them but SAUBER.ZIP hold the test signature.
class MembersOfArchives : public ScanProgram {
 protected:
  void SetUp() override {
    // The base class goes first, because buildArchives writes below root_ and drive(), which come
    // from it. If building fails, the fatal failure keeps gtest from running the test's body.
    ScanProgram::SetUp();
    buildArchives();
  }

  // Can be called again within a test: existing directories are no error, and the script
  // overwrites the archives, which brings back one that a scan has deleted or moved.
  void buildArchives() {
    fs::create_directories(archives());
    // The script packs the very bytes the other tests use. They lie outside C:\ARCHIV, so that the
    // scan of that directory does not find them as a further file.
    writeFile(root_.path() / "eicar", eicar());
    // With -c, Python's sys.argv[0] is "-c" itself, so the directory arrives as sys.argv[1] and
    // the file with the test bytes as sys.argv[2].
    std::vector<std::string> words{"python3", "-c", kBuildArchives, archives().string(),
                                   (root_.path() / "eicar").string()};
    // Holds pointers into words, which therefore must not change or go away before the spawn. The
    // null at the end is how the child finds the end of its arguments.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches the PATH and returns the error number itself instead of setting errno,
    // so 0 means that the child was started.
    ASSERT_EQ(::posix_spawnp(&child, "python3", nullptr, nullptr, argv.data(), environ), 0) << "python3 is missing";
    int status = 0;
    ::waitpid(child, &status, 0);
    // The exit status has a meaning only if the child ended by itself, hence the order of the two
    // tests. An exception in the script gives a status other than 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the archives could not be built";
  }

  fs::path archives() const { return drive() / "ARCHIV"; }

  // The lines of the report that name a file, in code page 437.
  std::vector<std::string> findLines() const {
    // getline takes away only the LF, so each line keeps its CR; the strings expected of it have
    // to end in one too.
    std::vector<std::string> lines;
    std::istringstream text(report());
    for (std::string line; std::getline(text, line);)
      if (line.starts_with("C:\\")) lines.push_back(line);
    return lines;
  }
};

// The line of each find names the outer file's path first, then the
// members down to the one holding the find.
const std::vector<std::pair<std::string, std::string>> kFinds = {
    {"ALT.ZIP", "C:\\ARCHIV\\ALT.ZIP > RECHNUNG.ZIP > RECHNUNG.EXE"},
    {"BRIEF.ZIP", "C:\\ARCHIV\\BRIEF.ZIP > RECHNUNG.EXE"},
    {"GEPACKT.GZ", "C:\\ARCHIV\\GEPACKT.GZ"},  // the packed data has no name of its own
    {"GROSS.ZIP", "C:\\ARCHIV\\GROSS.ZIP > VIRUS.COM"},  // read by the engine as it goes, not whole
    {"PAKET.TGZ", "C:\\ARCHIV\\PAKET.TGZ > dir/mit leer.com"},
    {"STEUER.ZIP", "C:\\ARCHIV\\STEUER.ZIP > a?b?[2J.exe"},
    {"UMLAUT.ZIP", "C:\\ARCHIV\\UMLAUT.ZIP > Gr\x81\xe1" "e?.exe"},
    {"ZWEI.ZIP", "C:\\ARCHIV\\ZWEI.ZIP > EINS.COM"},
};

TEST_F(MembersOfArchives, EachFindIsNamedToItsMemberAndCountedOnceForItsFile) {
  const Result result = run({"C:\\ARCHIV", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  // kFinds stands in the order of the file names, so this list is sorted already and only the
  // lines of the report need sorting; a new row has to keep that order. SAUBER.ZIP has no row, and
  // a line for it would fail the comparison.
  std::vector<std::string> expected;
  for (const auto& [file, where] : kFinds)
    expected.push_back(where + ": KORAX.Test.EICAR.UNOFFICIAL - nicht ver\x84ndert\r");
  std::vector<std::string> lines = findLines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected) << report();
  // Eight archives, not nine finds: ZWEI.ZIP holds two infected members, but its line names only
  // EINS.COM and it counts once.
  EXPECT_TRUE(has(report(), "  Infizierte Dateien:       8\r\n")) << report();
  // The name inside STEUER.ZIP holds an escape sequence that would clear the terminal; its ESC has
  // to come out as a question mark.
  EXPECT_FALSE(has(result.output, "\033")) << "a member's control characters reach the terminal";
  EXPECT_TRUE(has(result.output, "C:\\ARCHIV\\ALT.ZIP > RECHNUNG.ZIP > RECHNUNG.EXE: KORAX.Test.EICAR"));
}

TEST_F(MembersOfArchives, ClamscanFindsTheSameOuterFiles) {
  // Uses the same test database, so that a difference can only come from the scanning and not from
  // the signatures.
  const std::string command = "clamscan --no-summary -d " SCAN_TEST_DATABASE " " + archives().string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> by_clamscan;
  char line[4096];
  // A find reads like "/.../ALT.ZIP: name FOUND". The text before the first ": " is the path, and
  // only its last part is kept, since the set below holds bare file names.
  while (std::fgets(line, sizeof line, pipe) != nullptr)
    if (const std::string text = line; text.ends_with(" FOUND\n"))
      by_clamscan.insert(fs::path(text.substr(0, text.find(": "))).filename().string());
  ::pclose(pipe);
  std::set<std::string> expected;
  for (const auto& [file, where] : kFinds) expected.insert(file);
  EXPECT_EQ(by_clamscan, expected);
}

TEST_F(MembersOfArchives, ActionsAreOnTheWholeOuterFile) {
  fs::create_directories(drive() / "QUARANT");
  const struct {
    std::string name;
    std::vector<std::string> words;
    std::string action;
  } cases[] = {
      {"/DEL", {"/DEL"}, "gel\x94scht (ganze Datei)"},
      {"/MOVE", {"/MOVE", "C:\\QUARANT"}, "bewegt nach C:\\QUARANT\\ALT.ZIP (ganze Datei)"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The case before has deleted or moved ALT.ZIP, so each case starts from a new set.
    buildArchives();
    // Read after the rebuild, not once before the loop: zipfile stores the time of packing, so a
    // newly built SAUBER.ZIP may differ from the last one in its bytes.
    const std::string clean = readFile(archives() / "SAUBER.ZIP");
    std::vector<std::string> words{"C:\\ARCHIV\\ALT.ZIP", "C:\\ARCHIV\\SAUBER.ZIP", "/NOMEM"};
    // The words of the case go between the targets and /REPORT; for /MOVE they include the target
    // directory, which has to follow its switch directly.
    words.insert(words.end(), test.words.begin(), test.words.end());
    words.insert(words.end(), {"/REPORT", "C:\\KORAXREP.DAT"});
    const Result result = run(words);
    EXPECT_EQ(result.status, 1) << result.errors;
    // The line still names the member that holds the find, while the action ends in "(ganze
    // Datei)", because the archive goes as a whole and its harmless readme.txt with it.
    EXPECT_TRUE(has(report(), "C:\\ARCHIV\\ALT.ZIP > RECHNUNG.ZIP > RECHNUNG.EXE: KORAX.Test.EICAR.UNOFFICIAL - " +
                                  test.action + "\r\n"))
        << report();
    EXPECT_FALSE(fs::exists(archives() / "ALT.ZIP"));
    EXPECT_EQ(readFile(archives() / "SAUBER.ZIP"), clean);
    EXPECT_TRUE(has(report(), "  Infizierte Dateien:       1\r\n")) << report();
  }
}

}  // namespace
}  // namespace korax::scanner
