// SPDX-License-Identifier: GPL-2.0-or-later
// /UPDATE: what freshclam's lines come to, the settings of where it loads
// from, and the real scan with a real freshclam against an HTTP server of
// the test's own on 127.0.0.1, which serves a database made from the test
// database under other names, so that a find shows which database made it.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "scanner/config/scanner_settings.h"
#include "scanner/engine/database.h"
#include "scanner/update/freshclam_outcome.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::has;
using testing::readFile;
using testing::Result;
using testing::ScanProgram;
using testing::testVirusPattern;
using testing::writeFile;
using Kind = UpdateOutcome::Kind;

// A table of freshclam's lines and exit statuses: each case hands its lines to a reading in order,
// then asks for the outcome with the status. Neither the status nor the last line settles the kind
// alone. "rate limited" ends with 0 and still must not count as current, and "disk full while
// loading" ends with a connection error although the cause is the write error in the line before
// it.
TEST(FreshclamReading, NamesTheCauseFreshclamWritesOf) {
  struct ReadingCase {
    std::string name;
    std::vector<std::string> lines;  // as freshclam 1.4 writes them
    // The exit status given to outcome(). One status can go with several causes: 5 stands here
    // beside NameNotResolved, NoNetwork and DiskFull, 11 beside NotFound and HttpError, so the
    // lines have to tell them apart.
    int status;
    Kind expected;
  };
  // Comes first in both successful cases and must not sway the result: after it, with the same
  // status 0, only the later lines separate Updated from Current.
  const std::string started = "ClamAV update process started at Sat Jan  2 16:49:16 2027";
  for (const ReadingCase& test : std::vector<ReadingCase>{
           {"new", {started, "Database test passed.", "korax.ndb updated (version: custom database, sigs: 2)"}, 0,
            Kind::Updated},
           {"nothing new", {started, "korax.ndb is up-to-date (version: custom database)"}, 0, Kind::Current},
           {"name first, then the connection",
            {"WARNING: Download failed (6) WARNING:  Message: Couldn't resolve host name",
             "WARNING: fc_download_url_databases: fc_download_url_database failed: Connection failed (5)"},
            5, Kind::NameNotResolved},
           {"no connection", {"ERROR: Download failed (7) ERROR:  Message: Couldn't connect to server"}, 5,
            Kind::NoNetwork},
           {"refused", {"WARNING: FreshClam received error code 403 from the ClamAV Content Delivery Network (CDN)."},
            17, Kind::Refused},
           // freshclam ends with 0 after a 429 and waits hours before the
           // next try: nothing was loaded.
           {"rate limited",
            {"WARNING: FreshClam received error code 429 from the ClamAV Content Delivery Network (CDN).",
             "WARNING: You are on cool-down until after: 2027-01-02 20:50:10"},
            0, Kind::RateLimited},
           {"still waiting", {"WARNING: You are still on cool-down until after: 2027-01-02 20:50:10"}, 0,
            Kind::RateLimited},
           {"not found", {"WARNING: downloadFile: file not found: http://127.0.0.1:18431/fehlt.ndb"}, 11,
            Kind::NotFound},
           {"another answer", {"ERROR: downloadFile: Unexpected response (500) from http://127.0.0.1/x.ndb"}, 11,
            Kind::HttpError},
           {"disk full while loading",
            {"ERROR: Download failed (23) ERROR:  Message: Failed writing received data to disk/application",
             "WARNING: fc_download_url_databases: fc_download_url_database failed: Connection failed (5)"},
            5, Kind::DiskFull},
           {"disk full", {"ERROR: Can't write to /var/lib/clamav/tmp/x: No space left on device"}, 57, Kind::DiskFull},
           {"fails its check",
            {"ERROR: Failed to load new database: Malformed database", "ERROR: Database test FAILED."}, 8,
            Kind::CheckFailed},
           {"not writable",
            {"ERROR: Can't create temporary directory /db/tmp.eac63e7a81",
             "Hint: The database directory must be writable for UID 65534 or GID 65534"},
            10, Kind::NotWritable},
           {"unknown", {"ERROR: Something else entirely"}, 62, Kind::Failed},
       }) {
    SCOPED_TRACE(test.name);
    // A new reading for each case: outcome() is given only the status, so whatever it knows of the
    // lines was gathered by take() and would spill into the next case.
    FreshclamReading reading;
    for (const std::string& line : test.lines) reading.take(line);
    const UpdateOutcome outcome = reading.outcome(test.status);
    EXPECT_EQ(outcome.kind, test.expected) << updateOutcomeText(outcome);
    // Failed names no cause of its own, so the text for the user has to carry the line freshclam
    // wrote.
    if (test.expected == Kind::Failed) {
      EXPECT_TRUE(has(updateOutcomeText(outcome), "Something else entirely"));
    }
    // The kind does not say which answer came; the number in "(500)" must get from the line into
    // the text.
    if (test.expected == Kind::HttpError) {
      EXPECT_TRUE(has(updateOutcomeText(outcome), "HTTP 500"));
    }
  }
}

// Parses small setting texts. The one accepted text shows that the case of a key does not matter
// and that updateurl may come more than once; the others each hold one value that must be refused,
// such as a blank or a '#' inside a URL.
TEST(UpdateSettings, TakesMirrorUrlsAndProxyAndRefusesWhatWouldBreakFreshclamsLine) {
  struct KeyCase {
    std::string name;
    std::string text;
    // Whether the parser returns ScannerSettings; for a refused text the variant must hold its
    // other alternative.
    bool taken;
  };
  for (const KeyCase& test : std::vector<KeyCase>{
           {"all", "updatemirror=db.de.clamav.net\nUPDATEURL=http://127.0.0.1:8080/a.ndb\nupdateurl=file:///srv/b.hdb\n"
                   "updateproxy=proxy.example:3128\n", true},
           {"a mirror with a blank", "updatemirror=db.de clamav.net\n", false},
           {"a URL of no known scheme", "updateurl=ftp://host/a.ndb\n", false},
           {"a URL with a blank", "updateurl=http://host/a b.ndb\n", false},
           {"a URL with a comment sign", "updateurl=http://host/a.ndb#x\n", false},
           {"a proxy without its port", "updateproxy=proxy.example\n", false},
           {"a port too large", "updateproxy=proxy.example:70000\n", false},
       }) {
    SCOPED_TRACE(test.name);
    const auto parsed = parseScannerSettings(test.text);
    // Has to stop the test on a mismatch, since std::get below would throw if a text meant to be
    // taken had been refused.
    ASSERT_EQ(std::holds_alternative<ScannerSettings>(parsed), test.taken);
    // The expectations below are the values of the case "all"; a second accepted case would be
    // held to the same ones.
    if (!test.taken) continue;
    const UpdateSettings& update = std::get<ScannerSettings>(parsed).update;
    EXPECT_EQ(update.mirror, "db.de.clamav.net");
    // UPDATEURL and updateurl add to one list, in the order of the text, and file: is accepted
    // beside http:.
    EXPECT_EQ(update.customUrls, (std::vector<std::string>{"http://127.0.0.1:8080/a.ndb", "file:///srv/b.hdb"}));
    EXPECT_EQ(update.proxyHost, "proxy.example");
    // The proxy is split at its colon and the port is kept as text. It is still checked as a
    // number: 70000 is above 65535, the highest port, and is refused.
    EXPECT_EQ(update.proxyPort, "3128");
  }
}

// An HTTP server on 127.0.0.1 that answers each path as the test says: a
// status and a body, with a time of last change; a request that has seen
// that time gets 304.
class DatabaseServer {
 public:
  // By default a 200 with an empty body; replyTo() starts from a 404 instead.
  struct Answer {
    int status = 200;
    std::string body;
  };

  // Binds to port 0, as the zeroed address leaves it, so the kernel picks a free port and
  // getsockname() tells which. The thread starts last, when the listener and the pipe it polls are
  // there. A step that fails returns early and leaves no thread; without a bound listener port_
  // stays 0.
  DatabaseServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    // The pipe is how the destructor wakes serve(), which polls without a time limit.
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  // One byte into the pipe ends serve(), and only after the join are the descriptors closed;
  // closed earlier, they would vanish under a thread still polling them.
  ~DatabaseServer() {
    if (thread_.joinable()) {
      [[maybe_unused]] const ssize_t written = ::write(stop_[1], "x", 1);
      thread_.join();
    }
    // A descriptor still at -1 was never opened, because the constructor gave up before it.
    for (int descriptor : {listener_, stop_[0], stop_[1]})
      if (descriptor >= 0) ::close(descriptor);
  }

  // Good only while this server lives, as the kernel chose the port for it; one test uses the URL
  // of a server already gone for just that reason.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // May be called while the thread serves, hence the lock that replyTo() takes too. A second
  // answer for the same path replaces the first.
  void answer(const std::string& path, Answer answer) {
    const std::lock_guard<std::mutex> hold(mutex_);
    answers_[path] = std::move(answer);
  }

 private:
  // A day long past, so that what freshclam writes is newer.
  static constexpr const char* kLastModified = "Thu, 01 Jan 2026 00:00:00 GMT";

  // The server's thread: takes one connection at a time, reads the request to the end of its
  // headers, answers once and closes, as the "Connection: close" in the reply announces.
  void serve() {
    while (true) {
      pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // The pipe is looked at before the listener, so a stop is obeyed even while a client waits.
      // A failed poll ends the thread too.
      if (::poll(waits, 2, -1) < 0 || (waits[1].revents & POLLIN) != 0) return;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // A request may arrive in pieces, so reading goes on until the blank line that ends the
      // headers. If the client closes or the read fails first, what has come is answered as it is.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const std::string reply = replyTo(request);
      [[maybe_unused]] const ssize_t sent = ::write(client, reply.data(), reply.size());
      ::close(client);
    }
  }

  std::string replyTo(const std::string& request) {
    // Takes what stands between the first two blanks. In "GET /korax.ndb HTTP/1.1" the first blank
    // is at 3, so the path starts at 4, and the next is at 14, which gives ten characters. With no
    // blank at all npos + 1 wraps to 0 and the whole text counts as the path, so an empty request
    // ends in a 404.
    const std::size_t path_at = request.find(' ') + 1;
    const std::string path = request.substr(path_at, request.find(' ', path_at) - path_at);
    // What a path gets that no test has named; "/fehlt.ndb" relies on it.
    Answer answer{404, {}};
    {
      // Held only while the answer is copied; the reply is then built from the copy without the
      // lock.
      const std::lock_guard<std::mutex> hold(mutex_);
      if (const auto known = answers_.find(path); known != answers_.end()) answer = known->second;
    }
    // Zeroed first, since strptime() sets only what its format names and timegm() reads further
    // fields.
    std::tm changed{};
    ::strptime(kLastModified, "%a, %d %b %Y %H:%M:%S GMT", &changed);
    // Only a 200 may turn into a 304: a 403 or 429 has to reach freshclam even if it sends a date
    // along.
    if (const std::size_t since = request.find("If-Modified-Since: "); since != std::string::npos && answer.status == 200) {
      std::tm seen{};
      // 19 is the length of "If-Modified-Since: ", so parsing starts at the date itself and stops
      // after GMT, whatever headers follow. The same date counts as seen, as does a later one; an
      // unreadable date gets the full answer.
      if (::strptime(request.c_str() + since + 19, "%a, %d %b %Y %H:%M:%S GMT", &seen) != nullptr &&
          ::timegm(&seen) >= ::timegm(&changed))
        return "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n";
    }
    // The word after the status is the same for every number, as clients go by the number.
    // Content-Length counts bytes, so the client can tell a whole body from one cut short.
    return "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\nLast-Modified: " + kLastModified +
           "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  unsigned short port_ = 0;
  // Guards answers_, which the test's thread writes and the server's thread reads.
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::thread thread_;
};

// The test database under other names: a find of it says "KORAX.Update".
std::string servedDatabase() {
  // Read anew at each call, so a test can compare what was loaded with what was served, byte for
  // byte.
  std::string database = readFile(fs::path(SCAN_TEST_DATABASE) / "korax-test.ndb");
  // 11 is the length of "KORAX.Test.". The search goes on from the start of the replacement, which
  // does not contain that text, so it moves to the next name and ends at npos.
  for (std::size_t at = 0; (at = database.find("KORAX.Test.", at)) != std::string::npos;)
    database.replace(at, 11, "KORAX.Update.");
  return database;
}

// Sets a server beside the installation that ScanProgram provides. A test names an answer for a
// path, update() points SCAN.INI at that path and runs /UPDATE into database(), and the test then
// looks at status, output and directory. The directory outlives a new installation, so several
// updates can follow one another on it.
class ScanUpdate : public ScanProgram {
 protected:
  void SetUp() override {
    ScanProgram::SetUp();
    // The one good answer that is there from the start; a test adds its own, and other paths get a
    // 404.
    server_.answer("/korax.ndb", {200, servedDatabase()});
    fs::create_directories(database());
  }
  fs::path database() const { return root_.path() / "db"; }
  // scan beside a SCAN.INI that names `url` and no clamd, in place of one
  // there before.
  fs::path installFor(const std::string& url) {
    fs::remove_all(drive() / "SCANNER");
    // SCAN.INI is written with DOS line ends, unlike the texts of the parser's test above, which
    // end in a bare newline.
    return installWithSettings("engine=local\r\nupdateurl=" + url + "\r\n");
  }
  Result update(const std::string& path) {
    const fs::path program = installFor(server_.url(path));
    return finish(start({"/UPDATE", "/DATABASE", database().string()}, false, program));
  }

  // A member of the derived class, so it is destroyed, and its thread joined, before the
  // directories of ScanProgram go.
  DatabaseServer server_;
};

// Three runs on one directory. The first gets the whole database; the second must be told that
// nothing is newer, which the server's old date of change makes possible; the third scans with
// what was loaded, and the names it reports occur only in the served database.
TEST_F(ScanUpdate, LoadsTheServersDatabaseThenFindsItCurrentAndScansWithIt) {
  const Result first = update("/korax.ndb");
  EXPECT_EQ(first.status, 0) << first.output << first.errors;
  EXPECT_TRUE(has(first.output, "korax.ndb updated")) << "freshclam's own lines: " << first.output;
  EXPECT_TRUE(has(first.output, "Datenbank aktualisiert")) << first.output;
  EXPECT_EQ(readFile(database() / "korax.ndb"), servedDatabase());
  // freshclam started by root writes as clamav unless told otherwise.
  struct stat written {};
  ASSERT_EQ(::stat((database() / "korax.ndb").c_str(), &written), 0);
  EXPECT_EQ(written.st_uid, ::geteuid()) << "written as this user";

  // update() installs scan afresh but leaves database() alone, so this run meets the file the
  // first one wrote.
  const Result second = update("/korax.ndb");
  EXPECT_EQ(second.status, 0) << second.output << second.errors;
  EXPECT_TRUE(has(second.output, "schon aktuell")) << second.output;

  // One file for each signature looked for below; the second has its pattern behind two other
  // bytes, as that signature may match anywhere.
  writeFile(tree() / "EICAR.COM", eicar());
  writeFile(tree() / "MUSTER.EXE", "MZ" + testVirusPattern());
  const Result scanned = run({"C:\\TREE", "/NOMEM", "/DATABASE", database().string()});
  // Status 1 reports finds; an update ends with 0 when it went well and with 2 when it failed.
  EXPECT_EQ(scanned.status, 1) << scanned.output << scanned.errors;
  EXPECT_TRUE(has(scanned.output, "KORAX.Update.EICAR")) << scanned.output;
  EXPECT_TRUE(has(scanned.output, "KORAX.Update.Muster")) << scanned.output;
}

// Goes through the ways an update can fail: four answers of the server, no server, a full file
// system, a directory name that must not be passed on, and the test database itself. Each must end
// with 2 and say its cause.
TEST_F(ScanUpdate, SaysWhyAnUpdateFailedAndKeepsTheDatabaseThere) {
  // Lies there before the updates, under a name the server never sends. Its bytes are compared
  // after each failed answer, so an update that empties or rewrites the directory shows.
  writeFile(database() / "alt.ndb", "KORAX.Alt:0:*:414c54\n");
  server_.answer("/verboten.ndb", {403, "nein"});
  server_.answer("/zu-oft.ndb", {429, "später"});
  // Arrives complete with status 200, so only the check of the loaded database can turn it down.
  server_.answer("/kaputt.ndb", {200, "kaputt\n"});
  struct FailureCase {
    std::string path;
    std::string cause;
  };
  for (const FailureCase& test : std::vector<FailureCase>{
           {"/fehlt.ndb", "HTTP 404"},
           {"/verboten.ndb", "HTTP 403"},
           {"/zu-oft.ndb", "HTTP 429"},
           {"/kaputt.ndb", "besteht ihre Pr\u00fcfung nicht"},
       }) {
    SCOPED_TRACE(test.path);
    const Result failed = update(test.path);
    EXPECT_EQ(failed.status, 2) << failed.output << failed.errors;
    EXPECT_TRUE(has(failed.output, "Aktualisieren fehlgeschlagen: ")) << failed.output;
    EXPECT_TRUE(has(failed.output, test.cause)) << failed.output;
    EXPECT_EQ(readFile(database() / "alt.ndb"), "KORAX.Alt:0:*:414c54\n");
    // substr(1) drops the slash: "/kaputt.ndb" becomes "kaputt.ndb" inside database(). With the
    // slash the path would be absolute and replace the directory, and the check would look in the
    // wrong place.
    EXPECT_FALSE(fs::exists(database() / test.path.substr(1)));
  }

  // A port where nothing listens: no server to reach.
  std::string closed;
  {
    // Lives only for this block: it gets a free port from the kernel, and its destructor closes
    // the listener before the URL is used.
    const DatabaseServer gone;
    closed = gone.url("/korax.ndb");
  }
  const fs::path program = installFor(closed);
  const Result unreachable = finish(start({"/UPDATE", "/DATABASE", database().string()}, false, program));
  EXPECT_EQ(unreachable.status, 2);
  EXPECT_TRUE(has(unreachable.output, "kein Netz")) << unreachable.output;

  // A file system too small for what the server sends, where this user
  // may mount one.
  const fs::path small = root_.path() / "klein";
  fs::create_directories(small);
  // Mounting needs privileges; where it is refused, this part is left out and the rest of the test
  // goes on.
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=12k") == 0) {
    // 64 << 10 is 65536 digits, more than five times what the 12 KiB of the mounted file system
    // hold.
    server_.answer("/gross.ndb", {200, "KORAX.Gross:0:*:" + std::string(64 << 10, 'a') + "\n"});
    const fs::path full_program = installFor(server_.url("/gross.ndb"));
    const Result full = finish(start({"/UPDATE", "/DATABASE", small.string()}, false, full_program));
    ::umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(full.status, 2);
    EXPECT_TRUE(has(full.output, "die Platte ist voll")) << full.output;
  }

  // A name that would add a line of its own to freshclam's configuration.
  const fs::path two_lines = root_.path() / "db\nDatabaseMirror anderswo.example";
  // The directory really exists under this name, so a refusal can only come from the name.
  fs::create_directories(two_lines);
  // Refused for the directory it was given, so the message is expected among the errors; updates
  // that were tried and failed report in the output.
  const Result injected = run({"/UPDATE", "/DATABASE", two_lines.string()}, false);
  EXPECT_EQ(injected.status, 2);
  EXPECT_TRUE(has(injected.errors, "Steuerzeichen")) << injected.errors;

  // servedDatabase() reads this directory too, so an update that wrote there would change what the
  // other tests compare with.
  const Result test_database = run({"/UPDATE", "/DATABASE", SCAN_TEST_DATABASE}, false);
  EXPECT_EQ(test_database.status, 2);
  EXPECT_TRUE(has(test_database.errors, "die Testdatenbank wird nie aktualisiert")) << test_database.errors;
}

// Where the user may not write the system's database, the update goes to
// the user's own, which later runs load.  Run as nobody where the test
// runs as root, who may write anywhere.
TEST_F(ScanUpdate, FallsBackToTheUsersOwnDatabaseWhereTheSystemsIsNotWritable) {
  const fs::path system = systemDatabaseDirectory();
  // scan prefers a system database that holds signatures, and then the user's own would not come
  // into play.
  if (holdsSignatures(system)) GTEST_SKIP() << "the system's database would be chosen before the user's own";
  const passwd* nobody = ::getpwnam("nobody");
  const bool as_root = ::geteuid() == 0;
  if (as_root && nobody == nullptr) GTEST_SKIP() << "no user nobody to run as";
  const uid_t user = as_root ? nobody->pw_uid : ::geteuid();
  const gid_t group = as_root ? nobody->pw_gid : ::getegid();
  // The update would go to the system's directory, and there would be nothing to fall back from.
  if (!as_root && ::access(system.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write the system's database";
  const fs::path program = installFor(server_.url("/korax.ndb"));
  writeFile(tree() / "EICAR.COM", eicar());
  // What root has made so far must belong to the user, or the run could not write its cache, state
  // and data there. lchown() changes a link itself and not its target, which may lie outside the
  // tree.
  for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
    ASSERT_EQ(::lchown(entry.path().c_str(), user, group), 0);
  // The iterator yields only what lies below the root directory, not the directory itself.
  ASSERT_EQ(::chown(root_.path().c_str(), user, group), 0);

  // scan started as `user`, with the environment of ScanProgram's runs and
  // the test's own data home.
  const auto runAs = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "scan");
    // The whole environment of the run, with nothing taken over from the test's own. XDG_DATA_HOME
    // decides where the user's database is expected below.
    std::vector<std::string> environment{"KORAX_PREFIX=" + (root_.path() / "prefix").string(), "LANG=C.UTF-8",
                                          "TMPDIR=" + root_.path().string(), "HOME=" + root_.path().string(),
                                          "XDG_CACHE_HOME=" + (root_.path() / "cache").string(),
                                          "XDG_STATE_HOME=" + (root_.path() / "state").string(),
                                          "XDG_DATA_HOME=" + (root_.path() / "data").string(),
                                          "PATH=/usr/local/bin:/usr/bin:/bin"};
    const pid_t child = ::fork();
    if (child == 0) {
      // Pointers into the strings above, which stay alive until execve() replaces the process.
      // Both lists end with a null pointer, as execve() requires.
      std::vector<char*> argv, envp;
      for (std::string& word : words) argv.push_back(word.data());
      for (std::string& variable : environment) envp.push_back(variable.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      const int output = ::open((root_.path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errors = ::open((root_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // 126 marks a failed preparation and 127 a program that could not be started, so neither
      // passes for the 0 or 1 expected of scan.
      if (output < 0 || errors < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0 || ::chdir(drive().c_str()) != 0)
        ::_exit(126);
      // The order matters: once setuid() has given up root, the process may no longer change its
      // groups, so these go first.
      if (as_root && (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)) ::_exit(126);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    return finish(child);
  };

  // No /DATABASE here: scan itself has to choose the directory and name it in its output.
  const Result updated = runAs({"/UPDATE"});
  EXPECT_EQ(updated.status, 0) << updated.output << updated.errors;
  const fs::path own = root_.path() / "data" / "korax" / "database";
  EXPECT_TRUE(has(updated.output, own.string())) << updated.output;
  EXPECT_EQ(readFile(own / "korax.ndb"), servedDatabase());
  struct stat status {};
  ASSERT_EQ(::stat(own.c_str(), &status), 0);
  // The directory that scan made must be open to its user alone.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, user);

  // Again without /DATABASE, so the scan must find the user's own database by itself and say that
  // it is that one.
  const Result scanned = runAs({"C:\\TREE", "/NOMEM"});
  EXPECT_EQ(scanned.status, 1) << scanned.output << scanned.errors;
  EXPECT_TRUE(has(scanned.output, "(eigene des Benutzers)")) << scanned.output;
  EXPECT_TRUE(has(scanned.output, "KORAX.Update.EICAR")) << scanned.output;
}

}  // namespace
}  // namespace korax::scanner
