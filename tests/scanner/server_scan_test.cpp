// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan on clamd servers of the test's own: the same report as the
// local engine's, SCAN.INI and /SERVER, a server's size limit, servers that
// are not there, servers that go away in the middle of a run, and servers
// that answer out of turn, wrongly or slowly.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "scanner/engine/database.h"
#include "scanner/report/report.h"
#include "scanner/servers/scan_servers.h"
#include "tests/scanner/clamd_server.h"
#include "tests/scanner/clamd_stand_in.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ClamdServer;
using testing::ClamdStandIn;
using testing::StandInPlan;
using testing::StandInRequest;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::TemporaryDirectory;
using testing::writeFile;

// Fixture for runs of the real program against servers. A test writes files below tree(), brings
// up servers in servers_, runs the scan by run() or by start() and finish(), and then judges by
// exit status, report, screen output and the server's own log. start() returns while the scan is
// still running, which is what lets failServerDuringRun step in before finish() collects the
// result.
class ServerScan : public testing::ScanProgram {
 protected:
  // The report's lines about files, in order.
  std::vector<std::string> fileLines() const {
    // getline splits at the line feed, so each line keeps the carriage return of the report's line
    // ends. That does no harm where two reports are compared or a part is searched for, but an
    // exact match against a literal would need it.
    std::vector<std::string> lines;
    std::istringstream text(report());
    for (std::string line; std::getline(text, line);)
      if (line.starts_with("C:\\")) lines.push_back(line);
    return lines;
  }

  // Many small programs, so that a run lasts long enough to be stopped in
  // the middle; each one's name and "ok" expected for it.
  std::vector<std::string> buildLargeTree(int files) {
    // A hundred files go into each directory: index 742 becomes D7\F742.COM, and 3000 files fill
    // D0 to D29. The returned paths are bare, and callers append ": ok" or ": " themselves.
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
  // ends the server without a word, and lets the scan go on.
  void failServerDuringRun(pid_t scan, ClamdServer& server) {
    // Bounds the wait, so that a scan that never reaches the server cannot hold the test. When the
    // time is up the steps below are still taken.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Twenty judged files prove that the run is under way; with thousands in the tree, plenty are
    // left when the server goes.
    while (server.filesJudged() < 20 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(scan, SIGSTOP);
    // WUNTRACED makes waitpid return for a stopped child as well as for one that has ended, and
    // the status tells them apart. Only once the stop is confirmed is the server ended, so the
    // scan cannot finish between the two steps. The scan must be a child of this process.
    int status = 0;
    if (::waitpid(scan, &status, WUNTRACED) != scan || !WIFSTOPPED(status)) {
      ADD_FAILURE() << "the run ended before the server could go";
      return;
    }
    // SIGKILL leaves the server no time to finish an answer. The scan meets the broken connections
    // only after SIGCONT.
    server.stop(SIGKILL);
    ::kill(scan, SIGCONT);
  }

  // Holds the servers' directories, sockets, configurations and copied databases. Two servers
  // alive in the same test need different names below it.
  TemporaryDirectory servers_;
};

// Counts lines, not occurrences. Callers compare with 1 to show that a file is reported once,
// neither lost nor doubled; passing the full path up to the colon keeps F1.COM from matching
// F11.COM.
std::size_t countOf(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(lines.begin(), lines.end(), [&part](const std::string& line) { return has(line, part); }));
}

// Added to the command line of the runs here. The report these words ask for is what report() and
// fileLines() are judged by.
const std::vector<std::string> kReportAll = {"/SUB", "/NOMEM", "/RPTALL", "/RPTERR", "/REPORT", "C:\\KORAXREP.DAT"};

// Calls nest: words({"C:\\TREE"}, words(test.server)) gives the target, then the case's own words,
// then kReportAll. With no words of its own, a case adds just kReportAll.
std::vector<std::string> words(std::vector<std::string> first, const std::vector<std::string>& then = kReportAll) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Only the own engine names the member that holds a find; a server's line
// names the file alone.
std::vector<std::string> withoutMemberChains(std::vector<std::string> lines) {
  // Cuts from " > " up to the next ": ", so "PAKET.ZIP > A.COM: Name" becomes "PAKET.ZIP: Name".
  // The colon is looked for from the chain onwards. Were there none, the count would be larger
  // than the rest of the line, and erase would cut to its end.
  for (std::string& line : lines)
    if (const std::size_t chain = line.find(" > "); chain != std::string::npos)
      line.erase(chain, line.find(": ", chain) - chain);
  return lines;
}

// The run of the local engine is the yardstick: each way of reaching the server has to produce the
// same lines in the same order, less the member chains.
TEST_F(ServerScan, JudgesAsTheLocalEngineDoes) {
  buildTree();
  const Result local = run(words({"C:\\TREE"}));
  // The exit status is 1 when something was found, 2 when nothing was found but not everything
  // could be judged or the run could not start, and 0 when everything was judged clean.
  ASSERT_EQ(local.status, 1) << local.errors;
  const std::vector<std::string> local_lines = fileLines();
  ASSERT_FALSE(local_lines.empty());
  const std::vector<std::string> server_lines = withoutMemberChains(local_lines);
  // Without a chain in the tree, the comparison below would hold even if nobody removed one.
  ASSERT_NE(server_lines, local_lines) << "the tree holds a find inside an archive";

  // One server serves all the cases, so its counters keep growing and each case looks at
  // differences.
  ClamdServer server(servers_.path() / "a", SCAN_TEST_DATABASE);
  ASSERT_TRUE(server.ready()) << server.log();
  struct Case {
    std::string name;
    std::string settings;  // SCAN.INI, none when empty
    std::vector<std::string> server;
    bool handsOver;  // the open files to a server on a Unix socket, else streams
  };
  // In the last row the first server is a port nobody listens on. The files must still be judged
  // by the second, and the report must still name the first as unreachable.
  const std::vector<Case> cases = {
      {"a Unix socket by /SERVER", "", {"/SERVER", server.socket().string()}, true},
      {"host and port from SCAN.INI", "; Scan-Server\r\nSERVER = " + server.tcp() + "\r\ntimeout=20\r\n", {},
       false},
      {"/SERVER in place of those of SCAN.INI", "server=/nirgends/clamd.sock\r\n",
       {"/server", server.socket().string()}, true},
      {"a server that is not there hands its files to the other",
       "server=127.0.0.1:" + std::to_string(testing::freePort()) + "\nserver=" + server.socket().string() + "\n",
       {}, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A case without SCAN.INI runs the program where it was built; the others run an installed
    // copy with their settings.
    const fs::path program = test.settings.empty() ? fs::path(SCAN_PROGRAM) : installWithSettings(test.settings);
    const std::size_t files_before = server.filesJudged();
    const std::size_t streams_before = server.streamsJudged();
    const Result result = finish(start(words({"C:\\TREE"}, words(test.server)), true, program));
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_EQ(fileLines(), server_lines) << report();
    // clamd's log names a file handed over by its path, a stream as "instream(...)".
    EXPECT_GT(server.filesJudged(), files_before) << server.log();
    // With files handed over open, the number of streams must not move. Otherwise each file judged
    // in this case must have come as a stream, so both counters grow by the same amount.
    EXPECT_EQ(server.streamsJudged() - streams_before, test.handsOver ? 0 : server.filesJudged() - files_before)
        << server.log();
    if (test.handsOver) {
      EXPECT_TRUE(has(server.log(), "/TREE/PAKET.ZIP: KORAX.Test.EICAR")) << server.log();
    }
    // The literal is split because a hex escape takes in every hex digit after it: "\x81ft" would
    // read as \x81f and swallow the f. The single byte 0x81 is the ü of the report's DOS character
    // set.
    EXPECT_TRUE(has(report(), "Gepr\x81""ft auf clamd-Servern:\r\n  Server ")) << report();
    // The expectation hangs on the name of the case: only a name with "not there" in it expects an
    // unreachable server, so renaming a case can change what is tested.
    EXPECT_EQ(has(report(), "nicht erreichbar"), test.name.find("not there") != std::string::npos) << report();
    // Clears the case's installation away before the next one. remove_all reports no error when
    // nothing was installed.
    fs::remove_all(drive() / "SCANNER");
  }
}

TEST_F(ServerScan, ServersThatCannotJudgeAFile) {
  writeFile(tree() / "GROSS.COM", "MZ" + std::string(2 << 20, 'x'));
  writeFile(tree() / "EICAR.COM", eicar());
  // On both sides of the server's limit, and among them one refused long
  // beyond it, so that what the run learns from a refusal is tried too.
  writeFile(tree() / "GRENZE" / "GENAU.COM", "MZ" + std::string((1 << 20) - 2, 'x'));
  writeFile(tree() / "GRENZE" / "DARUEBER.COM", "MZ" + std::string((1 << 20) - 1, 'x'));
  writeFile(tree() / "GRENZE" / "WEIT.COM", "MZ" + std::string(3 << 20, 'x'));
  writeFile(tree() / "GRENZE" / "KLEIN.COM", "MZ klein");
  ClamdServer server(servers_.path() / "a", SCAN_TEST_DATABASE, "1M");
  ASSERT_TRUE(server.ready()) << server.log();
  const std::string refused =
      ": nicht vollst\x84ndig gepr\x81""ft (Grenze des Servers: Datei zu gro\xe1, StreamMaxLength)\r\n";
  struct Case {
    std::string name;
    std::string target;
    std::string address;
    int status;
    std::vector<std::string> parts;
    bool anyClean = false;
  };
  const std::vector<Case> cases = {
      {"beyond the server's stream limit", "C:\\TREE\\GROSS.COM", server.tcp(), 2,
       {"C:\\TREE\\GROSS.COM" + refused}},
      {"the open file beyond the stream limit, on a Unix socket", "C:\\TREE\\GROSS.COM",
       server.socket().string(), 0, {"C:\\TREE\\GROSS.COM: ok\r\n"}, true},
      {"at the server's stream limit and a byte beyond", "C:\\TREE\\GRENZE", server.tcp(), 2,
       {"C:\\TREE\\GRENZE\\GENAU.COM: ok\r\n", "C:\\TREE\\GRENZE\\KLEIN.COM: ok\r\n",
        "C:\\TREE\\GRENZE\\DARUEBER.COM" + refused, "C:\\TREE\\GRENZE\\WEIT.COM" + refused},
       true},
      {"a socket that is not there", "C:\\TREE", (servers_.path() / "fehlt.sock").string(), 2,
       {"Fehler: Kein Server erreichbar, nichts gepr\x81""ft."}},
      {"a port nobody listens on", "C:\\TREE", "127.0.0.1:" + std::to_string(testing::freePort()), 2,
       {"nicht erreichbar (Verbindung abgelehnt)"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Result result = run(words({test.target, "/SERVER", test.address}));
    EXPECT_EQ(result.status, test.status) << result.output << result.errors;
    for (const std::string& part : test.parts) EXPECT_TRUE(has(report(), part)) << part << "\n" << report();
    EXPECT_EQ(has(report(), ": ok\r\n"), test.anyClean) << report();
    EXPECT_FALSE(has(report(), "f\x84llt aus")) << "a refusal is no failure of the server\n" << report();
  }
}

// One server fails while files are under way, and the other has to take over those left unanswered
// as well as those not yet sent. The report must then look as if nothing had been lost.
TEST_F(ServerScan, AServerFailingInTheRunHandsItsFilesToTheOther) {
  const std::vector<std::string> expected = buildLargeTree(3000);
  writeFile(tree() / "D7" / "EICAR.COM", eicar());
  struct Case {
    std::string name;
    bool hang;
    // Empty for the killed server, where the check below then accepts any reason after the
    // bracket.
    std::string reason;
  };
  for (const Case& test : {Case{"goes away", false, ""}, Case{"hangs", true, "Zeit abgelaufen"}}) {
    SCOPED_TRACE(test.name);
    ClamdServer staying(servers_.path() / (test.name + "a"), SCAN_TEST_DATABASE);
    ASSERT_TRUE(staying.ready()) << staying.log();
    // A real clamd that is killed, or a stand-in that stops answering
    // after a few files.
    std::optional<ClamdServer> going;
    // Just one of the two is filled in each round. Both are declared ahead of the scan's start and
    // live to the end of the round, so neither is torn down while the scan still needs it.
    std::optional<ClamdStandIn> hanging;
    std::string failing;
    if (test.hang) {
      StandInPlan plan;
      plan.hangAfter = 20;
      hanging.emplace(servers_.path() / "hangs.sock", plan);
      ASSERT_TRUE(hanging->ready());
      failing = hanging->address();
    } else {
      going.emplace(servers_.path() / (test.name + "b"), SCAN_TEST_DATABASE);
      ASSERT_TRUE(going->ready()) << going->log();
      failing = going->socket().string();
    }
    // A short timeout, for the server that hangs, with room for the one
    // that stays on a loaded machine.
    const fs::path program =
        installWithSettings("server=" + failing + "\r\nserver=" + staying.tcp() + "\r\ntimeout=3\r\n");
    // The failing server is named first and the staying one second, and the scan runs on while
    // this thread deals with the failing one.
    const pid_t scan = start(words({"C:\\TREE"}), true, program);
    if (going) failServerDuringRun(scan, *going);
    const Result result = finish(scan);
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    const std::vector<std::string> lines = fileLines();
    // Exactly one line for each file: 0 would be a file lost with the server, 2 a file reported by
    // both.
    for (const std::string& file : expected) EXPECT_EQ(countOf(lines, file + ": ok"), 1u) << file;
    EXPECT_EQ(countOf(lines, "C:\\TREE\\D7\\EICAR.COM: KORAX.Test.EICAR"), 1u) << report();
    // 3000 programs and the one EICAR.COM make 3001 lines, so nothing unexpected is reported
    // either.
    EXPECT_EQ(lines.size(), expected.size() + 1) << report();
    EXPECT_TRUE(has(report(), "Server " + failing + " f\x84llt aus (" + test.reason)) << report();
    EXPECT_FALSE(has(report(), "nicht gepr\x81""ft")) << report();
    fs::remove_all(drive() / "SCANNER");
  }
}

// An answer is taken only for the file it answers: what a server says out
// of turn, for another request or past the timeout drops it for the run,
// and its files are not judged (with /DEL: nothing clean is deleted,
// nothing infected called clean).
TEST_F(ServerScan, AServerThatCannotBeTrustedIsDroppedAndItsFilesAreNotJudged) {
  std::vector<std::string> clean;
  std::vector<std::string> infected;
  // The first letter of a name decides its content below: S is clean, while V and GROSS.EXE hold a
  // find. That makes 5 clean and 9 infected files, 14 in all.
  for (int index = 1; index <= 5; ++index) clean.push_back("S" + std::to_string(index) + ".COM");
  for (int index = 1; index <= 8; ++index) infected.push_back("V" + std::to_string(index) + ".COM");
  // Larger than any socket's buffer, so that an answer given at its start
  // is there before the last of it is sent.
  const std::string large = "MZ" + std::string(4 << 20, '\0') + eicar();
  infected.push_back("GROSS.EXE");
  // Gives the same bytes each time for a name, so it serves both to write a file and to check
  // afterwards that it is unchanged.
  const auto contents = [&large](const std::string& name) {
    if (name == "GROSS.EXE") return large;
    return name.starts_with("S") ? "MZ Programm " + name : eicar();
  };

  // Takes a function pointer, so the answers are lambdas without captures; what they need has to
  // come from the request.
  const auto answering = [](std::string (*answer)(const StandInRequest&)) {
    StandInPlan plan;
    plan.answer = answer;
    return plan;
  };
  // Before it has the stream, it knows no verdict.
  StandInPlan early = answering([](const StandInRequest& request) {
    // The verdict is still empty while the stream is incomplete. The answer then carries the right
    // number and a valid OK, so that only its timing gives it away.
    if (!request.verdict.empty()) return testing::honestAnswer(request);
    // Answers end with a zero byte. It is added as a string of one character, because a zero
    // inside a literal would end the text there and be lost.
    return std::to_string(request.number) + ": stream: OK" + std::string(1, '\0');
  });
  early.answerEarly = true;
  StandInPlan lagging;
  lagging.lag = std::chrono::milliseconds(200);
  StandInPlan trickling;
  trickling.trickle = std::chrono::milliseconds(1);
  // Each byte well within the timeout, the whole answer far beyond it.
  StandInPlan dripping;
  // The shortest answer, "1: stream: OK" with its zero byte, has 14 bytes and so takes about 3.5
  // seconds against a timeout of 1. The timeout must cover the whole answer, not start again at
  // each byte.
  dripping.trickle = std::chrono::milliseconds(250);
  StandInPlan hanging;
  hanging.hangAfter = 0;
  StandInPlan breaking;
  breaking.breakOnStream = true;
  StandInPlan idling;
  // A session that ends after its answer is no failure: the scan has to connect again and carry
  // on, and the case expects no reason for dropping the server.
  idling.answersPerSession = 1;
  StandInPlan commanding = answering([](const StandInRequest& request) {
    // Clean files are answered honestly, and only finds get the odd name. Its ESC and DEL bytes
    // must each come out as "?", which gives the "KORAX?[2J.Test?" expected in the table.
    if (request.verdict == "stream: OK") return testing::honestAnswer(request);
    return std::to_string(request.number) + ": stream: KORAX\x1b[2J.Test\x7f FOUND" + std::string(1, '\0');
  });
  // The version is shown in the report too, so it has to lose its control characters just as a
  // virus name does.
  commanding.version = "ClamAV\x1b]0;Titel\x07 1.0";
  // The verdict is true and only the number is off by one. It must be refused all the same, since
  // the number is what ties an answer to a file.
  const StandInPlan wrong_number = answering([](const StandInRequest& request) {
    return std::to_string(request.number + 1) + ": " + request.verdict + std::string(1, '\0');
  });
  // A server lagging one request behind: request 3 is answered with the number and verdict of
  // request 2. Taken at its word, a clean file after an infected one would be reported as a find
  // and deleted. The first request has no predecessor and is answered honestly.
  const StandInPlan previous_answer = answering([](const StandInRequest& request) {
    if (request.number == 1) return testing::honestAnswer(request);
    return std::to_string(request.number - 1) + ": " + request.previousVerdict + std::string(1, '\0');
  });
  // Both copies are correct for this request; the second would be waiting on the connection when
  // the next file is asked about.
  const StandInPlan two_answers = answering([](const StandInRequest& request) {
    return testing::honestAnswer(request) + testing::honestAnswer(request);
  });
  // The same, handed the open files instead of streams.
  const auto taking_files = [](StandInPlan plan) {
    // The plan comes in by value, so the original stays as it was for the cases that send streams.
    plan.takesFiles = true;
    return plan;
  };

  struct Case {
    std::string name;
    StandInPlan plan;
    int timeout;         // seconds
    std::string reason;  // why the server is dropped; none for a server to trust
    std::string found = ClamdStandIn::kVirusName;
  };
  // Rows with an empty reason must judge all the files; the others must end with the server
  // dropped for exactly that reason. Those that have to run into the timeout get 1 second, and the
  // rest 30, so that a slow machine does not drop a server for time.
  const std::vector<Case> cases = {
      {"honest", {}, 30, ""},
      {"answers late, within the timeout", lagging, 30, ""},
      {"answers a byte at a time, within the timeout", trickling, 30, ""},
      {"ends each session after one answer", idling, 30, ""},
      {"control characters in its version and a virus name", commanding, 30, "", "KORAX?[2J.Test?"},
      {"garbage", answering([](const StandInRequest&) { return std::string("Quatsch") + '\0'; }), 30,
       "unverst\x84ndliche Antwort"},
      {"garbage with the right number", answering([](const StandInRequest& request) {
         // The number and "stream:" are right, but the outcome is none that is known, so the
         // number alone must not make the answer count.
         return std::to_string(request.number) + ": stream: vielleicht" + std::string(1, '\0');
       }),
       30, "unverst\x84ndliche Antwort"},
      {"OK before the stream is complete", early, 30, "Antwort vor dem Ende der Datei"},
      {"a wrong number", wrong_number, 30, "Antwort mit falscher Nummer"},
      {"the previous request's verdict and number", previous_answer, 30, "Antwort mit falscher Nummer"},
      {"two answers", two_answers, 30, "mehr als eine Antwort"},
      {"a huge answer", answering([](const StandInRequest& request) {
         // Apart from its length this is a well-formed find, with a name of 1048576 characters. It
         // is the length that has to be refused, before it fills memory or the report.
         return std::to_string(request.number) + ": stream: " + std::string(1 << 20, 'A') + " FOUND" +
                std::string(1, '\0');
       }),
       30, "\x81""berlange Antwort"},
      {"trickles an answer past the timeout", dripping, 1, "Zeit abgelaufen"},
      {"hangs", hanging, 1, "Zeit abgelaufen"},
      {"a fresh connection that breaks", breaking, 30, "Verbindung abgebrochen"},
      {"honest, taking the open files", taking_files({}), 30, ""},
      {"a wrong number for an open file", taking_files(wrong_number), 30, "Antwort mit falscher Nummer"},
      {"the previous request's verdict and number for open files", taking_files(previous_answer), 30,
       "Antwort mit falscher Nummer"},
      {"two answers for an open file", taking_files(two_answers), 30, "mehr als eine Antwort"},
      {"hangs on an open file", taking_files(hanging), 1, "Zeit abgelaufen"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // /DEL removes finds, so each case needs the tree afresh.
    fs::remove_all(tree());
    for (const std::string& name : clean) writeFile(tree() / name, contents(name));
    for (const std::string& name : infected) writeFile(tree() / name, contents(name));
    const ClamdStandIn server(servers_.path() / "stand-in.sock", test.plan);
    ASSERT_TRUE(server.ready());
    const fs::path program = installWithSettings("server=" + server.address() +
                                                 "\r\ntimeout=" + std::to_string(test.timeout) + "\r\n");
    // With /DEL a wrong verdict does not merely look wrong in the report: it would destroy a clean
    // file, or leave an infected one behind as ok.
    const Result result = finish(start(words({"C:\\TREE", "/DEL"}), true, program));
    const std::vector<std::string> lines = fileLines();
    const std::string not_judged = "nicht gepr\x81""ft (kein Server erreichbar)";
    for (const std::string& name : clean) {
      const std::string line = "C:\\TREE\\" + name + ": ";
      EXPECT_EQ(readFile(tree() / name), contents(name)) << name;
      // Exactly one line for each clean file. "Not judged" counts towards it only where the server
      // is to be dropped, so with an honest server the line has to be ok.
      EXPECT_EQ(countOf(lines, line + "ok") + (test.reason.empty() ? 0 : countOf(lines, line + not_judged)),
                1u)
          << name << "\n" << report();
    }
    std::size_t finds = 0;
    for (const std::string& name : infected) {
      const std::string line = "C:\\TREE\\" + name + ": ";
      const std::size_t found = countOf(lines, line + test.found + " - ");
      // Kept over all the files, because the exit status below depends on whether anything was
      // found before the server was dropped.
      finds += found;
      EXPECT_EQ(found + (test.reason.empty() ? 0 : countOf(lines, line + not_judged)), 1u)
          << name << "\n" << report();
      // Checked in both directions: a file reported as found must be gone, and one not judged must
      // still be there.
      EXPECT_EQ(fs::exists(tree() / name), found == 0) << name << ": deleted only when found\n" << report();
    }
    // 5 + 9 = 14 lines, so no file is left out and none is reported under another name.
    EXPECT_EQ(lines.size(), clean.size() + infected.size()) << report();
    EXPECT_TRUE(has(report(), "Server " + server.address() + ": ClamAV")) << report();
    EXPECT_FALSE(has(report(), "\x1b") || has(result.output, "\x1b")) << "no terminal commands from a server";
    // A server that refuses the open files is sent streams instead.
    EXPECT_EQ(test.plan.takesFiles ? server.streams() : server.filesHandedOver(), 0u);
    if (test.reason.empty()) {
      // Each of the 14 files goes to an honest server exactly once, even when it ends the session
      // after each answer; a higher count would mean files sent again.
      EXPECT_EQ(test.plan.takesFiles ? server.filesHandedOver() : server.streams(), clean.size() + infected.size());
    }
    if (test.reason.empty()) {
      EXPECT_EQ(result.status, 1) << result.output << result.errors;
      EXPECT_FALSE(has(report(), "f\x84llt aus")) << report();
    } else {
      // A find made before the server was dropped still counts.
      EXPECT_EQ(result.status, finds > 0 ? 1 : 2) << result.output << result.errors;
      EXPECT_TRUE(has(report(), "Server " + server.address() + " f\x84llt aus (" + test.reason + ")")) << report();
      // The file whose answer was refused must itself be among those not judged, so there is at
      // least one.
      EXPECT_GE(countOf(lines, ": " + not_judged), 1u) << report();
    }
    fs::remove_all(drive() / "SCANNER");
  }
}

// The only server is killed in the middle of the run. Files already answered for keep their ok,
// and the rest must be reported as not judged, with a status and a summary that say so.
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
  EXPECT_LE(clean, server.filesJudgedClean() + ServerPool::kConnectionsPerServer)
      << "only what the server answered for is clean";
  // Shows that the server really went before the end of the run; otherwise the checks around it
  // would pass without having tried anything.
  EXPECT_GE(not_scanned, 1u);
  // The part ends at the colon, so either outcome counts, but together they must make one line for
  // each file.
  for (const std::string& file : expected) EXPECT_EQ(countOf(lines, file + ": "), 1u) << file;
  EXPECT_EQ(clean + not_scanned, expected.size()) << report();
  // The summary's count must agree with the lines above it, in the grouped form in which the
  // report prints numbers.
  EXPECT_TRUE(has(report(), "  Nicht gepr\x81""ft:            " + groupedNumber(not_scanned) + "\r\n")) << report();
  EXPECT_TRUE(has(report(), "Kein Fund, aber nicht alles wurde gepr\x81""ft.")) << report();
  // The same sentence on the screen has ü as the two UTF-8 bytes 0xC3 0xBC, where the report has
  // the one byte 0x81.
  EXPECT_TRUE(has(result.output, "nicht gepr\xc3\xbc""ft (kein Server erreichbar)"));
}

// Without a server named, the clamd that clamd.conf names judges the files,
// when it answers; else scan says so in one line and judges them itself.
TEST_F(ServerScan, TheSystemsClamdIsFoundByItsConfiguration) {
  buildTree();
  const Result local = run(words({"C:\\TREE"}));
  ASSERT_EQ(local.status, 1) << local.errors;
  const std::vector<std::string> local_lines = fileLines();

  ClamdServer server(servers_.path() / "a", SCAN_TEST_DATABASE);
  ASSERT_TRUE(server.ready()) << server.log();
  ClamdServer stopped(servers_.path() / "b", SCAN_TEST_DATABASE);
  ASSERT_TRUE(stopped.ready()) << stopped.log();
  stopped.stop(SIGTERM);
  const fs::path tcp_only = servers_.path() / "tcp.conf";
  writeFile(tcp_only, "# clamd on TCP only\nTCPSocket " + std::to_string(server.port()) + "\nTCPAddr 127.0.0.1\n");
  const fs::path no_address = servers_.path() / "leer.conf";
  writeFile(no_address, "LogFile /dev/null\n");
  const std::string own_engine = "; scan pr\xc3\xbc""ft mit der eigenen Datenbank";

  const bool system_database = holdsSignatures(systemDatabaseDirectory());
  struct Case {
    std::string name;
    std::string settings;
    std::vector<std::string> database;  // words that name one
    std::string server;                 // the one that judges the files; none: the own engine
    bool handsOver = false;
    std::string notice = {};  // the one line on the screen about the system's clamd
  };
  const std::string conf = "clamdconf=" + server.configuration().string() + "\r\n";
  const std::vector<Case> cases = {
      {"its Unix socket, handed the open files", conf, {}, server.socket().string(), true},
      {"TCPSocket on TCPAddr", "clamdconf=" + tcp_only.string() + "\r\n", {}, server.tcp()},
      {"a clamd that is not running", "clamdconf=" + stopped.configuration().string() + "\r\n", {}, "", false,
       "clamd des Systems " + stopped.socket().string() + " antwortet nicht ("},
      {"a configuration that names no address", "clamdconf=" + no_address.string() + "\r\n", {}, "", false,
       "Kein clamd des Systems: " + no_address.string() + ": weder LocalSocket noch TCPSocket"},
      {"a configuration that is not there", "clamdconf=" + (servers_.path() / "fehlt.conf").string() + "\r\n", {},
       "", false, "Kein clamd des Systems: " + (servers_.path() / "fehlt.conf").string() + ": nicht gefunden"},
      {"engine=local", conf + "engine=LOCAL\r\n", {}, ""},
      {"/DATABASE", conf, {"/DATABASE", SCAN_TEST_DATABASE}, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Without /DATABASE the own engine would take the system's database.
    if (test.server.empty() && test.database.empty() && system_database) continue;
    // Each row scans as the first time: a row's lines are not the cache's.
    cacheHome_ = servers_.path() / ("cache-" + std::to_string(&test - cases.data()));
    const std::size_t files_before = server.filesJudged();
    const std::size_t streams_before = server.streamsJudged();
    const fs::path program = installWithSettings(test.settings);
    const Result result = finish(start(words({"C:\\TREE"}, words(test.database)), false, program));
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_EQ(fileLines(), test.server.empty() ? local_lines : withoutMemberChains(local_lines)) << report();
    const std::string header = "Gepr\x81""ft auf dem clamd des Systems (";
    if (test.server.empty()) {
      EXPECT_FALSE(has(report(), header)) << report();
      EXPECT_TRUE(has(report(), "\r\nDatenbank: ")) << report();
      EXPECT_EQ(server.filesJudged(), files_before) << "the own engine, not clamd";
    } else {
      EXPECT_TRUE(has(report(), header)) << report();
      EXPECT_TRUE(has(report(), "\r\n  Server " + test.server + ": ClamAV 1.")) << report();
      EXPECT_FALSE(has(report(), "\r\nDatenbank: ")) << report();
      EXPECT_GT(server.filesJudged(), files_before) << server.log();
      EXPECT_EQ(server.streamsJudged() - streams_before, test.handsOver ? 0 : server.filesJudged() - files_before)
          << server.log();
    }
    std::istringstream output(result.output);
    std::size_t about_clamd = 0;
    for (std::string line; std::getline(output, line);) {
      if (!has(line, "clamd des Systems")) continue;
      ++about_clamd;
      if (!test.notice.empty()) {
        EXPECT_TRUE(has(line, test.notice)) << line;
        EXPECT_TRUE(line.ends_with(own_engine)) << line;
      }
    }
    EXPECT_EQ(about_clamd, test.notice.empty() && test.server.empty() ? 0u : 1u) << result.output;
    if (!test.notice.empty()) {
      EXPECT_TRUE(has(report(), "clamd des Systems")) << report();
    }
    fs::remove_all(drive() / "SCANNER");
  }
}

// clamd calls a file beyond its MaxFileSize OK without judging it: such a
// file is not sent to the system's clamd at all, and is reported as not
// judged in full.
TEST_F(ServerScan, AFileBeyondTheSystemClamdsFileLimitIsNotHandedOver) {
  writeFile(tree() / "GROSS.COM", "MZ" + std::string(2 << 20, 'x') + eicar());
  writeFile(tree() / "KLEIN.COM", "MZ klein");
  ClamdServer server(servers_.path() / "a", SCAN_TEST_DATABASE, "1M", "MaxFileSize 1M\n");
  ASSERT_TRUE(server.ready()) << server.log();
  const fs::path program = installWithSettings("clamdconf=" + server.configuration().string() + "\r\n");
  const Result result = finish(start(words({"C:\\TREE"}), false, program));
  EXPECT_EQ(result.status, 2) << result.output << result.errors;
  EXPECT_TRUE(has(report(), "C:\\TREE\\GROSS.COM: nicht vollst\x84ndig gepr\x81""ft (Grenze des Servers: Datei zu gro\xe1, "
                            "MaxFileSize 1M)\r\n"))
      << report();
  EXPECT_TRUE(has(report(), "C:\\TREE\\KLEIN.COM: ok\r\n")) << report();
  EXPECT_TRUE(has(server.log(), "/TREE/KLEIN.COM: OK")) << server.log();
}

// The test database's second signature, found anywhere in a file.  It is
// read from the database, so that this program's own file does not hold
// it: the scans of other tests check the files of the running programs.
std::string testPattern() {
  const std::string database = readFile(fs::path(SCAN_TEST_DATABASE) / "korax-test.ndb");
  const std::string name = "KORAX.Test.Muster:0:*:";
  const std::size_t start = database.find(name) + name.size();
  const std::string hex = database.substr(start, database.find_first_not_of("0123456789abcdef", start) - start);
  std::string pattern;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) pattern += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  return pattern;
}

// EICAR in a zip in a zip ... `levels` deep.
std::string nestedZip(int levels) {
  std::string contents = eicar();
  std::string name = "eicar.com";
  for (int level = 1; level <= levels; ++level) {
    contents = testing::storedZip(name, contents);
    name = "ebene" + std::to_string(level) + ".zip";
  }
  return contents;
}

// A clamd's OK counts only within its limits: a file beyond its file or
// stream size is not sent at all, and where the server does not say when
// it stops short (AlertExceedsMax), an OK for an archive is not taken for
// clean.  What a server names as a limit is no find: with /DEL it stays.
TEST_F(ServerScan, AnOkCountsOnlyWithinTheServersLimits) {
  // The pattern after the first megabyte: beyond a MaxFileSize of 1M.
  const std::map<std::string, std::string> files = {
      {"GROSS.COM", "MZ" + std::string(1 << 20, 'x') + testPattern() + std::string(512 << 10, 'y')},
      {"TIEF.ZIP", nestedZip(20)},  // beyond clamd's MaxRecursion of 17, within the own engine's 40
      {"SAUBER.ZIP", testing::storedZip("liesmich.txt", "nur Text\r\n")},
      {"KLEIN.COM", "MZ klein"},
      {"EICAR.COM", eicar()},
  };
  enum class Road { OwnEngine, SystemClamd, Settings, ServerSwitch };
  struct Case {
    std::string name;
    std::string clamdLines;  // the server's own configuration, beyond the test's
    Road road;
    bool onSocket;  // the open files handed over, else streams
    std::string keys;  // SCAN.INI's lines after the server's
    std::map<std::string, std::string> lines;  // what the report says after each file's name
    int incomplete;
  };
  const std::string found = "KORAX.Test.";
  const std::string short_of = "nicht vollst\x84ndig gepr\x81""ft (Grenze des Servers: ";
  const std::string too_large = short_of + "Datei zu gro\xe1, MaxFileSize 1M)";
  const std::string archive_off = short_of + "ein Archiv (MaxRecursion 17, MaxFiles 10000), und AlertExceedsMax ist aus)";
  const std::string archive_unknown = short_of + "ein Archiv, und ob AlertExceedsMax an ist, ist nicht bekannt)";
  const std::string said_too_large = short_of + "Datei zu gro\xe1, MaxFileSize)";
  const std::string said_too_deep = short_of + "zu tief verschachtelt, MaxRecursion)";
  const std::string reports = "AlertExceedsMax yes\nMaxFileSize 1M\n";
  const std::vector<Case> cases = {
      {"the own engine", "", Road::OwnEngine, false, "",
       {{"GROSS.COM", found + "Muster"}, {"TIEF.ZIP", found + "EICAR"}, {"SAUBER.ZIP", "ok"}},
       0},
      {"MaxFileSize from the system's clamd.conf", "MaxFileSize 1M\n", Road::SystemClamd, true, "",
       {{"GROSS.COM", too_large}, {"TIEF.ZIP", archive_off}, {"SAUBER.ZIP", archive_off}},
       3},
      {"MaxFileSize from SCAN.INI, over TCP", "MaxFileSize 1M\n", Road::Settings, false,
       "servermaxfilesize=1M\r\nserverstreammaxlength=10M\r\n",
       {{"GROSS.COM", too_large}, {"TIEF.ZIP", archive_off}, {"SAUBER.ZIP", archive_off}},
       3},
      {"StreamMaxLength from SCAN.INI, over TCP", "", Road::Settings, false, "serverstreammaxlength=1M\r\n",
       {{"GROSS.COM", short_of + "Datei zu gro\xe1, StreamMaxLength 1M)"},
        {"TIEF.ZIP", archive_off},
        {"SAUBER.ZIP", archive_off}},
       3},
      {"a server that names its limits, over its socket", reports, Road::Settings, true,
       "serveralertexceedsmax=yes\r\n",
       {{"GROSS.COM", said_too_large}, {"TIEF.ZIP", said_too_deep}, {"SAUBER.ZIP", "ok"}},
       2},
      {"a server that names its limits, over TCP", reports, Road::Settings, false, "SERVERALERTEXCEEDSMAX = Yes\r\n",
       {{"GROSS.COM", said_too_large}, {"TIEF.ZIP", said_too_deep}, {"SAUBER.ZIP", "ok"}},
       2},
      {"/SERVER on a server of SCAN.INI, with the limits stated there", reports, Road::ServerSwitch, false,
       "serveralertexceedsmax=yes\r\n",
       {{"GROSS.COM", said_too_large}, {"TIEF.ZIP", said_too_deep}, {"SAUBER.ZIP", "ok"}},
       2},
      {"a server scan knows nothing of, that names its limits, over its socket", reports, Road::ServerSwitch,
       true, "",
       {{"GROSS.COM", said_too_large}, {"TIEF.ZIP", said_too_deep}, {"SAUBER.ZIP", archive_unknown}},
       3},
      {"a server scan knows nothing of, that names its limits, over TCP", reports, Road::ServerSwitch, false, "",
       {{"GROSS.COM", said_too_large}, {"TIEF.ZIP", said_too_deep}, {"SAUBER.ZIP", archive_unknown}},
       3},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const Case& test = cases[row];
    SCOPED_TRACE(test.name);
    fs::remove_all(tree());
    for (const auto& [name, contents] : files) writeFile(tree() / name, contents);
    // A stream far beyond the file limit, which the server takes.
    ClamdServer server(servers_.path() / std::to_string(row), SCAN_TEST_DATABASE, "10M", test.clamdLines);
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string address = test.onSocket ? server.socket().string() : server.tcp();
    std::vector<std::string> switches = {"/DEL"};
    std::string settings;
    if (test.road == Road::SystemClamd) settings = "clamdconf=" + server.configuration().string() + "\r\n";
    if (!test.keys.empty()) settings = "server=" + address + "\r\n" + test.keys;
    if (test.road == Road::ServerSwitch) switches = {"/DEL", "/SERVER", address};
    const fs::path program = installWithSettings(settings);
    const Result result = finish(start(words({"C:\\TREE"}, words(switches)), test.road != Road::SystemClamd, program));
    std::map<std::string, std::string> expected = test.lines;
    expected["KLEIN.COM"] = "ok";
    expected["EICAR.COM"] = found + "EICAR";
    const std::vector<std::string> lines = withoutMemberChains(fileLines());
    std::size_t finds = 0;
    for (const auto& [name, line] : expected) {
      const bool find = line.starts_with(found);
      finds += find ? 1 : 0;
      EXPECT_EQ(countOf(lines, "C:\\TREE\\" + name + ": " + line), 1u) << name << "\n" << report();
      EXPECT_EQ(fs::exists(tree() / name), !find) << name << ": deleted only when found\n" << report();
      if (!find) {
        EXPECT_EQ(readFile(tree() / name), files.at(name)) << name;
      }
    }
    EXPECT_TRUE(has(report(), "  Infizierte Dateien:       " + std::to_string(finds) + "\r\n")) << report();
    EXPECT_EQ(has(report(), "  Nicht vollst\x84ndig gepr\x81""ft: " + std::to_string(test.incomplete) + "\r\n"),
              test.incomplete > 0)
        << report();
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    if (test.road != Road::OwnEngine) {
      EXPECT_TRUE(has(report(), "  Server " + address + ": ClamAV")) << report();
      EXPECT_EQ(server.streamsJudged() == 0, test.onSocket) << server.log();
    }
    fs::remove_all(drive() / "SCANNER");
  }
}

// clamd stops at MaxScanTime and, without AlertExceedsMax, says OK for
// what it did not finish: an OK that took the server that long is not
// taken for clean.
// Far more than a server judges in the millisecond it is given, the
// pattern at the end.
std::string slowToJudge() {
  std::string contents = "MZ";
  std::uint32_t state = 1;
  while (contents.size() < (std::size_t{32} << 20)) {
    state = state * 1664525u + 1013904223u;
    contents += static_cast<char>(state >> 24);
  }
  return contents + testPattern();
}

TEST_F(ServerScan, AnOkThatTookTheServersScanTimeIsNotTakenForClean) {
  const std::string contents = slowToJudge();
  writeFile(tree() / "LANG.COM", contents);
  struct Case {
    std::string name;
    bool systemClamd;  // else a server of SCAN.INI, over TCP
  };
  for (const Case& test : {Case{"the system's clamd.conf", true}, Case{"SCAN.INI, over TCP", false}}) {
    SCOPED_TRACE(test.name);
    ClamdServer server(servers_.path() / (test.systemClamd ? "a" : "b"), SCAN_TEST_DATABASE, "100M", "MaxScanTime 1\n");
    ASSERT_TRUE(server.ready()) << server.log();
    const fs::path program = installWithSettings(
        test.systemClamd ? "clamdconf=" + server.configuration().string() + "\r\n"
                         : "server=" + server.tcp() + "\r\nservermaxscantime=1\r\n");
    const Result result = finish(start(words({"C:\\TREE", "/DEL"}), !test.systemClamd, program));
    EXPECT_EQ(result.status, 2) << result.output << result.errors;
    EXPECT_TRUE(has(report(), "C:\\TREE\\LANG.COM: nicht vollst\x84ndig gepr\x81""ft (Grenze des Servers: Pr\x81""fung "
                              "dauerte zu lange, MaxScanTime)\r\n"))
        << report();
    EXPECT_EQ(readFile(tree() / "LANG.COM"), contents);
    EXPECT_TRUE(has(server.log(), ": OK")) << "the server said OK\n" << server.log();
    fs::remove_all(drive() / "SCANNER");
  }
}

// The limits in the system's clamd.conf are those clamd 1.4 takes: the
// first line of each, and 32 bits of a number.  clamd says OK for a file
// it stopped short on: such a file is reported as not judged in full,
// never as clean.
TEST_F(ServerScan, TheSystemClamdsLimitsAreTheOnesItTakes) {
  struct Case {
    std::string name;
    std::string clamdLines;
    std::string contents;  // of GROSS.COM
    std::string limitWords;
  };
  const std::vector<Case> cases = {
      {"a larger file limit further down", "MaxFileSize 1M\nMaxFileSize 0\n",
       "MZ" + std::string(1 << 20, 'x') + testPattern(), "Datei zu gro\xe1, MaxFileSize 1M"},
      // 1 millisecond for clamd.
      {"a scan time beyond 32 bits", "MaxScanTime 4294967297\n", slowToJudge(),
       "Pr\x81""fung dauerte zu lange, MaxScanTime"},
  };
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const Case& test = cases[row];
    SCOPED_TRACE(test.name);
    fs::remove_all(tree());
    writeFile(tree() / "GROSS.COM", test.contents);
    writeFile(tree() / "KLEIN.COM", "MZ klein");
    ClamdServer server(servers_.path() / ("limits" + std::to_string(row)), SCAN_TEST_DATABASE, "1M",
                       test.clamdLines);
    ASSERT_TRUE(server.ready()) << server.log();
    const fs::path program = installWithSettings("clamdconf=" + server.configuration().string() + "\r\n");
    const Result result = finish(start(words({"C:\\TREE"}), false, program));
    EXPECT_EQ(result.status, 2) << result.output << result.errors;
    EXPECT_TRUE(has(report(), "C:\\TREE\\GROSS.COM: nicht vollst\x84ndig gepr\x81""ft (Grenze des Servers: " +
                                  test.limitWords + ")\r\n"))
        << report();
    fs::remove_all(drive() / "SCANNER");
  }
}

// What a clamd's database date is, in its answer to VERSION.
std::string clamdDay(std::time_t when) {
  // The form is "weekday month day time year" in local time, with %e padding a one-digit day with
  // a blank. That makes 24 characters and the closing zero, which fit the 64 bytes; strftime
  // leaves the buffer undefined when they do not.
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
  return text;
}

// The age of a database is read from its files' times for the own engine and from the VERSION
// answer for a server. Both ways must give the same 30 days, and a new database must bring no
// remark.
TEST_F(ServerScan, AnOldDatabaseIsSaidPlainly) {
  writeFile(tree() / "EICAR.COM", eicar());
  // Read once, so that all the ages rest on the same moment. Thirty days and 5 hours are 2610000
  // seconds, which is still 30 whole days with an hour more or less.
  const std::time_t now = std::time(nullptr);
  // A few hours beyond the days, so that no change of summer time counts.
  const std::time_t month_ago = now - 30 * 24 * 3600 - 5 * 3600;
  // The test signatures under another name: a database to keep up to date.
  const fs::path old_database = servers_.path() / "alt";
  const fs::path new_database = servers_.path() / "neu";
  for (const fs::path& directory : {old_database, new_database}) {
    fs::create_directories(directory);
    // The copies count as new; only the one in old_database is set back below.
    fs::copy_file(fs::path(SCAN_TEST_DATABASE) / "korax-test.ndb", directory / "signaturen.ndb");
  }
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the time of
  // modification, the one set a month back.
  const timespec times[2] = {{0, UTIME_OMIT}, {month_ago, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (old_database / "signaturen.ndb").c_str(), times, 0), 0);

  StandInPlan old_server;
  // The answer has three parts between slashes, and the last is the date from which the age is
  // worked out.
  old_server.version = "ClamAV 1.4.6/27000/" + clamdDay(month_ago);
  StandInPlan new_server;
  new_server.version = "ClamAV 1.4.6/27500/" + clamdDay(now - 3600);
  const ClamdStandIn old_clamd(servers_.path() / "alt.sock", old_server);
  const ClamdStandIn new_clamd(servers_.path() / "neu.sock", new_server);
  ASSERT_TRUE(old_clamd.ready() && new_clamd.ready());
  const fs::path old_clamd_conf = servers_.path() / "alt.conf";
  writeFile(old_clamd_conf, "LocalSocket " + old_clamd.address() + "\n");

  struct Case {
    std::string name;
    std::vector<std::string> words;
    // Used by the row for the system's clamd, which names no server on the command line.
    std::string settings;  // SCAN.INI
    std::string age;       // what is said of it; none for a database that is not old
  };
  const std::string days = "Die Datenbank ist 30 Tage alt (Stand ";
  const std::string own_hint = "Neu laden: als root freshclam aufrufen";
  const std::string server_hint = "Neu laden: auf dem Server freshclam aufrufen";
  const std::vector<Case> cases = {
      {"the own engine's, by its files' times", {"/DATABASE", old_database.string()}, "", days},
      {"the own engine's, new", {"/DATABASE", new_database.string()}, "", ""},
      {"a server's, by its version", {"/SERVER", old_clamd.address()}, "", "Server " + old_clamd.address() + ": " + days},
      {"a server's, new", {"/SERVER", new_clamd.address()}, "", ""},
      {"the system's clamd's", {}, "clamdconf=" + old_clamd_conf.string() + "\r\n",
       "Server " + old_clamd.address() + ": " + days},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path program = installWithSettings(test.settings);
    const Result result = finish(start(words({"C:\\TREE"}, words(test.words)), false, program));
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_TRUE(has(report(), "C:\\TREE\\EICAR.COM: KORAX.Test.EICAR")) << report();
    // The hint depends on whose database is old: a server's, the system's clamd included, has to
    // be renewed there, the own one here. The test for empty comes first because front() must not
    // be called on an empty vector.
    const std::string hint = test.words.empty() || test.words.front() == "/SERVER" ? server_hint : own_hint;
    // Report and screen have to say the same. The words looked for are plain ASCII, so the two
    // character sets make no difference here.
    for (const std::string& text : {report(), result.output}) {
      EXPECT_EQ(has(text, "Tage alt"), !test.age.empty()) << text;
      if (test.age.empty()) continue;
      // The line feed in front requires the remark to start a line of its own.
      EXPECT_TRUE(has(text, "\n" + test.age)) << text;
      EXPECT_TRUE(has(text, hint)) << text;
    }
    fs::remove_all(drive() / "SCANNER");
  }
}

// SCAN.INI is read as any file scan is given: a name that leads to a pipe
// nobody writes to, or to a device without end, does not hold the run, and
// a settings file is of a few lines.
TEST_F(ServerScan, ASettingsFileThatIsNoneStopsTheRun) {
  writeFile(tree() / "EICAR.COM", eicar());
  // 64 KB in all, a comment and then the line that counts.
  const std::string engine_local = "engine=local\r\n";
  const std::string within = "; " + std::string((64 << 10) - 4 - engine_local.size(), 'x') + "\r\n" + engine_local;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;  // SCAN.INI
    std::string error;                         // none for a run
  };
  const std::vector<Case> cases = {
      {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "scan: SCAN.INI kann nicht gelesen werden: keine Datei\n"},
      {"a device without end", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "scan: SCAN.INI kann nicht gelesen werden: keine Datei\n"},
      {"a directory", [](const fs::path& file) { fs::create_directory(file); },
       "scan: SCAN.INI kann nicht gelesen werden: keine Datei\n"},
      {"longer than 64 KB", [&within](const fs::path& file) { writeFile(file, "; " + within); },
       "scan: SCAN.INI ist l\xc3\xa4nger als 64 KB\n"},
      {"64 KB", [&within](const fs::path& file) { writeFile(file, within); }, ""},
  };
  const fs::path program = installWithSettings("");
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path settings = program.parent_path() / "SCAN.INI";
    fs::remove_all(settings);
    test.make(settings);
    const Result result = finish(start(words({"C:\\TREE"}), true, program));
    if (test.error.empty()) {
      EXPECT_EQ(result.status, 1) << result.output << result.errors;
      continue;
    }
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.errors, test.error);
    EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
  }
}

// The second line lacks its "=", so the run has to stop before it scans. Had it gone on, the EICAR
// file would have given status 1 and a report.
TEST_F(ServerScan, ASettingsFileThatCannotBeUsedStopsTheRun) {
  writeFile(tree() / "EICAR.COM", eicar());
  const fs::path program = installWithSettings("; Server\r\nserver 127.0.0.1:3310\r\n");
  const Result result = finish(start(words({"C:\\TREE"}), true, program));
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(has(result.errors, "scan: SCAN.INI, Zeile 2: ")) << result.errors;
  // Counts line feeds, so a second message after the first would be noticed.
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << "one line";
  // The report named in kReportAll must not even be created, so that nobody takes an empty one for
  // the result of a scan.
  EXPECT_FALSE(fs::exists(drive() / "KORAXREP.DAT"));
}

}  // namespace
}  // namespace korax::scanner
