// The real scan on clamd servers of the test's own: the same report as the
// local engine's, SCAN.INI and /SERVER, a server's size limit, servers that
// are not there, and servers that go away in the middle of a run.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "scanner/report.h"
#include "scanner/scan_servers.h"
#include "tests/scanner/clamd_server.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ClamdServer;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::TemporaryDirectory;
using testing::writeFile;

class ServerScan : public testing::ScanProgram {
 protected:
  // C:\SCANNER\SCAN.INI, beside C:\SCANNER\scan, a link to the program as
  // a prefix KORAX set up has it.
  fs::path installWithSettings(const std::string& settings) {
    const fs::path program = drive() / "SCANNER" / "scan";
    fs::create_directories(program.parent_path());
    fs::create_symlink(SCAN_PROGRAM, program);
    writeFile(program.parent_path() / "SCAN.INI", settings);
    return program;
  }

  // The report's lines about files, in order.
  std::vector<std::string> fileLines() const {
    std::vector<std::string> lines;
    std::istringstream text(report());
    for (std::string line; std::getline(text, line);)
      if (line.starts_with("C:\\")) lines.push_back(line);
    return lines;
  }

  // Many small programs, so that a run lasts long enough to be stopped in
  // the middle; each one's name and "ok" expected for it.
  std::vector<std::string> buildLargeTree(int files) {
    std::vector<std::string> expected;
    for (int index = 0; index < files; ++index) {
      const std::string directory = "D" + std::to_string(index / 100);
      const std::string name = "F" + std::to_string(index) + ".COM";
      writeFile(tree() / directory / name, "MZ Programm " + std::to_string(index));
      expected.push_back("C:\\TREE\\" + directory + "\\" + name);
    }
    return expected;
  }

  // Waits until `server` has judged a few streams, then stops the scan,
  // ends the server without a word (or makes it hang), and lets the scan
  // go on.
  void failServerDuringRun(pid_t scan, ClamdServer& server, bool hang = false) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.streamsJudged() < 20 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(scan, SIGSTOP);
    int status = 0;
    if (::waitpid(scan, &status, WUNTRACED) != scan || !WIFSTOPPED(status)) {
      ADD_FAILURE() << "the run ended before the server could go";
      return;
    }
    if (hang) server.hang();
    else server.stop(SIGKILL);
    ::kill(scan, SIGCONT);
  }

  TemporaryDirectory servers_;
};

std::size_t countOf(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&part](const std::string& line) { return has(line, part); }));
}

const std::vector<std::string> kReportAll = {"/SUB", "/NOMEM", "/RPTALL", "/RPTERR", "/REPORT", "C:\\KORAXREP.DAT"};

std::vector<std::string> words(std::vector<std::string> first, const std::vector<std::string>& then = kReportAll) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

TEST_F(ServerScan, JudgesAsTheLocalEngineDoes) {
  buildTree();
  const Result local = run(words({"C:\\TREE"}));
  ASSERT_EQ(local.status, 1) << local.errors;
  const std::vector<std::string> local_lines = fileLines();
  ASSERT_FALSE(local_lines.empty());

  ClamdServer server(servers_.path() / "a", SCAN_TEST_DATABASE);
  ASSERT_TRUE(server.ready()) << server.log();
  struct Case {
    std::string name;
    std::string settings;  // SCAN.INI, none when empty
    std::vector<std::string> server;
  };
  const std::vector<Case> cases = {
      {"a Unix socket by /SERVER", "", {"/SERVER", server.socket().string()}},
      {"host and port from SCAN.INI", "; Scan-Server\r\nSERVER = " + server.tcp() + "\r\ntimeout=20\r\n", {}},
      {"/SERVER in place of those of SCAN.INI", "server=/nirgends/clamd.sock\r\n",
       {"/server", server.socket().string()}},
      {"a server that is not there hands its files to the other",
       "server=127.0.0.1:" + std::to_string(testing::freePort()) + "\nserver=" + server.socket().string() + "\n",
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path program = test.settings.empty() ? fs::path(SCAN_PROGRAM) : installWithSettings(test.settings);
    const Result result = finish(start(words({"C:\\TREE"}, words(test.server)), true, program));
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_EQ(fileLines(), local_lines) << report();
    EXPECT_TRUE(has(report(), "Gepr\x81""ft auf clamd-Servern:\r\n  Server ")) << report();
    EXPECT_EQ(has(report(), "nicht erreichbar"), test.name.find("not there") != std::string::npos) << report();
    fs::remove_all(drive() / "SCANNER");
  }
}

TEST_F(ServerScan, ServersThatCannotJudgeAFile) {
  writeFile(tree() / "GROSS.COM", "MZ" + std::string(2 << 20, 'x'));
  writeFile(tree() / "EICAR.COM", eicar());
  ClamdServer server(servers_.path() / "a", SCAN_TEST_DATABASE, "1M");
  ASSERT_TRUE(server.ready()) << server.log();
  struct Case {
    std::string name;
    std::string target;
    std::string address;
    int status;
    std::string part;
  };
  const std::vector<Case> cases = {
      {"beyond the server's stream limit", "C:\\TREE\\GROSS.COM", server.socket().string(), 2,
       "C:\\TREE\\GROSS.COM: nicht gepr\x81""ft (Gr\x94\xe1""engrenze des Servers \x81""berschritten)\r\n"},
      {"a socket that is not there", "C:\\TREE", (servers_.path() / "fehlt.sock").string(), 2,
       "Fehler: Kein Server erreichbar, nichts gepr\x81""ft."},
      {"a port nobody listens on", "C:\\TREE", "127.0.0.1:" + std::to_string(testing::freePort()), 2,
       "nicht erreichbar (Verbindung abgelehnt)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Result result = run(words({test.target, "/SERVER", test.address}));
    EXPECT_EQ(result.status, test.status) << result.output << result.errors;
    EXPECT_TRUE(has(report(), test.part)) << report();
    EXPECT_FALSE(has(report(), ": ok\r\n")) << report();
  }
}

TEST_F(ServerScan, AServerFailingInTheRunHandsItsFilesToTheOther) {
  const std::vector<std::string> expected = buildLargeTree(3000);
  writeFile(tree() / "D7" / "EICAR.COM", eicar());
  struct Case {
    std::string name;
    bool hang;
    std::string reason;
  };
  for (const Case& test : {Case{"goes away", false, ""}, Case{"hangs", true, "Zeit abgelaufen"}}) {
    SCOPED_TRACE(test.name);
    ClamdServer staying(servers_.path() / (test.name + "a"), SCAN_TEST_DATABASE);
    ClamdServer failing(servers_.path() / (test.name + "b"), SCAN_TEST_DATABASE);
    ASSERT_TRUE(staying.ready() && failing.ready()) << staying.log() << failing.log();
    // A short timeout, for the server that hangs.
    const fs::path program = installWithSettings("server=" + failing.socket().string() + "\r\nserver=" +
                                                 staying.tcp() + "\r\ntimeout=1\r\n");
    const pid_t scan = start(words({"C:\\TREE"}), true, program);
    failServerDuringRun(scan, failing, test.hang);
    const Result result = finish(scan);
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    const std::vector<std::string> lines = fileLines();
    for (const std::string& file : expected) EXPECT_EQ(countOf(lines, file + ": ok"), 1u) << file;
    EXPECT_EQ(countOf(lines, "C:\\TREE\\D7\\EICAR.COM: KORAX.Test.EICAR"), 1u) << report();
    EXPECT_EQ(lines.size(), expected.size() + 1) << report();
    EXPECT_TRUE(has(report(), "Server " + failing.socket().string() + " f\x84llt aus (" + test.reason)) << report();
    EXPECT_FALSE(has(report(), "nicht gepr\x81""ft")) << report();
    fs::remove_all(drive() / "SCANNER");
  }
}

TEST_F(ServerScan, WithNoServerLeftTheRestIsNotScannedNorCalledClean) {
  const std::vector<std::string> expected = buildLargeTree(3000);
  ClamdServer server(servers_.path() / "a", SCAN_TEST_DATABASE);
  ASSERT_TRUE(server.ready()) << server.log();
  const pid_t scan = start(words({"C:\\TREE", "/SERVER", server.socket().string()}));
  failServerDuringRun(scan, server);
  const Result result = finish(scan);
  EXPECT_EQ(result.status, 2) << result.output << result.errors;
  const std::vector<std::string> lines = fileLines();
  const std::size_t clean = countOf(lines, ": ok");
  const std::size_t not_scanned = countOf(lines, ": nicht gepr\x81""ft (kein Server erreichbar)");
  // The log line of an answer may not be written yet when the server is
  // killed: at most one answer on each connection can be on its way then.
  EXPECT_LE(clean, server.streamsJudgedClean() + ServerPool::kConnectionsPerServer)
      << "only what the server answered for is clean";
  EXPECT_GE(not_scanned, 1u);
  for (const std::string& file : expected) EXPECT_EQ(countOf(lines, file + ": "), 1u) << file;
  EXPECT_EQ(clean + not_scanned, expected.size()) << report();
  EXPECT_TRUE(has(report(), "  Nicht gepr\x81""ft:            " + groupedNumber(not_scanned) + "\r\n")) << report();
  EXPECT_TRUE(has(report(), "Kein Fund, aber nicht alles wurde gepr\x81""ft.")) << report();
  EXPECT_TRUE(has(result.output, "nicht gepr\xc3\xbc""ft (kein Server erreichbar)"));
}

TEST_F(ServerScan, ASettingsFileThatCannotBeUsedStopsTheRun) {
  writeFile(tree() / "EICAR.COM", eicar());
  const fs::path program = installWithSettings("; Server\r\nserver 127.0.0.1:3310\r\n");
  const Result result = finish(start(words({"C:\\TREE"}), true, program));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(has(result.errors, "scan: SCAN.INI, Zeile 2: ")) << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << "one line";
  EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
}

}  // namespace
}  // namespace korax::scanner
