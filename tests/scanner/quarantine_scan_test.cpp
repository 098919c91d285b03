// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan with /QUARANTINE, /QLIST, /RESTORE and /QDELETE, on files
// of a prefix and a quarantine in the test's own data home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/scanner/clamd_stand_in.h"
#include "tests/scanner/scan_program.h"
#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ClamdStandIn;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::StandInPlan;
using testing::StandInRequest;
using testing::TemporaryDirectory;
using testing::writeFile;

class QuarantineScan : public testing::ScanProgram {
 protected:
  fs::path quarantine() const { return dataHome() / "korax" / "quarantine"; }

  // The number the report gave the file's entry, or "" where it has none.
  std::string entryNumberOf(const std::string& dos_path) const {
    const std::string said = dos_path + ": KORAX.Test.EICAR.UNOFFICIAL - in Quarant\x84ne (Nr. ";
    const std::string text = report();
    const std::size_t at = text.find(said);
    if (at == std::string::npos) return "";
    const std::size_t start = at + said.size();
    return text.substr(start, text.find(')', start) - start);
  }

  // EICAR.COM with permissions and times of its own, quarantined: the
  // number of its entry.
  std::string quarantineEicar() {
    writeFile(tree() / "EICAR.COM", eicar());
    fs::permissions(tree() / "EICAR.COM", fs::perms(0751));
    const timespec times[2] = {{1'000'000'000, 0}, {1'100'000'000, 0}};
    ::utimensat(AT_FDCWD, (tree() / "EICAR.COM").c_str(), times, 0);
    const Result result = run({"C:\\TREE", "/NOMEM", "/QUARANTINE", "/REPORT", "C:\\KORAXREP.DAT"});
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    return entryNumberOf("C:\\TREE\\EICAR.COM");
  }

  TemporaryDirectory servers_;
};

TEST_F(QuarantineScan, QuarantinesListsRestoresAndDeletes) {
  writeFile(tree() / "NOTIZ.TXT", "nur Text\r\n");
  writeFile(tree() / "SUB" / "VIRUS.COM", eicar() + "\r\n");
  const std::string first = quarantineEicar();
  ASSERT_FALSE(first.empty()) << report();
  EXPECT_FALSE(fs::exists(tree() / "EICAR.COM"));
  EXPECT_EQ(readFile(tree() / "NOTIZ.TXT"), "nur Text\r\n");
  EXPECT_EQ(fs::status(quarantine()).permissions(), fs::perms::owner_all);
  const fs::path kept = quarantine() / first / "EICAR.COM";
  EXPECT_EQ(readFile(kept), eicar());
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(
      run({"C:\\TREE\\SUB", "/NOMEM", "/QUARANTINE", "/REPORT", "C:\\KORAXREP.DAT", "/JSON", "C:\\RUN.JSON"}).status,
      1);
  const std::string json = readFile(drive() / "RUN.JSON");
  EXPECT_TRUE(has(json, "\"action\":\"quarantine\"")) << json;
  const std::string second = entryNumberOf("C:\\TREE\\SUB\\VIRUS.COM");
  ASSERT_FALSE(second.empty()) << report();
  EXPECT_NE(second, first);

  Result listed = run({"/QLIST"});
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_TRUE(has(listed.output, "  KORAX.Test.EICAR.UNOFFICIAL  C:\\TREE\\EICAR.COM\n")) << listed.output;
  EXPECT_TRUE(has(listed.output, "  KORAX.Test.EICAR.UNOFFICIAL  C:\\TREE\\SUB\\VIRUS.COM\n")) << listed.output;

  const Result restored = run({"/RESTORE", first});
  EXPECT_EQ(restored.status, 0) << restored.output;
  EXPECT_TRUE(has(restored.output, "Eintrag " + first + " zurückgelegt: C:\\TREE\\EICAR.COM")) << restored.output;
  struct stat status {};
  ASSERT_EQ(::stat((tree() / "EICAR.COM").c_str(), &status), 0);
  EXPECT_EQ(readFile(tree() / "EICAR.COM"), eicar());
  EXPECT_EQ(status.st_mode & 07777, 0751u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'100'000'000);
  EXPECT_FALSE(fs::exists(quarantine() / first));

  const Result deleted = run({"/QDELETE", second});
  EXPECT_EQ(deleted.status, 0) << deleted.output;
  EXPECT_FALSE(fs::exists(quarantine() / second));
  EXPECT_FALSE(fs::exists(quarantine() / (second + ".json")));
  EXPECT_FALSE(fs::exists(tree() / "SUB" / "VIRUS.COM"));
  listed = run({"/QLIST"});
  EXPECT_TRUE(has(listed.output, "Die Quarantäne ist leer.")) << listed.output;
  const Result again = run({"/RESTORE", second});
  EXPECT_EQ(again.status, 2);
  EXPECT_TRUE(has(again.output, "Kein Eintrag " + second + " in der Quarantäne.")) << again.output;
}

// What is in the quarantine is not found again, run after run, by a walk
// that passes it; named as a target, it is scanned.
TEST_F(QuarantineScan, AWalkPassesTheQuarantineBy) {
  ASSERT_FALSE(quarantineEicar().empty()) << report();
  fs::create_directory_symlink(dataHome(), root_.path() / "prefix" / "dosdevices" / "d:");
  const Result passing = run({"D:\\", "/SUB", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(passing.status, 0) << report();
  const Result named = run({"D:\\KORAX\\QUARANTINE", "/SUB", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
  EXPECT_EQ(named.status, 1) << report();
}

TEST_F(QuarantineScan, RestoresNeitherOverAFileNorWhatChanged) {
  struct Case {
    std::string name;
    std::string existing;  // what lies under the file's name again, if anything
    bool changeKept;       // the file in the quarantine is changed
    std::string said;
  };
  const std::vector<Case> cases = {
      {"over a file of its name", "neue Datei", false, "an ihrem Platz steht wieder eine Datei"},
      {"changed in the quarantine", "", true, "die Datei in der Quarantäne ist verändert"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string number = quarantineEicar();
    ASSERT_FALSE(number.empty()) << report();
    if (!test.existing.empty()) writeFile(tree() / "EICAR.COM", test.existing);
    if (test.changeKept) writeFile(quarantine() / number / "EICAR.COM", eicar() + "!");

    const Result result = run({"/RESTORE", number});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(has(result.output, test.said)) << result.output;
    EXPECT_EQ(fs::exists(tree() / "EICAR.COM") ? readFile(tree() / "EICAR.COM") : "", test.existing);
    EXPECT_TRUE(fs::exists(quarantine() / number / "EICAR.COM")) << "the entry stays";
    ASSERT_EQ(run({"/QDELETE", number}).status, 0);
    fs::remove(tree() / "EICAR.COM");
  }
}

// A record is this user's own file, yet what it says is used only after
// checks: names are shown without their control characters, a record
// others may read is not used, and one that names another directory puts
// nothing there.
TEST_F(QuarantineScan, TrustsNoEditedRecord) {
  struct Case {
    std::string name;
    std::string from, to;  // what is edited in the record
    fs::perms mode;        // the record's mode then
    std::string listed;    // in /QLIST's output
    std::string refusal;   // in /RESTORE's output
  };
  const std::vector<Case> cases = {
      {"escape sequences in its names", "C:\\\\TREE", "C:\\\\\\u001b[2J\\u001b]0;", fs::perms(0600),
       "  KORAX.Test.EICAR.UNOFFICIAL  C:\\?[2J?]0;\\EICAR.COM\n", ""},
      {"readable by others", "", "", fs::perms(0644), "(Datensatz nicht lesbar oder nicht von diesem Benutzer allein)",
       "sein Datensatz ist nicht lesbar oder nicht von diesem Benutzer allein"},
      {"another directory named", "/TREE/EICAR.COM", "/ANDERS/EICAR.COM", fs::perms(0600), "C:\\TREE\\EICAR.COM",
       "das Verzeichnis, aus dem sie kam, gibt es nicht mehr"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string number = quarantineEicar();
    ASSERT_FALSE(number.empty()) << report();
    fs::create_directories(drive() / "ANDERS");
    const fs::path record = quarantine() / (number + ".json");
    std::string text = readFile(record);
    if (!test.from.empty()) {
      ASSERT_NE(text.find(test.from), std::string::npos) << text;
      text.replace(text.find(test.from), test.from.size(), test.to);
    }
    writeFile(record, text);
    fs::permissions(record, test.mode);

    const Result listed = run({"/QLIST"});
    EXPECT_TRUE(has(listed.output, test.listed)) << listed.output;
    EXPECT_FALSE(has(listed.output, "\x1b")) << listed.output;
    if (!test.refusal.empty()) {
      const Result refused = run({"/RESTORE", number});
      EXPECT_EQ(refused.status, 2);
      EXPECT_TRUE(has(refused.output, test.refusal)) << refused.output;
      EXPECT_FALSE(fs::exists(tree() / "EICAR.COM"));
      EXPECT_FALSE(fs::exists(drive() / "ANDERS" / "EICAR.COM"));
    }
    ASSERT_EQ(run({"/QDELETE", number}).status, 0);
  }
}

// The stand-in changes the file while it judges it: what was judged is not
// the file there now, and it stays where it is.
TEST_F(QuarantineScan, AFileChangedAfterTheScanIsNotQuarantined) {
  const fs::path file = tree() / "VIRUS.COM";
  writeFile(file, eicar());
  StandInPlan plan;
  plan.answer = [file](const StandInRequest& request) {
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return testing::honestAnswer(request);
  };
  const ClamdStandIn server(servers_.path() / "stand-in.sock", plan);
  ASSERT_TRUE(server.ready());
  const fs::path scan = installWithSettings("server=" + server.address() + "\r\n");
  const Result result =
      finish(start({"C:\\TREE", "/NOMEM", "/NOCACHE", "/QUARANTINE", "/REPORT", "C:\\KORAXREP.DAT"}, true, scan));
  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  EXPECT_TRUE(has(report(),
                  "C:\\TREE\\VIRUS.COM: KORAX.Test.EICAR.UNOFFICIAL - w\x84hrend der Pr\x81"
                  "fung ver\x84ndert, "
                  "nicht ver\x84ndert\r\n"))
      << report();
  EXPECT_EQ(readFile(file), eicar());
  EXPECT_TRUE(!fs::exists(quarantine()) || fs::is_empty(quarantine()));
}

}  // namespace
}  // namespace korax::scanner
