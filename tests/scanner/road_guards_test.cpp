// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan on the roads past the plain one, where a verdict or an
// action could go astray unseen: the engine's worker processes, the
// running programs, a file that changes while a server judges it, the
// servers' own ways of failing, and the verdict cache on a file system
// whose change times it cannot trust.  Each road must give what the plain
// road gives.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/dos/descriptor.h"
#include "scanner/servers/scan_servers.h"
#include "scanner/walk/walk.h"
#include "tests/scanner/clamd_stand_in.h"
#include "tests/scanner/scan_program.h"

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
using testing::storedZip;
using testing::TemporaryDirectory;
using testing::writeFile;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class RoadGuards : public testing::ScanProgram {
 protected:
  // Scan's settings beside it: the stand-in as its one server.
  fs::path onStandIn(const ClamdStandIn& server, int timeout = 30) {
    return installWithSettings("server=" + server.address() + "\r\ntimeout=" + std::to_string(timeout) + "\r\n");
  }

  // What the child that changes a file behind its times came to, where it
  // came to no scan.
  enum Setup { kNoMountNamespace = 100, kTimesMoved, kFirstScanNotClean };

  // In a child of its own, with a mount namespace of its own: a file on a
  // file system the cache does not know to keep real change times (ramfs),
  // at `place`, is scanned clean with `words`; then the test pattern is
  // written into it through a shared map, which sets no new times once the
  // map's page is written to (ramfs never writes its pages back), and it
  // is scanned again.  The status of the second scan, or a Setup.
  int changeBehindUnchangedTimes(const fs::path& place, const std::vector<std::string>& words) {
    if (!ownMountNamespace() || ::mount("none", place.c_str(), "ramfs", 0, nullptr) != 0) return kNoMountNamespace;
    const fs::path file = place / "VIRUS.COM";
    const std::size_t size = 4096;
    writeFile(file, "MZ" + std::string(size - 2, 'x'));
    const Descriptor open_file(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    void* const mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, open_file.get(), 0);
    if (mapped == MAP_FAILED) return kNoMountNamespace;
    char* const bytes = static_cast<char*>(mapped);
    bytes[2] = 'y';  // the first write through the map sets the times
    struct stat before {};
    ::fstat(open_file.get(), &before);
    // A state that changed within the second or two before a run is not kept.
    while (std::time(nullptr) < before.st_ctim.tv_sec + 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (run(words).status != 0) return kFirstScanNotClean;
    const std::string pattern = testing::testVirusPattern();
    std::memcpy(bytes + 100, pattern.data(), pattern.size());
    struct stat after {};
    ::fstat(open_file.get(), &after);
    if (identityOf(after) != identityOf(before)) return kTimesMoved;
    return run(words).status;
  }

  TemporaryDirectory servers_;

 private:
  // As root a mount namespace alone; else inside a user namespace of its
  // own, as root there.
  static bool ownMountNamespace() {
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (user == 0) {
      if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      writeFile("/proc/self/setgroups", "deny");
      writeFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1");
      writeFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1");
    }
    // What is mounted here stays here.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
};

// Enough programs in a directory for the run to judge them in the
// engine's worker processes: there /NOCOMP must leave an archive packed
// as the scanning thread's own engine does.
TEST_F(RoadGuards, TheEngineWorkersLeaveArchivesPackedWithNoComp) {
  for (int index = 0; index < 100; ++index)
    writeFile(tree() / ("P" + std::to_string(index) + ".COM"), "MZ Programm " + std::to_string(index));
  writeFile(tree() / "EICAR.COM", eicar());
  writeFile(tree() / "PAKET.ZIP", storedZip("eicar.com", eicar()));
  struct Case {
    std::string name;
    std::vector<std::string> switches;
    bool archiveFound;
  };
  for (const Case& test : {Case{"unpacked", {}, true}, Case{"/NOCOMP", {"/NOCOMP"}, false}}) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> words{"C:\\TREE", "/NOMEM", "/NOCACHE", "/RPTALL", "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), test.switches.begin(), test.switches.end());
    const Result result = run(words);
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    const std::string text = report();
    EXPECT_TRUE(has(text, "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR")) << text;
    EXPECT_EQ(has(text, "C:\\TREE\\PAKET.ZIP > eicar.com: KORAX.Test.EICAR"), test.archiveFound) << text;
    EXPECT_EQ(has(text, "C:\\TREE\\PAKET.ZIP: ok\r\n"), !test.archiveFound) << text;
  }
}

// A running program is checked through its process, not at its name: the
// file at the name may be another by now, so /DEL and /MOVE leave it be
// and say why.
TEST_F(RoadGuards, AnInfectedRunningProgramIsNeitherDeletedNorMoved) {
  // A copy of sleep with a pattern after its end, which the loader never
  // reads.  Only this test's database knows the pattern: the scans of other
  // tests that run meanwhile check this program too, and must find it clean.
  // In two halves, so that this test's own program holds it whole nowhere.
  const std::string pattern = std::string("KORAX-LAUFENDES-PROGRAMM: ") + "nur in diesem Test ein Fund";
  std::string signature;
  for (const unsigned char byte : pattern) {
    constexpr char kDigits[] = "0123456789abcdef";
    signature += kDigits[byte >> 4];
    signature += kDigits[byte & 15];
  }
  const fs::path database = root_.path() / "laufend";
  writeFile(database / "laufend.ndb", "KORAX.Test.Laufend:0:*:" + signature + "\n");
  const fs::path program = drive() / "PROG" / "SCHLAF.COM";
  writeFile(program, readFile("/bin/sleep") + pattern);
  fs::permissions(program, fs::perms::owner_all);
  const std::string contents = readFile(program);
  writeFile(tree() / "NOTIZ.COM", "MZ harmlos");
  fs::create_directories(drive() / "QUARANT");
  struct Case {
    std::string name;
    std::vector<std::string> action;
  };
  for (const Case& test : {Case{"/DEL", {"/DEL"}}, Case{"/MOVE", {"/MOVE", "C:\\QUARANT"}}}) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments{program.string(), "600"};
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t sleeper = 0;
    ASSERT_EQ(::posix_spawn(&sleeper, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    std::vector<std::string> words{"C:\\TREE", "/DATABASE", database.string(), "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), test.action.begin(), test.action.end());
    const Result result = run(words);
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    const std::string text = report();
    EXPECT_TRUE(has(text, "Im Speicher: C:\\PROG\\SCHLAF.COM (Prozess " + std::to_string(sleeper) +
                              "): KORAX.Test.Laufend.UNOFFICIAL - laufendes Programm, nicht ver\x84ndert\r\n"))
        << text;
    EXPECT_EQ(readFile(program), contents);
    EXPECT_TRUE(fs::is_empty(drive() / "QUARANT"));
  }
}

// The stand-in changes the file while it judges it, then finds the test
// virus in what it was sent: a find in what was read is still a find, and
// the file counts as changed while read, but it is not the file that was
// judged, so no action touches it.
TEST_F(RoadGuards, AFindInAFileChangedWhileReadIsReportedAndCounted) {
  const fs::path file = tree() / "VIRUS.COM";
  fs::create_directories(drive() / "QUARANT");
  StandInPlan plan;
  plan.answer = [file](const StandInRequest& request) {
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    return testing::honestAnswer(request);
  };
  const ClamdStandIn server(servers_.path() / "stand-in.sock", plan);
  ASSERT_TRUE(server.ready());
  const fs::path scan = onStandIn(server);
  struct Case {
    std::string name;
    std::vector<std::string> action;
  };
  for (const Case& test : {Case{"no action", {}}, Case{"/DEL", {"/DEL"}}, Case{"/MOVE", {"/MOVE", "C:\\QUARANT"}}}) {
    SCOPED_TRACE(test.name);
    writeFile(file, eicar());
    std::vector<std::string> words{"C:\\TREE", "/NOMEM", "/NOCACHE", "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), test.action.begin(), test.action.end());
    const Result result = finish(start(words, true, scan));
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    const std::string text = report();
    EXPECT_TRUE(has(text, "C:\\TREE\\VIRUS.COM: KORAX.Test.EICAR.UNOFFICIAL - w\x84hrend der Pr\x81""fung ver\x84ndert, "
                          "nicht ver\x84ndert\r\n"))
        << text;
    EXPECT_TRUE(has(text, "  Infizierte Dateien:       1\r\n")) << text;
    EXPECT_TRUE(has(text, "  Beim Lesen ver\x84ndert:     1\r\n")) << text;
    EXPECT_EQ(readFile(file), eicar());
    EXPECT_TRUE(fs::is_empty(drive() / "QUARANT"));
  }
}

// A server that stops answering is noticed by each of its connections in
// turn; the report and the screen say once that it dropped out.
TEST_F(RoadGuards, AServerThatDropsOutIsReportedOnce) {
  for (std::size_t index = 0; index < 3 * ServerPool::kConnectionsPerServer; ++index)
    writeFile(tree() / ("P" + std::to_string(index) + ".COM"), "MZ Programm " + std::to_string(index));
  StandInPlan plan;
  plan.hangAfter = 0;
  const ClamdStandIn server(servers_.path() / "stand-in.sock", plan);
  ASSERT_TRUE(server.ready());
  const Result result =
      finish(start({"C:\\TREE", "/NOMEM", "/NOCACHE", "/REPORT", "C:\\KORAXREP.DAT"}, true, onStandIn(server, 1)));
  EXPECT_EQ(result.status, 2) << result.output << result.errors;
  const std::string said = "Server " + server.address() + " f\x84llt aus (Zeit abgelaufen)";
  EXPECT_EQ(occurrences(report(), said), 1u) << report();
  EXPECT_EQ(occurrences(result.output, "Server " + server.address() + " f\xc3\xa4llt aus"), 1u) << result.output;
}

// A server's answer to VERSION is its own: the report's head gives it one
// line of a DOS screen's width, however long it is.
TEST_F(RoadGuards, AServersVersionIsOneLineOfTheHead) {
  writeFile(tree() / "TOOL.COM", "MZ Programm");
  StandInPlan plan;
  plan.version = "ClamAV 1.4.6/27500/" + std::string(1900, 'x');
  const ClamdStandIn server(servers_.path() / "stand-in.sock", plan);
  ASSERT_TRUE(server.ready());
  const Result result =
      finish(start({"C:\\TREE", "/NOMEM", "/NOCACHE", "/REPORT", "C:\\KORAXREP.DAT"}, true, onStandIn(server)));
  EXPECT_EQ(result.status, 0) << result.output << result.errors;
  const std::string head = "  Server " + server.address() + ": ClamAV 1.4.6/27500/";
  const std::size_t at = report().find(head);
  ASSERT_NE(at, std::string::npos) << report();
  const std::string line = report().substr(at, report().find("\r\n", at) - at);
  EXPECT_EQ(line.size(), 80u) << line;
  EXPECT_TRUE(line.ends_with("...")) << line;
}

// A server handed an open file may answer an error about that file
// ("fd[N]: ... ERROR"): the file is not judged, and says so.  Only an error
// about the request itself means the server takes no open files, and the
// file goes again as a stream.
TEST_F(RoadGuards, AServersErrorOnAnOpenFileIsThatFilesError) {
  const std::string failing = "MZ auf diese Datei antwortet der Server mit einem Fehler";
  struct Case {
    std::string name;
    std::string (*error)(const StandInRequest&);
    int status;
    std::string line;  // for the failing file
    bool streamed;
  };
  const std::vector<Case> cases = {
      {"an error about the file",
       [](const StandInRequest& request) {
         const std::string subject = request.verdict.substr(0, request.verdict.find(": ") + 2);
         return std::to_string(request.number) + ": " + subject + "Can't open file or directory ERROR";
       },
       2, "nicht gepr\x81""ft (Server: Can't open file or directory)", false},
      {"an error about the request",
       [](const StandInRequest& request) {
         return std::to_string(request.number) + ": No file descriptor received. ERROR";
       },
       0, "ok", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(tree());
    for (int index = 0; index < 5; ++index)
      writeFile(tree() / ("P" + std::to_string(index) + ".COM"), "MZ Programm " + std::to_string(index));
    writeFile(tree() / "FEHLER.COM", failing);
    StandInPlan plan;
    plan.takesFiles = true;
    plan.answer = [&failing, &test](const StandInRequest& request) {
      if (request.size != failing.size() || !request.verdict.starts_with("fd[")) return testing::honestAnswer(request);
      return test.error(request) + std::string(1, '\0');
    };
    const ClamdStandIn server(servers_.path() / "stand-in.sock", plan);
    ASSERT_TRUE(server.ready());
    const Result result = finish(start(
        {"C:\\TREE", "/NOMEM", "/NOCACHE", "/RPTALL", "/RPTERR", "/REPORT", "C:\\KORAXREP.DAT"}, true, onStandIn(server)));
    EXPECT_EQ(result.status, test.status) << result.output << result.errors;
    const std::string text = report();
    EXPECT_TRUE(has(text, "C:\\TREE\\FEHLER.COM: " + test.line + "\r\n")) << text;
    for (int index = 0; index < 5; ++index)
      EXPECT_TRUE(has(text, "C:\\TREE\\P" + std::to_string(index) + ".COM: ok\r\n")) << text;
    EXPECT_FALSE(has(text, "f\x84llt aus")) << text;
    EXPECT_EQ(server.streams() > 0, test.streamed);
    fs::remove_all(drive() / "SCANNER");
  }
}

// On a file system whose change times the cache does not trust, a file is
// never taken clean for its state alone, not even with /FAST: its contents
// may have changed behind the same times, and the digest of what it holds
// now decides.
TEST_F(RoadGuards, AChangeBehindUnchangedTimesIsFoundWhereChangeTimesAreNotTrusted) {
  struct Case {
    std::string name;
    std::vector<std::string> switches;
  };
  for (const Case& test : {Case{"by the contents' digest", {}}, Case{"/FAST", {"/FAST"}}}) {
    SCOPED_TRACE(test.name);
    fs::remove_all(cacheHome());
    fs::remove(drive() / "KORAXREP.DAT");
    const fs::path place = drive() / "RAM";
    fs::create_directories(place);
    std::vector<std::string> words{"C:\\RAM", "/NOMEM", "/RPTALL", "/REPORT", "C:\\KORAXREP.DAT"};
    words.insert(words.end(), test.switches.begin(), test.switches.end());
    const pid_t child = ::fork();
    if (child == 0) ::_exit(changeBehindUnchangedTimes(place, words));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    if (outcome == kNoMountNamespace) GTEST_SKIP() << "no mount namespace with a ramfs of the test's own here";
    if (outcome == kTimesMoved) GTEST_SKIP() << "a write through a map set new times here: nothing to show";
    const std::string text = report();
    ASSERT_NE(outcome, kFirstScanNotClean) << text;
    EXPECT_EQ(outcome, 1) << readFile(root_.path() / "stdout") << readFile(root_.path() / "stderr");
    EXPECT_TRUE(has(text, "C:\\RAM\\VIRUS.COM: KORAX.Test.Muster.UNOFFICIAL - nicht ver\x84ndert\r\n")) << text;
  }
}

}  // namespace
}  // namespace korax::scanner
