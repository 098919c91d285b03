// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan with /JSON and with exclusion patterns, on trees of the
// tests' own.
#include <json-c/json.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scanner/scan_program.h"
#include "tests/without_file_rights.h"

namespace korax::scanner::testing {
namespace {

using Json = std::shared_ptr<json_object>;

// Tells a missing key from a null value. Anything else comes back as text: json-c writes out
// values that are not strings, so a number gives "1" and an array its JSON form, such as [
// "eicar.com" ] with the blanks json-c puts in.
std::string field(const Json& object, const char* key) {
  json_object* value = nullptr;
  if (!json_object_object_get_ex(object.get(), key, &value)) return "<none>";
  if (value == nullptr) return "<null>";
  return json_object_get_string(value);
}

// Every line of a JSON report, each parsed on its own.
std::vector<Json> jsonLines(const std::string& text) {
  std::vector<Json> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    // A tokener of its own shows where parsing stopped; a bare parse of the line would also accept
    // an object with something else after it.
    json_tokener* tokener = json_tokener_new();
    json_object* object = json_tokener_parse_ex(tokener, line.c_str(), static_cast<int>(line.size()));
    // Both halves are needed: the object must be complete, and it must reach to the line's last
    // byte, so that two objects run together on a line do not pass.
    const bool whole = json_tokener_get_error(tokener) == json_tokener_success &&
                       json_tokener_get_parse_end(tokener) == line.size();
    json_tokener_free(tokener);
    EXPECT_TRUE(object != nullptr && whole) << "not one JSON object: " << line;
    // The pointer takes over the one reference the parser gave, and json_object_put releases it
    // with the last copy; the test below keeps copies in a map as well.
    lines.emplace_back(object, json_object_put);
  }
  return lines;
}

TEST_F(ScanProgram, JsonReportHasEveryFileWithItsVerdict) {
  // The files cover the four verdicts the report must tell apart here: infected, clean, excluded
  // and unreadable. The find in the archive also tests "members", and two of the names test what
  // JSON must replace or escape.
  writeFile(tree() / "PAKET.ZIP", storedZip("innen/eicar.com", eicar()));
  writeFile(tree() / "SAUBER.COM", "MZ harmlos");
  writeFile(tree() / "NOTIZ.TXT", "nur Text");
  writeFile(tree() / "b\xE4r.com", eicar());  // Latin-1: no UTF-8
  writeFile(tree() / "zwei\nzeilen.com", "MZ");
  writeFile(tree() / "GEHEIM.COM", "MZ");
  fs::permissions(tree() / "GEHEIM.COM", fs::perms::none);
  // The pattern file lies outside C:\TREE, so it is not scanned itself and adds no line to the
  // report.
  writeFile(drive() / "AUS.TXT", "*.TXT\r\n");
  const std::string host_json = (root_.path() / "lauf.json").string();
  struct Case {
    const char* what;
    // What follows /JSON may be a DOS path or a path of the host; "file" is where the report must
    // then lie.
    std::string switchArgument;
    fs::path file;
  } cases[] = {
      {"a DOS path", "C:\\LAUF.JSN", drive() / "LAUF.JSN"},
      {"a host path", host_json, root_.path() / "lauf.json"},
  };
  // Root reads a file of mode 000 all the same, so the verdict "unreadable" for GEHEIM.COM depends
  // on running the scans inside this call.
  withoutFileRights([&] {
    for (const Case& test : cases) {
      SCOPED_TRACE(test.what);
      // Status 1 stands for the finds, although one file could not be read.
      const Result result = run({"C:\\TREE", "/NOMEM", "/EXCLUDE", "C:\\AUS.TXT", "/JSON", test.switchArgument});
      EXPECT_EQ(result.status, 1) << result.errors;
      const std::vector<Json> lines = jsonLines(readFile(test.file));
      // The head and the summary are taken from the two ends below, so fewer than two lines must
      // stop the test here.
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(field(lines.front(), "type"), "run");
      EXPECT_EQ(field(lines.front(), "targets"), "[ \"C:\\\\TREE\" ]");
      EXPECT_EQ(field(lines.back(), "type"), "summary");
      EXPECT_EQ(field(lines.back(), "exitStatus"), "1");
      std::map<std::string, Json> by_dos_path;
      // Leaves out the first and the last line: with six files there are eight lines, and the
      // index runs from 1 to 6.
      for (std::size_t index = 1; index + 1 < lines.size(); ++index) {
        EXPECT_EQ(field(lines[index], "type"), "file");
        by_dos_path[field(lines[index], "dosPath")] = lines[index];
      }
      struct Expected {
        std::string dosPath;
        std::string path;
        std::string verdict;
        // Three states: the archive names its member without the directory innen/, a find in the
        // file itself has an empty array, and a file without a find has no such field.
        std::string members;
      } expected[] = {
          {"C:\\TREE\\PAKET.ZIP", (tree() / "PAKET.ZIP").string(), "infected", "[ \"eicar.com\" ]"},
          {"C:\\TREE\\SAUBER.COM", (tree() / "SAUBER.COM").string(), "clean", "<none>"},
          {"C:\\TREE\\NOTIZ.TXT", (tree() / "NOTIZ.TXT").string(), "excluded", "<none>"},
          {"C:\\TREE\\b?r.com", (tree() / "b\xEF\xBF\xBDr.com").string(), "infected", "[ ]"},
          {"C:\\TREE\\zwei\nzeilen.com", (tree() / "zwei\nzeilen.com").string(), "clean", "<none>"},
          {"C:\\TREE\\GEHEIM.COM", (tree() / "GEHEIM.COM").string(), "unreadable", "<none>"},
      };
      for (const Expected& file : expected) {
        SCOPED_TRACE(file.dosPath);
        // Has to come before the subscript below, which would add an empty entry for a missing
        // path and so change the number compared after the loop.
        ASSERT_TRUE(by_dos_path.contains(file.dosPath)) << readFile(test.file);
        const Json& line = by_dos_path[file.dosPath];
        EXPECT_EQ(field(line, "path"), file.path);
        EXPECT_EQ(field(line, "verdict"), file.verdict);
        EXPECT_EQ(field(line, "members"), file.members);
      }
      // Catches a file in the report that has no row in the table.
      EXPECT_EQ(by_dos_path.size(), std::size(expected));
      // The key is the DOS form of the name, where the byte E4 shows as a question mark; "path"
      // has U+FFFD there and "pathBytes" has %E4.
      const Json& latin1 = by_dos_path["C:\\TREE\\b?r.com"];
      EXPECT_EQ(field(latin1, "pathBytes"), (tree() / "b%E4r.com").string());
      EXPECT_EQ(field(latin1, "signature"), "KORAX.Test.EICAR.UNOFFICIAL");
      EXPECT_EQ(field(latin1, "action"), "none");
      EXPECT_EQ(field(by_dos_path["C:\\TREE\\GEHEIM.COM"], "reason"), "Zugriff verweigert");
    }
  });
}

TEST_F(ScanProgram, ExclusionPatternsLeaveOutWholeComponents) {
  buildTree();
  struct Case {
    const char* what;
    // The whole pattern file, one pattern to a line. The rows end their lines with CR LF or with
    // LF alone, and both have to work.
    std::string lines;
    // 1 as long as a find remains, 0 once the patterns cover them all. Patterns apply to files,
    // not to archive members: *.COM leaves out EICAR.COM on the disk, yet eicar.com inside
    // PAKET.ZIP is still found.
    int status;
    std::vector<std::string> present;
    // These are matched by letter case: "EICAR.COM: KORAX" must be absent in the *.COM row,
    // although the same report holds "eicar.com: KORAX" for the member. A bare "ausgelassen" here
    // means that nothing at all was left out.
    std::vector<std::string> absent;
  } cases[] = {
      {"a plain path, by identity", "\\TREE\\SUB\r\n", 1, {"C:\\TREE\\SUB: ausgelassen\r\n"}, {"VIRUS.COM", "SAUBER.EXE"}},
      {"** across directories", "C:\\TREE\\**\\TIEF\r\n", 1,
       {"C:\\TREE\\SUB\\TIEF: ausgelassen\r\n", "C:\\TREE\\SUB\\SAUBER.EXE: ok\r\n"}, {"VIRUS.COM"}},
      {"a rooted pattern matches from the root only", "\\TIEF\\*\r\n", 1, {"C:\\TREE\\SUB\\TIEF\\VIRUS.COM: KORAX"},
       {"ausgelassen"}},
      {"a pattern without drive, at any depth", "*.COM\n", 1,
       {"C:\\TREE\\EICAR.COM: ausgelassen\r\n", "C:\\TREE\\SUB\\TIEF\\VIRUS.COM: ausgelassen\r\n",
        "C:\\TREE\\PAKET.ZIP > eicar.com: KORAX"},
       {"EICAR.COM: ok", "EICAR.COM: KORAX", "TOOL.COM: ok"}},
      {"? and * within a name, in any letter case", "c:\\tree\\sub\\t?ef\\v*.com\r\n", 1,
       {"C:\\TREE\\SUB\\TIEF\\VIRUS.COM: ausgelassen\r\n"}, {"VIRUS.COM: KORAX"}},
      {"a part of a name is no match", "\\TRE\r\nC:\\TREE\\SU?\\TIE\r\n", 1, {"VIRUS.COM: KORAX"}, {"ausgelassen"}},
      {"every find left out", "*\\EICAR.COM\r\n**\\*.ZIP\r\nMIT LEE?\r\n**\\TIEF\\*\r\n*.TXT\r\n", 0,
       {"C:\\TREE\\MIT LEER: ausgelassen\r\n", "C:\\TREE\\PAKET.ZIP: ausgelassen\r\n", "Keine Viren gefunden."},
       {"KORAX.Test"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Only the pattern file changes from row to row; no switch below acts on the files found, so
    // one tree serves them all.
    writeFile(drive() / "AUS.TXT", test.lines);
    const Result result =
        run({"C:\\TREE", "/SUB", "/NOMEM", "/RPTALL", "/EXCLUDE", "C:\\AUS.TXT", "/REPORT", "C:\\KORAXREP.DAT"});
    EXPECT_EQ(result.status, test.status) << report();
    for (const std::string& part : test.present) EXPECT_TRUE(has(report(), part)) << part << "\n" << report();
    for (const std::string& part : test.absent) EXPECT_FALSE(has(report(), part)) << part << "\n" << report();
  }
}

}  // namespace
}  // namespace korax::scanner::testing
