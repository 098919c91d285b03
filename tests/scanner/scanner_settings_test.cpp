// SPDX-License-Identifier: GPL-2.0-or-later
// SCAN.INI, the addresses of servers, clamd's own configuration, and what
// a server's answers mean.
#include "scanner/config/scanner_settings.h"
#include "scanner/servers/clamd_answers.h"
#include "scanner/servers/clamd_connection.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/scanner/clamd_server.h"
#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;

// The largest file libclamav judges: clamd sets its file limit to it for
// none, and for any larger.
constexpr std::uint64_t kLibclamavLargestFile = 2147483645;

// One row of the settings table: a SCAN.INI text and what parsing it must give. The defaults stand
// for a file that says nothing, so a row names just what it changes. Rows are filled by position,
// so reaching a late field means spelling out those before it, as the engine=local row does with
// 60, an empty error, {} and the default path. A new field belongs at the end, or the values of
// existing rows shift.
struct SettingsCase {
  std::string name;
  std::string text;
  std::vector<std::string> servers;  // as shown
  int timeoutSeconds = 60;
  // Part of the message, not all of it. When it is set, the loop checks the error alone and the
  // row's other fields count for nothing.
  std::string errorPart = {};  // set for a file that must be refused
  EngineLimits limits = {};
  std::string clamdConfig = "/etc/clamav/clamd.conf";
  bool localEngineOnly = false;
};

// Starts from the defaults, so a limit the lambda leaves alone is still expected at its default.
// The parameter is a plain function pointer, so the lambda may not capture. ServerLimits has an
// overload of the same name further down, and the lambda's parameter type picks between the two.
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
         // Here the two sizes are plain numbers of megabytes: 100 becomes 100 * kMegabyte, and
         // 300M with its unit is refused in a row below. The keys that start with "server" take
         // clamd's notation instead, where a bare number means bytes. Recursion, files and time
         // are taken as they stand. The five values go in by position, so they depend on the order
         // of the fields in EngineLimits.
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
    // A row that expects an error ends here. Going on to std::get<ScannerSettings> would throw, as
    // the variant holds the error.
    if (!test.errorPart.empty()) {
      ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed));
      EXPECT_NE(std::get<SettingsError>(parsed).message.find(test.errorPart), std::string::npos)
          << std::get<SettingsError>(parsed).message;
      continue;
    }
    // The message after << is evaluated only when the assertion fails, which is when the variant
    // does hold a SettingsError. Evaluated on success, std::get would throw.
    ASSERT_TRUE(std::holds_alternative<ScannerSettings>(parsed)) << std::get<SettingsError>(parsed).message;
    const ScannerSettings& settings = std::get<ScannerSettings>(parsed);
    std::vector<std::string> shown;
    // Servers are compared by their shown text and in the order of the file, so a parser that
    // sorted them or dropped a repeated one would be noticed where a row has such servers.
    for (const ServerAddress& server : settings.servers) shown.push_back(server.shown);
    EXPECT_EQ(shown, test.servers);
    EXPECT_EQ(settings.timeout, std::chrono::seconds(test.timeoutSeconds));
    // A failure here says that some limit differs but not which one; the trace with the row's name
    // is the lead to follow.
    EXPECT_TRUE(settings.limits == test.limits);
    EXPECT_EQ(settings.clamdConfig, test.clamdConfig);
    EXPECT_EQ(settings.localEngineOnly, test.localEngineOnly);
  }
}

TEST(ClamdConfig, GivesTheAddressClamdListensOn) {
  // A row states the address and, for a usable one, the hand-over limit. An empty address means
  // that the lookup must be Unusable, so there is no separate field for the kind.
  struct ConfigCase {
    std::string name;
    std::string text;
    std::string address;  // as shown; none when it names no usable one
    std::string errorPart = {};
    // Files up to the size clamd judges in full are handed over open;
    // clamd's defaults where its file says nothing.
    std::uint64_t handOverLimit = 100 << 20;
  };
  // The hand-over limit expected is the smaller of the file and the scan limit. MaxFileSize 200M
  // with MaxScanSize 50m gives 50 << 20. MaxFileSize 0 leaves the scan limit's default to decide,
  // hence 400 << 20, and with both at 0 what remains is kLibclamavLargestFile. A value that is no
  // size, such as "viel", counts as not written and gives the default of 100 << 20. A LocalSocket
  // without a value is passed over in the same way, so the TCPSocket after it is used.
  const std::vector<ConfigCase> cases = {
      {"Debian's", "#Automatically Generated\nLocalSocket /var/run/clamav/clamd.ctl\nFixStaleSocket true\n",
       "/var/run/clamav/clamd.ctl"},
      {"the socket before TCP", "TCPSocket 3310\nTCPAddr 127.0.0.1\nLocalSocket /run/clamd.sock\n", "/run/clamd.sock"},
      {"TCP on its first address", "TCPSocket 3310\r\nTCPAddr 10.0.0.5\r\nTCPAddr 127.0.0.1\r\n", "10.0.0.5:3310"},
      {"TCP on every address", "TCPSocket 3310\n", "127.0.0.1:3310"},
      {"TCP on an IPv6 address", "TCPSocket 3310\nTCPAddr ::1\n", "[::1]:3310"},
      {"blanks, tabs, quotes and letter case", "  localsocket\t\"/run/a b.sock\"  \n", "/run/a b.sock"},
      // clamd 1.4 listens on the first.
      {"the first line counts", "LocalSocket /run/eins\nLocalSocket /run/zwei\n", "/run/eins"},
      {"commented out", "#LocalSocket /run/clamd.sock\n# TCPSocket 3310\n", "", "weder LocalSocket noch TCPSocket"},
      {"empty", "", "", "weder LocalSocket noch TCPSocket"},
      {"a relative socket", "LocalSocket clamd.sock\n", "", "LocalSocket ist kein absoluter Pfad"},
      {"a port that is no number", "TCPSocket drei\n", "", "TCPSocket/TCPAddr unbrauchbar"},
      {"a name without value", "LocalSocket\nTCPSocket 3310\n", "127.0.0.1:3310"},
      {"its file limit", "LocalSocket /s\nMaxFileSize 10M\n", "/s", "", 10 << 20},
      {"its scan limit below the file limit", "LocalSocket /s\nMaxFileSize 200M\nMaxScanSize 50m\n", "/s", "",
       50 << 20},
      {"in kilobytes", "LocalSocket /s\nMaxFileSize 512K\n", "/s", "", 512 << 10},
      {"no file limit", "LocalSocket /s\nMaxFileSize 0\n", "/s", "", std::uint64_t{400} << 20},
      {"on TCP too", "TCPSocket 3310\nMaxScanSize 20M\n", "127.0.0.1:3310", "", 20 << 20},
      {"no limits at all: libclamav's", "LocalSocket /s\nMaxFileSize 0\nMaxScanSize 0\n", "/s", "",
       kLibclamavLargestFile},
      {"a limit that is no size", "LocalSocket /s\nMaxFileSize viel\n", "/s"},
      {"a limit beyond any number", "LocalSocket /s\nMaxFileSize 99999999999999999999M\n", "/s", "",
       std::uint64_t{400} << 20},
      {"a larger file limit further down counts for nothing", "LocalSocket /s\nMaxFileSize 5M\nMaxFileSize 0\n",
       "/s", "", 5 << 20},
  };
  for (const ConfigCase& test : cases) {
    SCOPED_TRACE(test.name);
    const ClamdLookup lookup = clamdAddressOf(test.text);
    // The kind follows from the row's address. Missing cannot be expected here, because the text
    // is handed over directly and no file is looked for.
    EXPECT_EQ(lookup.kind, test.address.empty() ? ClamdLookup::Kind::Unusable : ClamdLookup::Kind::Found);
    EXPECT_EQ(lookup.address.shown, test.address);
    const std::string why = outcomeText(lookup.file, lookup.why);
    // An empty errorPart is found in every string, so for rows without one this line checks
    // nothing.
    EXPECT_NE(why.find(test.errorPart), std::string::npos) << why;
    // An unusable lookup has no address whose limit could mean anything, so the limit is compared
    // just for the rows that name one.
    if (!test.address.empty()) {
      EXPECT_EQ(lookup.address.handOverLimit(), test.handOverLimit);
    }
  }
}

// Sets known first, because limits read from a clamd.conf or stated in SCAN.INI are expected to
// count as known, unlike a plain ServerLimits{}. The change runs after that: a lambda that assigns
// the whole struct overwrites known too and has to give it again.
ServerLimits limitsWith(void (*change)(ServerLimits&)) {
  ServerLimits limits;
  limits.known = true;
  change(limits);
  return limits;
}

// What a server judges in full, from its clamd.conf or stated in SCAN.INI
// in clamd.conf's words; clamd's defaults for what neither says.
TEST(ServerLimits, AreReadAsClamdReadsThem) {
  // Each row sends the same limits down two roads, clamd.conf and SCAN.INI, and expects one result
  // from both. They part where a value is bad: clamd.conf's is passed over and the default stays,
  // while SCAN.INI's is refused with errorPart. In such a row, limits therefore describes
  // clamd.conf alone.
  struct LimitsCase {
    std::string name;
    std::string config;    // clamd.conf, after its LocalSocket
    std::string settings;  // SCAN.INI's lines after its server
    ServerLimits limits;
    std::string errorPart = {};  // SCAN.INI's
  };
  // The first row states servermaxfiles=10000, which is the default anyway, so that SCAN.INI says
  // something about the server and its limits become known. In the message about sizes the literal
  // is split before the last e, because e is a hex digit and would otherwise be read as part of
  // the escape \xe1.
  const std::vector<LimitsCase> cases = {
      {"clamd's defaults", "LogClean yes\n", "servermaxfiles=10000\r\n", limitsWith([](ServerLimits&) {})},
      {"all of them, in any letter case",
       "MaxFileSize 1M\nmaxscansize 2m\nStreamMaxLength 512K\nMaxRecursion 5\nMaxFiles 7\nMaxScanTime 9000\n"
       "AlertExceedsMax yes\n",
       "servermaxfilesize=1M\r\nServerMaxScanSize = 2m\r\nSERVERSTREAMMAXLENGTH=512K\r\nservermaxrecursion=5\r\n"
       "servermaxfiles=7\r\nservermaxscantime=9000\r\nserveralertexceedsmax=yes\r\n",
       limitsWith([](ServerLimits& limits) {
         // Replaces the whole struct by position, the flags at the end included, so the known set
         // by limitsWith has to be repeated here.
         limits = {1 << 20, 2 << 20, 512 << 10, 5, 7, 9000, true, true};
       })},
      {"bytes, and 0 for none", "MaxFileSize 1000\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 0\n",
       "servermaxfilesize=1000\r\nservermaxscansize=0\r\nservermaxfiles=0\r\nservermaxscantime=0\r\n",
       limitsWith([](ServerLimits& limits) {
         // A number without a unit is bytes. MaxFileSize is not among the zeros of this row
         // because 0 does not lift it: it then becomes libclamav's own limit, as a later row
         // expects.
         limits.maxFileSize = 1000;
         limits.maxScanSize = ServerLimits::kNone;
         limits.maxFiles = ServerLimits::kNone;
         limits.maxScanTime = ServerLimits::kNone;
       })},
      // clamd nests as deep as by default then.
      {"no nesting", "MaxRecursion 0\n", "servermaxrecursion=0\r\n", limitsWith([](ServerLimits&) {})},
      {"AlertExceedsMax as clamd writes yes and no", "AlertExceedsMax true\nAlertExceedsMax 0\nAlertExceedsMax 1\n",
       "serveralertexceedsmax=TRUE\r\nserveralertexceedsmax=no\r\nserveralertexceedsmax=1\r\n",
       limitsWith([](ServerLimits& limits) { limits.alertExceedsMax = true; })},
      {"a size clamd would not take", "MaxFileSize 1T\n", "servermaxfilesize=1T\r\n",
       limitsWith([](ServerLimits&) {}), "servermaxfilesize braucht eine Gr\x94\xe1""e wie in clamd.conf"},
      {"in gigabytes", "MaxFileSize 1G\nMaxScanSize 3g\nStreamMaxLength 2G\n",
       "servermaxfilesize=1G\r\nservermaxscansize=3g\r\nserverstreammaxlength=2G\r\n",
       limitsWith([](ServerLimits& limits) {
         // The shifts are done in 64 bits because 3 << 30 is 3221225472, more than a 32-bit int
         // can hold.
         limits.maxFileSize = std::uint64_t{1} << 30;
         limits.maxScanSize = std::uint64_t{3} << 30;
         limits.streamMaxLength = std::uint64_t{2} << 30;
       })},
      // A file limit of none, or beyond what libclamav takes, is libclamav's
      // own: clamd says OK for a larger file without reading it.
      {"no file limit is libclamav's", "MaxFileSize 0\n", "servermaxfilesize=0\r\n",
       limitsWith([](ServerLimits& limits) { limits.maxFileSize = kLibclamavLargestFile; })},
      {"a file limit beyond libclamav's", "MaxFileSize 2147483646\n", "servermaxfilesize=3G\r\n",
       limitsWith([](ServerLimits& limits) { limits.maxFileSize = kLibclamavLargestFile; })},
      // clamd takes the largest signed 64-bit number for more, and keeps 32
      // bits of a count or milliseconds: 4294967297 is 1.
      {"sizes beyond 64 bits", "MaxScanSize 99999999999999999999\n", "servermaxscansize=99999999999G\r\n",
       limitsWith([](ServerLimits& limits) { limits.maxScanSize = std::numeric_limits<std::int64_t>::max(); })},
      {"numbers beyond 32 bits", "MaxScanTime 4294967297\nMaxFiles 4294967296\nMaxRecursion 4294967301\n",
       "servermaxscantime=4294967297\r\nservermaxfiles=4294967296\r\nservermaxrecursion=4294967301\r\n",
       limitsWith([](ServerLimits& limits) {
         // Only the low 32 bits remain. 4294967297 is 2^32 + 1 and gives 1, and 4294967301 gives
         // 5. 4294967296 leaves 0, which for MaxFiles means no limit, so a huge number can end up
         // as none at all.
         limits.maxScanTime = 1;
         limits.maxFiles = ServerLimits::kNone;
         limits.maxRecursion = 5;
       })},
      {"numbers beyond 64 bits", "MaxScanTime 99999999999999999999\n", "servermaxscantime=99999999999999999999\r\n",
       limitsWith([](ServerLimits& limits) { limits.maxScanTime = 0xFFFF'FFFF; })},
      // As clamd takes them; SCAN.INI's own lines are read in order.
      {"the first line of clamd.conf counts, the last of SCAN.INI",
       "MaxRecursion 5\nMaxRecursion 0\nMaxFileSize 1M\nMaxFileSize 0\nAlertExceedsMax yes\nAlertExceedsMax no\n",
       "servermaxrecursion=0\r\nservermaxrecursion=5\r\nservermaxfilesize=0\r\nservermaxfilesize=1M\r\n"
       "serveralertexceedsmax=no\r\nserveralertexceedsmax=yes\r\n",
       limitsWith([](ServerLimits& limits) {
         // The two texts hold their lines in opposite order, so both roads must arrive at the same
         // values: in clamd.conf the 5 comes before the 0, in SCAN.INI after it. Taking the wrong
         // line on either road would give the default recursion instead of 5.
         limits.maxRecursion = 5;
         limits.maxFileSize = 1 << 20;
         limits.alertExceedsMax = true;
       })},
      {"a number that is a size", "MaxRecursion 5M\n", "servermaxrecursion=5M\r\n", limitsWith([](ServerLimits&) {}),
       "servermaxrecursion braucht eine Zahl: 5M"},
      {"neither yes nor no", "AlertExceedsMax vielleicht\n", "serveralertexceedsmax=vielleicht\r\n",
       limitsWith([](ServerLimits&) {}), "serveralertexceedsmax braucht yes oder no"},
      {"no limit of clamd's", "MaxSize 1M\n", "servermaxsize=1M\r\n", limitsWith([](ServerLimits&) {}),
       "unbekannter Eintrag servermaxsize"},
  };
  for (const LimitsCase& test : cases) {
    SCOPED_TRACE(test.name);
    // The limits are part of the address found, so the text needs a usable LocalSocket before the
    // row's lines.
    const ClamdLookup lookup = clamdAddressOf("LocalSocket /s\n" + test.config);
    EXPECT_TRUE(lookup.address.limits == test.limits);
    const auto parsed = parseScannerSettings("server=/s\r\n" + test.settings);
    if (!test.errorPart.empty()) {
      ASSERT_TRUE(std::holds_alternative<SettingsError>(parsed));
      EXPECT_NE(std::get<SettingsError>(parsed).message.find("Zeile 2: " + test.errorPart), std::string::npos)
          << std::get<SettingsError>(parsed).message;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ScannerSettings>(parsed)) << std::get<SettingsError>(parsed).message;
    EXPECT_TRUE(std::get<ScannerSettings>(parsed).servers.front().limits == test.limits);
  }
}

// The limits the real clamd sets, as it logs them at its start ("Limits:
// File size limit set to 2147483645 bytes."), for what none means there:
// "protection disabled", or the largest signed 64-bit number of bytes.
std::uint64_t loggedLimit(const std::string& log, const std::string& limit) {
  // clamd words a lifted limit in its own way, without a number, so this form is looked for before
  // the one with "set to".
  if (log.find("Limits: " + limit + " protection disabled") != std::string::npos) return ServerLimits::kNone;
  const std::string set = "Limits: " + limit + " set to ";
  const std::size_t at = log.find(set);
  // A limit the log does not mention comes back as 0, so the comparison in the caller is what
  // reports it.
  if (at == std::string::npos) return 0;
  // stoull stops at the first character that is no digit, so the rest of the log may follow:
  // "2147483645 bytes." gives 2147483645.
  const std::uint64_t value = std::stoull(log.substr(at + set.size()));
  return value == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? ServerLimits::kNone : value;
}

// The same, of what scan reads from the same file.
std::uint64_t noneAsLogged(std::uint64_t limit) {
  // Scan keeps "no limit" and the largest signed 64-bit number apart: MaxScanSize 0 is kNone,
  // while 99999999999G is cut to that largest number. clamd's log does not tell the two apart, so
  // both become kNone before they are compared.
  return limit >= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? ServerLimits::kNone : limit;
}

// A limit read wrongly could take an OK for a whole file that clamd did
// not judge in full: each value is what clamd 1.4 itself makes of it.
TEST(ServerLimits, AreTheOnesTheRealClamdSets) {
  // The rows carry no expected values; the running clamd supplies them through its log, so a new
  // row needs only its text. 4294967296001 is 1000 * 2^32 + 1, which leaves 1 in 32 bits, a case
  // that cutting the number to some maximum would get wrong.
  const std::vector<std::string> configurations = {
      "",
      "MaxFileSize 0\nMaxScanSize 0\nMaxFiles 0\nMaxScanTime 0\nMaxRecursion 0\n",
      "MaxFileSize 1G\nMaxScanSize 2g\nMaxFiles 10\nMaxScanTime 007\nMaxRecursion 3\n",
      "MaxFileSize 3000M\nMaxScanSize 99999999999G\n",
      "MaxFileSize 99999999999999999999\nMaxScanSize 512k\n",
      "MaxScanTime 4294967297\nMaxFiles 4294967296\nMaxRecursion 4294967301\n",
      "MaxScanTime 4294967296001\nMaxFiles 99999999999\n",
      "MaxScanTime 99999999999999999999\nMaxRecursion 5\nMaxRecursion 0\n",
      "MaxFileSize 5M\nMaxFileSize 0\nMaxScanTime 10\nMaxScanTime 0\nMaxFiles 3\nMaxFiles 30\n"
      "AlertExceedsMax yes\nAlertExceedsMax no\n",
      "AlertExceedsMax no\nAlertExceedsMax yes\n",
  };
  testing::TemporaryDirectory directory;
  for (std::size_t row = 0; row < configurations.size(); ++row) {
    SCOPED_TRACE(configurations[row]);
    // Each row starts a clamd of its own in a directory named after the row's index, so no log or
    // configuration is shared between rows.
    testing::ClamdServer server(directory.path() / std::to_string(row), SCAN_TEST_DATABASE, "1M", configurations[row]);
    ASSERT_TRUE(server.ready()) << server.log();
    // clamd listens before it has said all it set; its last word of the
    // start comes after the limits.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits up to 30 seconds and does not fail by itself when they run out. The comparisons below
    // then report the limits the log lacks.
    while (server.log().find("Self checking every") == std::string::npos && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One copy of the log serves all comparisons, so they look at the same text even while clamd
    // goes on writing.
    const std::string log = server.log();
    // Reads the very file this clamd was started with, so both sides interpret the same bytes.
    const ServerLimits limits = readClamdConfig(server.configuration()).address.limits;
    EXPECT_EQ(noneAsLogged(limits.maxFileSize), loggedLimit(log, "File size limit"));
    EXPECT_EQ(noneAsLogged(limits.maxScanSize), loggedLimit(log, "Global size limit"));
    // Counts and times need no noneAsLogged: for them a lifted limit is kNone on scan's side and
    // "protection disabled" in the log, which loggedLimit turns into kNone as well.
    EXPECT_EQ(limits.maxFiles, loggedLimit(log, "Files limit"));
    EXPECT_EQ(limits.maxRecursion, loggedLimit(log, "Recursion level limit"));
    EXPECT_EQ(limits.maxScanTime, loggedLimit(log, "Global time limit"));
    // One or the other, as clamd says whether it names the limits it stops at.
    const std::string alert_words = limits.alertExceedsMax
                                        ? "Heuristic alerting enabled for scans that exceed set maximums."
                                        : "AlertExceedsMax heuristic detection disabled.";
    EXPECT_NE(log.find(alert_words), std::string::npos) << log;
  }
}

// Each server's limits are its own; a server whose limits are not stated
// is one scan knows nothing of.
TEST(ServerLimits, BelongToTheServerAboveThem) {
  // The limit stands between two servers, so the test can tell whether it goes to the one above,
  // the one below or both.
  const auto parsed = parseScannerSettings("server=a:1\r\nservermaxfilesize=1M\r\nserver=b:2\r\n");
  ASSERT_TRUE(std::holds_alternative<ScannerSettings>(parsed)) << std::get<SettingsError>(parsed).message;
  const std::vector<ServerAddress>& servers = std::get<ScannerSettings>(parsed).servers;
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_TRUE(servers[0].limits == limitsWith([](ServerLimits& limits) { limits.maxFileSize = 1 << 20; }));
  EXPECT_TRUE(servers[1].limits == ServerLimits{});
  EXPECT_FALSE(servers[1].limits.known);
  const auto orphan = parseScannerSettings("; Grenzen\r\nservermaxfilesize=1M\r\nserver=a:1\r\n");
  ASSERT_TRUE(std::holds_alternative<SettingsError>(orphan));
  EXPECT_EQ(std::get<SettingsError>(orphan).message,
            "SCAN.INI, Zeile 2: servermaxfilesize geh\x94rt zu einer server=-Zeile davor");
}

TEST(ClamdConfig, AFileThatIsNotThereOrNoFileIsNoAddress) {
  testing::TemporaryDirectory directory;
  testing::writeFile(directory.path() / "clamd.conf", "LocalSocket /run/clamd.sock\n");
  const fs::path fifo = directory.path() / "fifo.conf";
  // The mode lets the owner read the pipe, so it is refused for its kind and not for missing
  // rights.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A megabyte of comments, then its address.
  testing::writeFile(directory.path() / "lang.conf",
                     "#" + std::string(1 << 20, '#') + "\nLocalSocket /run/clamd.sock\n");
  struct FileCase {
    std::string name;
    fs::path file;
    ClamdLookup::Kind kind;
    std::string whyPart;
  };
  // Missing is for a path where nothing exists; something that exists but cannot serve is
  // Unusable. The long file does hold a valid LocalSocket behind its comment, so the refusal must
  // come from its size: reading just the beginning would blame a missing address instead.
  const std::vector<FileCase> cases = {
      {"a file", directory.path() / "clamd.conf", ClamdLookup::Kind::Found, ""},
      {"none", directory.path() / "fehlt.conf", ClamdLookup::Kind::Missing, "fehlt.conf: nicht gefunden"},
      {"a directory", directory.path(), ClamdLookup::Kind::Unusable, ": keine Datei"},
      // A pipe nobody writes to would hold the run.
      {"a pipe", fifo, ClamdLookup::Kind::Unusable, "fifo.conf: keine Datei"},
      {"longer than any clamd.conf", directory.path() / "lang.conf", ClamdLookup::Kind::Unusable,
       "lang.conf: Datei zu gro\xc3\x9f"},
  };
  for (const FileCase& test : cases) {
    SCOPED_TRACE(test.name);
    const ClamdLookup lookup = readClamdConfig(test.file);
    EXPECT_EQ(lookup.kind, test.kind);
    const std::string why = outcomeText(lookup.file, lookup.why);
    EXPECT_NE(why.find(test.whyPart), std::string::npos) << why;
  }
}

TEST(ScannerSettings, AddressesAreSocketsOrHostAndPort) {
  const auto socket = parseServerAddress("/run/clamav/clamd.ctl");
  // Ends the test when there is no address, since the lines below dereference the optional.
  ASSERT_TRUE(socket);
  EXPECT_EQ(socket->socketPath, "/run/clamav/clamd.ctl");
  const auto ipv6 = parseServerAddress("[::1]:3310");
  ASSERT_TRUE(ipv6);
  // The brackets belong to the written form only. The host is kept without them, and the port
  // stays text.
  EXPECT_EQ(ipv6->host, "::1");
  EXPECT_EQ(ipv6->port, "3310");
  // An address fills either the socket path or host and port, so an empty path marks one reached
  // over TCP.
  EXPECT_TRUE(ipv6->socketPath.empty());
}

TEST(ScannerSettings, TheFileIsFoundInAnyLetterCase) {
  testing::TemporaryDirectory directory;
  // No file at all is not an error: nothing is found, and reading still gives settings instead of
  // a SettingsError.
  EXPECT_FALSE(findSettingsFile(directory.path()));
  EXPECT_TRUE(std::holds_alternative<ScannerSettings>(readScannerSettings(directory.path())));
  testing::writeFile(directory.path() / "scan.ini", "server=/tmp/s\r\n");
  const auto settings = readScannerSettings(directory.path());
  ASSERT_TRUE(std::holds_alternative<ScannerSettings>(settings));
  EXPECT_EQ(std::get<ScannerSettings>(settings).servers.size(), 1u);
}

TEST(ServerAnswers, MapOntoTheVerdictsOfTheLocalEngine) {
  // The answer is the text without its closing NUL, and detail is the whole reason as shown, empty
  // for Clean and the bare name for a find.
  struct AnswerCase {
    std::string answer;
    Verdict::Kind kind;
    std::string detail;
  };
  // An answer may start with a request number and then names stream or fd[digits]. "6: fd[10]:
  // Heuristics.Limits.Exceeded.MaxRecursion FOUND" ends in FOUND, but its prefix makes it
  // Incomplete. The dot after Exceeded is part of that prefix, so ExceededNot stays a find. A
  // limit scan has no words for is still Incomplete, with control characters shown as a question
  // mark. Whatever fits no form, the empty answer included, is Failed and so does not pass for
  // Clean.
  const std::vector<AnswerCase> cases = {
      {"stream: OK", Verdict::Kind::Clean, ""},
      {"12: stream: OK", Verdict::Kind::Clean, ""},
      {"3: stream: KORAX.Test.EICAR.UNOFFICIAL FOUND", Verdict::Kind::Infected, "KORAX.Test.EICAR.UNOFFICIAL"},
      {"4: INSTREAM size limit exceeded. ERROR", Verdict::Kind::Incomplete,
       "Grenze des Servers: Datei zu groß, StreamMaxLength"},
      // A limit the server names is no find.
      {"5: stream: Heuristics.Limits.Exceeded.MaxFileSize FOUND", Verdict::Kind::Incomplete,
       "Grenze des Servers: Datei zu groß, MaxFileSize"},
      {"6: fd[10]: Heuristics.Limits.Exceeded.MaxRecursion FOUND", Verdict::Kind::Incomplete,
       "Grenze des Servers: zu tief verschachtelt, MaxRecursion"},
      {"stream: Heuristics.Limits.Exceeded.MaxScanSize FOUND", Verdict::Kind::Incomplete,
       "Grenze des Servers: zu viel zu prüfen, MaxScanSize"},
      {"stream: Heuristics.Limits.Exceeded.MaxFiles FOUND", Verdict::Kind::Incomplete,
       "Grenze des Servers: zu viele Dateien darin, MaxFiles"},
      {"stream: Heuristics.Limits.Exceeded.Neu\x1b FOUND", Verdict::Kind::Incomplete, "Grenze des Servers: Neu?"},
      {"stream: Heuristics.Limits.ExceededNot.MaxFiles FOUND", Verdict::Kind::Infected,
       "Heuristics.Limits.ExceededNot.MaxFiles"},
      {"stream: Can't allocate memory ERROR", Verdict::Kind::Failed, "Server: Can't allocate memory"},
      // The server's words are put into the report's as they are.
      {"stream: 100%1 % voll ERROR", Verdict::Kind::Failed, "Server: 100%1 % voll"},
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
    // Only the wording is judged here. The request number is dropped without a comparison, so "12:
    // stream: OK" and "stream: OK" give the same verdict; matching it to a request has to happen
    // elsewhere.
    const Verdict verdict = verdictOfAnswer(test.answer);
    EXPECT_EQ(verdict.kind, test.kind);
    EXPECT_EQ(outcomeText(verdict.why), test.detail);
  }
}

// An answer is what came up to its NUL, the same however the bytes were
// cut on their way: what came before it is none yet, and more than one
// answer, or one longer than any clamd gives, is not trusted.
TEST(ServerAnswers, AreTheBytesUpToTheirNul) {
  // Built from a count because the literal "\0" would be taken as a C string and give an empty
  // one.
  const std::string nul(1, '\0');
  const std::string longest(4096, 'A');
  // One row is everything received so far and what it amounts to: no reply yet, an answer, or
  // bytes to refuse with a reason.
  struct FramingCase {
    std::string name;
    std::string received;
    std::optional<Reply::Kind> kind;  // none: the answer is still to come
    std::string answer = {};
    Reason why = Reason::None;
  };
  // The limit of 4096 bytes does not count the NUL: 4096 and a NUL is an answer, while 4097 bytes
  // are refused even before a NUL arrives, so a server cannot keep the reader collecting forever.
  // A single byte after the NUL is enough for AnswerSeveral; the first answer is not kept in that
  // case, although it is complete.
  const std::vector<FramingCase> cases = {
      {"clamd's answer", "1: stream: OK" + nul, Reply::Kind::Answer, "1: stream: OK"},
      {"cut before its NUL", "1: stream: OK", std::nullopt},
      {"nothing yet", "", std::nullopt},
      {"two at a time", "2: stream: OK" + nul + "1: stream: KORAX.Test.EICAR.UNOFFICIAL FOUND" + nul,
       Reply::Kind::Untrusted, "", Reason::AnswerSeveral},
      {"the start of a second", "1: stream: OK" + nul + "1", Reply::Kind::Untrusted, "", Reason::AnswerSeveral},
      {"as long as any clamd gives", longest + nul, Reply::Kind::Answer, longest},
      {"longer, its NUL still to come", longest + "A", Reply::Kind::Untrusted, "", Reason::AnswerTooLong},
      {"longer, with its NUL in the same piece", longest + "A" + nul, Reply::Kind::Untrusted, "",
       Reason::AnswerTooLong},
  };
  for (const FramingCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::optional<Reply> reply = answerIn(test.received);
    // Makes sure that reply and expectation are both there or both absent. After the next line has
    // skipped the absent ones, *test.kind can be read.
    ASSERT_EQ(reply.has_value(), test.kind.has_value());
    if (!reply) continue;
    EXPECT_EQ(reply->kind, *test.kind);
    // A refused reply must carry no text, so nothing of what the server sent can be read as a
    // verdict.
    EXPECT_EQ(reply->text, test.answer);
    EXPECT_EQ(reply->why.reason, test.why);
  }
}

}  // namespace
}  // namespace korax::scanner
