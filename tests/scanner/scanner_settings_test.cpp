// SCAN.INI, the addresses of servers, and what a server's answers mean.
#include "scanner/scanner_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

struct SettingsCase {
  std::string name;
  std::string text;
  std::vector<std::string> servers;  // as shown
  int timeoutSeconds = 60;
  std::string errorPart = {};  // set for a file that must be refused
  EngineLimits limits = {};
};

EngineLimits limitsWith(void (*change)(EngineLimits&)) {
  EngineLimits limits;
  change(limits);
  return limits;
}

TEST(ScannerSettings, ReadsServersTimeoutAndLimits) {
  const std::vector<SettingsCase> cases = {
      {"empty: the local engine", "", {}},
      {"comments and blank lines", "; Scanner\r\n\r\n   ; eingerueckt\r\n", {}},
      {"servers in order, any letter case, blanks around",
       "server=/run/clamav/clamd.ctl\r\n  Server = scanner.local:3310 \r\nSERVER=[::1]:3310\r\n",
       {"/run/clamav/clamd.ctl", "scanner.local:3310", "[::1]:3310"}},
      {"timeout", "timeout=5\n", {}, 5},
      {"the end of file mark ends it", "server=a:1\r\n\x1a" "kaputt\r\n", {"a:1"}},
      {"a line without =", "; ok\r\nserver /tmp/s\r\n", {}, 60, "SCAN.INI, Zeile 2: kein Eintrag"},
      {"an unknown key", "sever=a:1\r\n", {}, 60, "SCAN.INI, Zeile 1: unbekannter Eintrag sever"},
      {"a server without port", "server=scanner\r\n", {}, 60, "keine Server-Adresse"},
      {"a port out of range", "server=scanner:70000\r\n", {}, 60, "keine Server-Adresse"},
      {"an empty server", "server=\r\n", {}, 60, "keine Server-Adresse"},
      {"a relative socket path", "server=clamd.ctl\r\n", {}, 60, "keine Server-Adresse"},
      {"an IPv6 address without brackets", "server=::1:3310\r\n", {}, 60, "keine Server-Adresse"},
      {"a timeout of no seconds", "timeout=0\r\n", {}, 60, "timeout braucht Sekunden"},
      {"a timeout that is no number", "timeout=lang\r\n", {}, 60, "timeout braucht Sekunden"},
      {"the engine's limits",
       "MaxFileSize=100\r\nmaxscansize=300\r\nmaxrecursion=17\r\nmaxfiles=10\r\nmaxscantime=5\r\n",
       {},
       60,
       "",
       limitsWith([](EngineLimits& limits) {
         limits = {100 * EngineLimits::kMegabyte, 300 * EngineLimits::kMegabyte, 17, 10, 5};
       })},
      {"the largest file size is what the engine can take", "maxfilesize=2048\r\n", {}, 60, "", {}},
      {"a limit of nothing", "maxfiles=0\r\n", {}, 60, "maxfiles braucht eine Zahl von 1 bis"},
      {"a limit beyond the engine's", "maxrecursion=256\r\n", {}, 60, "maxrecursion braucht eine Zahl von 1 bis 255"},
      {"a size with a unit", "maxscansize=300M\r\n", {}, 60, "maxscansize braucht eine Zahl"},
  };
  for (const SettingsCase& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = parseScannerSettings(test.text);
    if (!test.errorPart.empty()) {
      ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed));
      EXPECT_NE(std::get<SettingsError>(parsed).message.find(test.errorPart), std::string::npos)
          << std::get<SettingsError>(parsed).message;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ScannerSettings>(parsed)) << std::get<SettingsError>(parsed).message;
    const ScannerSettings& settings = std::get<ScannerSettings>(parsed);
    std::vector<std::string> shown;
    for (const ServerAddress& server : settings.servers) shown.push_back(server.shown);
    EXPECT_EQ(shown, test.servers);
    EXPECT_EQ(settings.timeout, std::chrono::seconds(test.timeoutSeconds));
    EXPECT_TRUE(settings.limits == test.limits);
  }
}

TEST(ScannerSettings, AddressesAreSocketsOrHostAndPort) {
  const auto socket = parseServerAddress("/run/clamav/clamd.ctl");
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->socketPath, "/run/clamav/clamd.ctl");
  const auto ipv6 = parseServerAddress("[::1]:3310");
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->host, "::1");
  EXPECT_EQ(ipv6->port, "3310");
  EXPECT_TRUE(ipv6->socketPath.empty());
}

TEST(ScannerSettings, TheFileIsFoundInAnyLetterCase) {
  testing::TemporaryDirectory directory;
  EXPECT_FALSE(findSettingsFile(directory.path()));
  EXPECT_TRUE(std::holds_alternative<ScannerSettings>(readScannerSettings(directory.path())));
  testing::writeFile(directory.path() / "scan.ini", "server=/tmp/s\r\n");
  const auto settings = readScannerSettings(directory.path());
  ASSERT_TRUE(std::holds_alternative<ScannerSettings>(settings));
  EXPECT_EQ(std::get<ScannerSettings>(settings).servers.size(), 1u);
}

TEST(ServerAnswers, MapOntoTheVerdictsOfTheLocalEngine) {
  struct AnswerCase {
    std::string answer;
    Verdict::Kind kind;
    std::string detail;
  };
  const std::vector<AnswerCase> cases = {
      {"stream: OK", Verdict::Kind::Clean, ""},
      {"12: stream: OK", Verdict::Kind::Clean, ""},
      {"3: stream: KORAX.Test.EICAR.UNOFFICIAL FOUND", Verdict::Kind::Infected, "KORAX.Test.EICAR.UNOFFICIAL"},
      {"4: INSTREAM size limit exceeded. ERROR", Verdict::Kind::Failed, "Größengrenze des Servers überschritten"},
      {"stream: Can't allocate memory ERROR", Verdict::Kind::Failed, "Server: stream: Can't allocate memory"},
      {"UNKNOWN COMMAND", Verdict::Kind::Failed, "unverständliche Antwort des Servers: UNKNOWN COMMAND"},
      {"stream: FOUND", Verdict::Kind::Failed, "unverständliche Antwort des Servers: stream: FOUND"},
      {"", Verdict::Kind::Failed, "unverständliche Antwort des Servers: "},
  };
  for (const AnswerCase& test : cases) {
    SCOPED_TRACE(test.answer);
    const Verdict verdict = verdictOfAnswer(test.answer);
    EXPECT_EQ(verdict.kind, test.kind);
    EXPECT_EQ(verdict.detail, test.detail);
  }
}

}  // namespace
}  // namespace korax::scanner
