// SCAN.INI, the addresses of servers, clamd's own configuration, and what
// a server's answers mean.
#include "scanner/scanner_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;

// One row of the SCAN.INI table. The defaults are what the parser must yield for a text that says
// nothing about a field, so a row names only what it changes. Rows are filled by position: one
// that sets clamdConfig has to spell out timeout, errorPart and limits before it.
struct SettingsCase {
  std::string name;
  std::string text;
  std::vector<std::string> servers;  // as shown
  int timeoutSeconds = 60;
  // A non-empty text here turns the row into a refusal; the loop then leaves the fields for
  // servers, limits and the rest unread.
  std::string errorPart = {};  // set for a file that must be refused
  EngineLimits limits = {};
  std::string clamdConfig = "/etc/clamav/clamd.conf";
  bool localEngineOnly = false;
};

// Starts from the default limits and lets the change edit them, so that a row can build its limits
// inside the initializer list. The parameter is a plain function pointer, which a lambda converts
// to only if it captures nothing.
EngineLimits limitsWith(void (*change)(EngineLimits&)) {
  EngineLimits limits;
  change(limits);
  return limits;
}

TEST(ScannerSettings, ReadsServersTimeoutAndLimits) {
  // Line numbers in messages start at 1 and count comment lines: after "; ok" the faulty entry is
  // in Zeile 2. In the row with the byte 0x1A, "kaputt" has no "=" and would be refused if it were
  // read, so its success shows that reading stops at the mark. The row with maxfilesize=2048
  // expects default limits, which ties the default to 2048 megabytes.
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
         // Fills the struct in the order of its members. The two sizes are written in megabytes in
         // SCAN.INI, so 100 becomes 100 * kMegabyte, while recursion, files and seconds are taken
         // as they stand.
         limits = {100 * EngineLimits::kMegabyte, 300 * EngineLimits::kMegabyte, 17, 10, 5};
       })},
      {"the largest file size is what the engine can take", "maxfilesize=2048\r\n", {}, 60, "", {}},
      {"a limit of nothing", "maxfiles=0\r\n", {}, 60, "maxfiles braucht eine Zahl von 1 bis"},
      {"a limit beyond the engine's", "maxrecursion=256\r\n", {}, 60, "maxrecursion braucht eine Zahl von 1 bis 255"},
      {"a size with a unit", "maxscansize=300M\r\n", {}, 60, "maxscansize braucht eine Zahl"},
      {"clamd's configuration elsewhere", "clamdconf=/opt/clamav/etc/clamd.conf\r\n", {}, 60, "", {},
       "/opt/clamav/etc/clamd.conf"},
      {"a relative clamd configuration", "clamdconf=clamd.conf\r\n", {}, 60, "clamdconf braucht einen absoluten"},
      {"a DOS path for clamd's configuration", "clamdconf=C:\\CLAMD.CONF\r\n", {}, 60,
       "clamdconf braucht einen absoluten"},
      {"the own engine only, any letter case", "Engine = Local\r\n", {}, 60, "", {}, "/etc/clamav/clamd.conf", true},
      {"another engine", "engine=clamd\r\n", {}, 60, "engine kennt nur local"},
  };
  for (const SettingsCase& test : cases) {
    SCOPED_TRACE(test.name);
    const auto parsed = parseScannerSettings(test.text);
    // The parser returns either an error or settings, and the kind has to be checked before
    // std::get, which throws for the alternative that is not held. A failing ASSERT leaves the
    // whole test, so later rows are not tried then.
    if (!test.errorPart.empty()) {
      ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed));
      EXPECT_NE(std::get<SettingsError>(parsed).message.find(test.errorPart), std::string::npos)
          << std::get<SettingsError>(parsed).message;
      // A refused text has no settings to compare; going on would ask the variant for the wrong
      // alternative.
      continue;
    }
    // The message after << is evaluated only when the assertion fails, that is, when the variant
    // does hold the error.
    ASSERT_TRUE(std::holds_alternative<ScannerSettings>(parsed)) << std::get<SettingsError>(parsed).message;
    const ScannerSettings& settings = std::get<ScannerSettings>(parsed);
    // The vectors are compared element by element, so the order of the servers and their number
    // count, not just their presence.
    std::vector<std::string> shown;
    for (const ServerAddress& server : settings.servers) shown.push_back(server.shown);
    EXPECT_EQ(shown, test.servers);
    EXPECT_EQ(settings.timeout, std::chrono::seconds(test.timeoutSeconds));
    EXPECT_TRUE(settings.limits == test.limits);
    EXPECT_EQ(settings.clamdConfig, test.clamdConfig);
    EXPECT_EQ(settings.localEngineOnly, test.localEngineOnly);
  }
}

// Feeds configuration text straight to clamdAddressOf, without a file, and checks the address, the
// reason for having none, and the size up to which files may be handed over open.
TEST(ClamdConfig, GivesTheAddressClamdListensOn) {
  struct ConfigCase {
    std::string name;
    std::string text;
    // Also decides the expected kind: an empty address stands for Unusable, any other for Found.
    std::string address;  // as shown; none when it names no usable one
    std::string errorPart = {};
    // Rows that give no readable size expect this default. "viel" and a number too large for 64
    // bits both fall back to it rather than making the address unusable.
    std::uint64_t handOverLimit = ServerAddress::kUsualFileLimit;
  };
  // Expected when MaxFileSize and MaxScanSize are both 0, which means no limit: the largest 64-bit
  // value, so that any size compares as within it.
  constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
  // The hand-over limit is the smaller of the two sizes: 200M and 50m give 50 << 20 = 52428800
  // bytes. A 0 takes a size out of the comparison, so MaxFileSize 0 alone leaves 100 << 20, the
  // scan limit that applies when none is written. A LocalSocket without a value is passed over,
  // and the TCPSocket after it still gives an address.
  const std::vector<ConfigCase> cases = {
      {"Debian's", "#Automatically Generated\nLocalSocket /var/run/clamav/clamd.ctl\nFixStaleSocket true\n",
       "/var/run/clamav/clamd.ctl"},
      {"the socket before TCP", "TCPSocket 3310\nTCPAddr 127.0.0.1\nLocalSocket /run/clamd.sock\n", "/run/clamd.sock"},
      {"TCP on its first address", "TCPSocket 3310\r\nTCPAddr 10.0.0.5\r\nTCPAddr 127.0.0.1\r\n", "10.0.0.5:3310"},
      {"TCP on every address", "TCPSocket 3310\n", "127.0.0.1:3310"},
      {"TCP on an IPv6 address", "TCPSocket 3310\nTCPAddr ::1\n", "[::1]:3310"},
      {"blanks, tabs, quotes and letter case", "  localsocket\t\"/run/a b.sock\"  \n", "/run/a b.sock"},
      {"the later line wins", "LocalSocket /run/eins\nLocalSocket /run/zwei\n", "/run/zwei"},
      {"commented out", "#LocalSocket /run/clamd.sock\n# TCPSocket 3310\n", "", "weder LocalSocket noch TCPSocket"},
      {"empty", "", "", "weder LocalSocket noch TCPSocket"},
      {"a relative socket", "LocalSocket clamd.sock\n", "", "LocalSocket ist kein absoluter Pfad"},
      {"a port that is no number", "TCPSocket drei\n", "", "TCPSocket/TCPAddr unbrauchbar"},
      {"a name without value", "LocalSocket\nTCPSocket 3310\n", "127.0.0.1:3310"},
      // Files up to the size clamd judges in full are handed over open.
      {"its file limit", "LocalSocket /s\nMaxFileSize 10M\n", "/s", "", 10 << 20},
      {"its scan limit below the file limit", "LocalSocket /s\nMaxFileSize 200M\nMaxScanSize 50m\n", "/s", "",
       50 << 20},
      {"in kilobytes", "LocalSocket /s\nMaxFileSize 512K\n", "/s", "", 512 << 10},
      {"no file limit", "LocalSocket /s\nMaxFileSize 0\n", "/s", "", 100 << 20},
      {"no limits at all", "LocalSocket /s\nMaxFileSize 0\nMaxScanSize 0\n", "/s", "", unlimited},
      {"a limit that is no size", "LocalSocket /s\nMaxFileSize viel\n", "/s"},
      {"a limit beyond any number", "LocalSocket /s\nMaxFileSize 99999999999999999999M\n", "/s"},
  };
  for (const ConfigCase& test : cases) {
    SCOPED_TRACE(test.name);
    const ClamdLookup lookup = clamdAddressOf(test.text);
    EXPECT_EQ(lookup.kind, test.address.empty() ? ClamdLookup::Kind::Unusable : ClamdLookup::Kind::Found);
    EXPECT_EQ(lookup.address.shown, test.address);
    // Finding an empty string succeeds at position 0, so rows without an expected reason pass here
    // whatever the reason says.
    EXPECT_NE(lookup.why.find(test.errorPart), std::string::npos) << lookup.why;
    // An unusable address has no limit worth comparing.
    if (!test.address.empty()) {
      EXPECT_EQ(lookup.address.handOverLimit, test.handOverLimit);
    }
  }
}

// Goes through readClamdConfig, which has to tell a path that does not exist (Missing) from one
// that exists but is no regular file (Unusable).
TEST(ClamdConfig, AFileThatIsNotThereOrNoFileIsNoAddress) {
  testing::TemporaryDirectory directory;
  testing::writeFile(directory.path() / "clamd.conf", "LocalSocket /run/clamd.sock\n");
  const fs::path fifo = directory.path() / "fifo.conf";
  // Has to succeed before the table is used: without the pipe its row would meet a missing file
  // and expect the wrong kind.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct FileCase {
    std::string name;
    fs::path file;
    ClamdLookup::Kind kind;
    std::string whyPart;
  };
  const std::vector<FileCase> cases = {
      {"a file", directory.path() / "clamd.conf", ClamdLookup::Kind::Found, ""},
      {"none", directory.path() / "fehlt.conf", ClamdLookup::Kind::Missing, "fehlt.conf: nicht gefunden"},
      {"a directory", directory.path(), ClamdLookup::Kind::Unusable, ": keine Datei"},
      // A pipe nobody writes to would hold the run.
      {"a pipe", fifo, ClamdLookup::Kind::Unusable, "fifo.conf: keine Datei"},
  };
  for (const FileCase& test : cases) {
    SCOPED_TRACE(test.name);
    const ClamdLookup lookup = readClamdConfig(test.file);
    EXPECT_EQ(lookup.kind, test.kind);
    // The expected parts begin at the file's name or at the colon after it, because the directory
    // before them differs from run to run.
    EXPECT_NE(lookup.why.find(test.whyPart), std::string::npos) << lookup.why;
  }
}

// The two forms of an address fill different members: a path goes to socketPath, while host and
// port leave socketPath empty.
TEST(ScannerSettings, AddressesAreSocketsOrHostAndPort) {
  const auto socket = parseServerAddress("/run/clamav/clamd.ctl");
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->socketPath, "/run/clamav/clamd.ctl");
  const auto ipv6 = parseServerAddress("[::1]:3310");
  ASSERT_TRUE(ipv6);
  // The brackets only separate the address from the port and are not part of the host; the shown
  // form, checked in the table above, keeps them.
  EXPECT_EQ(ipv6->host, "::1");
  EXPECT_EQ(ipv6->port, "3310");
  EXPECT_TRUE(ipv6->socketPath.empty());
}

// A directory without SCAN.INI gives settings and not an error, so a missing file is no reason to
// stop. The file is then written in lower case, and its one server must turn up.
TEST(ScannerSettings, TheFileIsFoundInAnyLetterCase) {
  testing::TemporaryDirectory directory;
  EXPECT_FALSE(findSettingsFile(directory.path()));
  EXPECT_TRUE(std::holds_alternative<ScannerSettings>(readScannerSettings(directory.path())));
  testing::writeFile(directory.path() / "scan.ini", "server=/tmp/s\r\n");
  const auto settings = readScannerSettings(directory.path());
  ASSERT_TRUE(std::holds_alternative<ScannerSettings>(settings));
  EXPECT_EQ(std::get<ScannerSettings>(settings).servers.size(), 1u);
}

// An answer is an optional request number, then "stream" or "fd[digits]", then the outcome.
// Whatever does not fit is Failed and never Clean: "stream: FOUND" names no virus and "fd[1x]" no
// descriptor, so both come back whole in the detail. For a find the detail is the bare name, for
// an ERROR the server's text after "Server: ", apart from the size limit, which has wording of its
// own.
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
      {"stream: Can't allocate memory ERROR", Verdict::Kind::Failed, "Server: Can't allocate memory"},
      {"5: fd[12]: OK", Verdict::Kind::Clean, ""},
      {"6: fd[9]: KORAX.Test.EICAR.UNOFFICIAL FOUND", Verdict::Kind::Infected, "KORAX.Test.EICAR.UNOFFICIAL"},
      {"7: fd[12]: Not a regular file ERROR", Verdict::Kind::Failed, "Server: Not a regular file"},
      {"8: No file descriptor received. ERROR", Verdict::Kind::Failed, "Server: No file descriptor received."},
      {"fd[]: OK", Verdict::Kind::Failed, "unverständliche Antwort des Servers: fd[]: OK"},
      {"fd[1x]: OK", Verdict::Kind::Failed, "unverständliche Antwort des Servers: fd[1x]: OK"},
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
