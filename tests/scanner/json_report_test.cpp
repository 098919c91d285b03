// SPDX-License-Identifier: GPL-2.0-or-later
// The JSON report's lines: each one object that json-c reads back, with
// valid UTF-8 whatever bytes a name holds.
#include "scanner/report/json_report.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

namespace korax::scanner {
namespace {

using Json = std::unique_ptr<json_object, decltype(&json_object_put)>;

// Checks the framing of a line and hands back its object, or null where json-c cannot parse it,
// which callers assert before they use it. The result owns the object; the pointers that text and
// list look up in it are borrowed and live no longer.
Json parsed(const std::string& line) {
  EXPECT_TRUE(line.ends_with('\n')) << line;
  // The first newline has to be the last character, so one inside a file name must have been
  // escaped by the writer.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one object a line: " << line;
  return Json(json_tokener_parse(line.c_str()), json_object_put);
}

std::string text(json_object* object, const char* key) {
  json_object* value = nullptr;
  if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, json_type_string)) return "<none>";
  return json_object_get_string(value);
}

std::vector<std::string> list(json_object* object, const char* key) {
  json_object* value = nullptr;
  std::vector<std::string> items;
  if (!json_object_object_get_ex(object, key, &value)) return {"<none>"};
  for (std::size_t index = 0; index < json_object_array_length(value); ++index)
    items.emplace_back(json_object_get_string(json_object_array_get_idx(value, index)));
  return items;
}

TEST(ValidUtf8, EachByteOfNoWellFormedCharacterBecomesOneReplacement) {
  // U+FFFD in UTF-8. The rows count one for each byte, not one for each broken sequence: the two
  // bytes E2 82 at the end of a name give two, the three of a surrogate give three.
  const std::string replacement = "\xEF\xBF\xBD";
  // Literals such as "\xC3\xBC" "ber.com" are split because a hex escape takes in every hex digit
  // that follows, here the b and the e.
  struct Case {
    const char* what;
    std::string bytes;
    std::string valid;
  } cases[] = {
      {"ASCII", "RECHNUNG.EXE", "RECHNUNG.EXE"},
      {"German letters", "\xC3\xBC" "ber.com", "\xC3\xBC" "ber.com"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"Latin-1 bytes", "b\xE4r.exe", "b" + replacement + "r.exe"},
      {"a cut character at the end", "x\xE2\x82", "x" + replacement + replacement},
      {"an overlong slash", "\xC0\xAF", replacement + replacement},
      {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
      {"past U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
      {"a lone continuation byte", "\x80" "a", replacement + "a"},
  };
  for (const Case& test : cases) EXPECT_EQ(validUtf8(test.bytes), test.valid) << test.what;
}

TEST(JsonFileLine, EveryVerdictReadsBackWithItsFields) {
  FileFacts find("/home/anna/PAKET.ZIP", "C:\\PAKET.ZIP", FileVerdict::Infected);
  find.signature = "KORAX.Test.EICAR.UNOFFICIAL";
  // The chain comes in as one string and goes out as an array, parted at " > ": this one reads
  // back as INNEN.ZIP and EICAR.COM.
  find.members = "INNEN.ZIP > EICAR.COM";
  find.action = "move";
  find.actionResult = "verschoben nach C:\\QUAR\\PAKET.ZIP";
  // The host path is UTF-8 already and stays as it is, while the DOS path holds byte 81 of code
  // page 437, which has to come out as C3 BC.
  FileFacts umlaut("/home/anna/\xC3\xBC" "ber.com", "C:\\\x81" "BER.COM");  // ü on both sides
  // Byte E4 alone is no UTF-8, so "path" shows U+FFFD in its place and "pathBytes" carries the
  // name without loss as b%E4r.exe.
  FileFacts latin1("/home/anna/b\xE4r.exe", "C:\\B?R.EXE");
  FileFacts newline("/home/anna/zwei\nzeilen.com", "C:\\ZWEI\nZEILEN.COM", FileVerdict::Unreadable,
                    "Zugriff verweigert");
  FileFacts quote("/home/anna/\"x\\y\".com", "C:\\X.COM", FileVerdict::PassedOver, "kein Programm");
  // With an empty host path, "path" is still written, as JSON null; only the DOS path tells where
  // the walk failed.
  FileFacts walk_error({}, "C:\\GESPERRT", FileVerdict::Unreadable, "Zugriff verweigert");
  struct Case {
    const char* what;
    FileFacts facts;
    std::string path;  // "<null>" for none
    std::string pathBytes;
    std::string dosPath;
    std::string verdict;
    std::vector<std::string> members;  // {"<none>"} where the line has none
  } cases[] = {
      {"a find in an archive", find, "/home/anna/PAKET.ZIP", "<none>", "C:\\PAKET.ZIP", "infected",
       {"INNEN.ZIP", "EICAR.COM"}},
      {"a name in UTF-8", umlaut, "/home/anna/\xC3\xBC" "ber.com", "<none>", "C:\\\xC3\xBC" "BER.COM", "clean",
       {"<none>"}},
      {"a name that is no UTF-8", latin1, "/home/anna/b\xEF\xBF\xBDr.exe", "/home/anna/b%E4r.exe", "C:\\B?R.EXE",
       "clean", {"<none>"}},
      {"a newline in the name", newline, "/home/anna/zwei\nzeilen.com", "<none>", "C:\\ZWEI\nZEILEN.COM",
       "unreadable", {"<none>"}},
      {"quotes and backslashes", quote, "/home/anna/\"x\\y\".com", "<none>", "C:\\X.COM", "passed-over", {"<none>"}},
      {"what the walk could not read", walk_error, "<null>", "<none>", "C:\\GESPERRT", "unreadable", {"<none>"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const std::string line = jsonFileLine(test.facts);
    const Json object = parsed(line);
    ASSERT_NE(object, nullptr) << line;
    EXPECT_EQ(text(object.get(), "type"), "file");
    // json-c represents JSON null by a null pointer, so the lookup succeeds and leaves path null.
    // The assertion thus demands the key itself, and the comparison below then tells null from a
    // string.
    json_object* path = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(object.get(), "path", &path));
    EXPECT_EQ(path == nullptr ? "<null>" : std::string(json_object_get_string(path)), test.path);
    EXPECT_EQ(text(object.get(), "pathBytes"), test.pathBytes);
    EXPECT_EQ(text(object.get(), "dosPath"), test.dosPath);
    EXPECT_EQ(text(object.get(), "verdict"), test.verdict);
    // An empty reason leaves the field out instead of writing an empty string.
    EXPECT_EQ(text(object.get(), "reason"), test.facts.reason.empty() ? "<none>" : test.facts.reason);
    EXPECT_EQ(list(object.get(), "members"), test.members);
  }
  // The table compares the fields common to the verdicts; the three that only this find sets are
  // read from a second line.
  const Json object = parsed(jsonFileLine(find));
  EXPECT_EQ(text(object.get(), "signature"), "KORAX.Test.EICAR.UNOFFICIAL");
  EXPECT_EQ(text(object.get(), "action"), "move");
  EXPECT_EQ(text(object.get(), "actionResult"), "verschoben nach C:\\QUAR\\PAKET.ZIP");
}

TEST(JsonHeadAndSummary, TheRunAndItsEnd) {
  RunHead head;
  head.commandLine = "scan C:\\ /SUB /JSON C:\\R.JSON";
  head.switches = {"/SUB", "/JSON C:\\R.JSON"};
  // Both letters must arrive as UTF-8: byte 94 as C3 B6 and E1 as C3 9F.
  head.targets = {"C:\\", "D:\\GR\x94\xE1" "E"};  // ö and ß in code page 437
  head.engine = "libclamav";
  head.engineVersion = "1.4.6";
  head.database = "/var/lib/clamav";
  head.databaseBuilt = 1'000'000;
  // The second argument is the time of the run. It lies 259,205 seconds after the database was
  // built, which is three whole days, and the five seconds left over are dropped.
  const Json run = parsed(jsonHeadLine(head, 1'000'000 + 3 * 86400 + 5));
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(text(run.get(), "type"), "run");
  EXPECT_EQ(list(run.get(), "switches"), (std::vector<std::string>{"/SUB", "/JSON C:\\R.JSON"}));
  EXPECT_EQ(list(run.get(), "targets"), (std::vector<std::string>{"C:\\", "D:\\GR\xC3\xB6\xC3\x9F" "E"}));
  // The age sits in an object nested under "database", hence two lookups.
  json_object* database = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(run.get(), "database", &database));
  json_object* age = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(database, "ageDays", &age));
  EXPECT_EQ(json_object_get_int(age), 3);

  RunSummary summary;
  summary.files = 7;
  summary.infected = 2;
  // The exit status is passed in beside the counts, not worked out from them, and comes back as
  // the number 1.
  const Json end = parsed(jsonSummaryLine(summary, 1));
  ASSERT_NE(end, nullptr);
  json_object* status = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(end.get(), "exitStatus", &status));
  EXPECT_EQ(json_object_get_int(status), 1);
  json_object* infected = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(end.get(), "infected", &infected));
  EXPECT_EQ(json_object_get_int(infected), 2);
}

}  // namespace
}  // namespace korax::scanner
