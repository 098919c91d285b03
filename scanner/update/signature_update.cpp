// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/update/signature_update.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos/descriptor.h"

// Runs freshclam as a child process and turns what it prints into an UpdateOutcome. The caller
// first gets a database directory from chooseUpdateDirectory, then hands it to updateSignatures,
// which writes a configuration for this one run into a private directory and starts freshclam with
// it. Its output comes back through a pipe, is cut into lines, and each goes both to a
// FreshclamReading and to the caller's show function. The exit status, collected after the pipe
// has ended, completes the outcome.
extern char** environ;

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// A line of freshclam longer than this is cut: what it says of a cause
// stands at its start.
constexpr std::size_t kLongestLine = 400;

// The official databases, left out where only custom URLs are asked for.
constexpr std::string_view kOfficialDatabases[] = {"main", "daily", "bytecode"};

constexpr std::string_view kDefaultMirror = "database.clamav.net";

// Whoever owns the database directory writes into it: the clamav user the
// system's database belongs to (so that its own freshclam service can go on
// updating it), this user for a directory of this user's.
std::string ownerOf(const fs::path& directory) {
  struct stat status {};
  const uid_t owner = ::stat(directory.c_str(), &status) == 0 ? status.st_uid : ::geteuid();
  // getpwuid returns storage that a later call may overwrite, so the name is copied out at once. A
  // user without an entry is given by number.
  const passwd* entry = ::getpwuid(owner);
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : std::to_string(owner);
}

// Each directory on the way made where missing, only for this user.
bool makeOwnDirectory(const fs::path& directory) {
  // For "/a/b" this tries "/", "/a" and "/a/b" in turn. EEXIST is no failure here, since the upper
  // directories are normally there already; what the last one really is gets checked afterwards.
  fs::path made;
  for (const fs::path& part : directory) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat status {};
  // Not followed through a link: the directory itself must be this user's.
  if (::lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
    return false;
  // A directory that was there before may have wider rights, which are narrowed to 0700; where
  // that fails, the directory is not used.
  return (status.st_mode & 0777) == 0700 || ::chmod(directory.c_str(), 0700) == 0;
}

// A line break in a name would start a line of freshclam's configuration
// of its own.
bool hasControlCharacter(std::string_view text) {
  // Without the cast, the bytes of a UTF-8 umlaut would be negative where char is signed, and
  // would count as control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string shownLine(std::string_view line) {
  std::string shown(line.substr(0, kLongestLine));
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return shown;
}

// Writes a neighbouring file first and renames it over the target only when it is complete, so a
// failed write leaves an earlier configuration as it was.
bool writeWhole(const fs::path& file, const std::string& text) {
  const fs::path written = file.string() + ".neu";
  Descriptor out(::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0) return false;
  std::string_view rest = text;
  while (!rest.empty()) {
    // write may take only part of the text, so the loop goes on with the remainder; an interrupted
    // call is repeated.
    const ssize_t done = ::write(out.get(), rest.data(), rest.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(done));
  }
  return ::rename(written.c_str(), file.c_str()) == 0;
}

}  // namespace

// Tries the requested directory, then the system's, then this user's own. A requested directory
// that does not qualify is refused with a German reason and never replaced by another, while an
// unsuitable system directory is passed over silently.
std::variant<UpdateDirectory, std::string> chooseUpdateDirectory(const std::optional<fs::path>& requested) {
  using Kind = DatabaseChoice::Kind;
  const auto refusal = [](const fs::path& directory, std::string_view why) {
    return "Datenbank " + shownLine(directory.string()) + ": " + std::string(why);
  };
  if (requested) {
    std::error_code error;
    if (hasControlCharacter(requested->string()))
      return refusal(*requested, "ein Name mit Steuerzeichen geht nicht in die Konfiguration von freshclam");
    if (isTestDatabase(*requested)) return refusal(*requested, "die Testdatenbank wird nie aktualisiert");
    // New files can be created in a directory only with both write and search permission.
    if (!fs::is_directory(*requested, error) || ::access(requested->c_str(), W_OK | X_OK) != 0)
      return refusal(*requested, "nicht beschreibbar oder kein Verzeichnis");
    return UpdateDirectory{*requested, Kind::Requested};
  }
  if (const fs::path system = systemDatabaseDirectory();
      !system.empty() && !isTestDatabase(system) && ::access(system.c_str(), W_OK | X_OK) == 0)
    return UpdateDirectory{system, Kind::System};
  const fs::path own = userDatabaseDirectory();
  if (own.empty()) return std::string("keine eigene Datenbank ohne Heimatverzeichnis (HOME)");
  // Checked before makeOwnDirectory, so that nothing is created under such a name.
  if (hasControlCharacter(own.string()))
    return refusal(own, "ein Name mit Steuerzeichen geht nicht in die Konfiguration von freshclam");
  if (!makeOwnDirectory(own)) return refusal(own, "lässt sich nicht als eigenes Verzeichnis anlegen");
  return UpdateDirectory{own, Kind::User};
}

std::string freshclamConfig(const fs::path& database, const UpdateSettings& settings, const std::string& user) {
  std::string config = "DatabaseDirectory " + database.string() + "\n";
  config += "DatabaseOwner " + user + "\n";
  // With TestDatabases a new database is tried before it replaces the old one; a failure shows up
  // as the "Database test FAILED" that FreshclamReading knows.
  config += "Foreground yes\nTestDatabases yes\nBytecode yes\nMaxAttempts 2\n";
  // freshclam wants a mirror even where it fetches nothing from one.
  config += "DatabaseMirror " + (settings.mirror.empty() ? std::string(kDefaultMirror) : settings.mirror) + "\n";
  for (const std::string& url : settings.customUrls) config += "DatabaseCustomURL " + url + "\n";
  if (!settings.customUrls.empty())
    for (std::string_view official : kOfficialDatabases) config += "ExcludeDatabase " + std::string(official) + "\n";
  if (!settings.proxyHost.empty())
    config += "HTTPProxyServer " + settings.proxyHost + "\nHTTPProxyPort " + settings.proxyPort + "\n";
  return config;
}

UpdateOutcome updateSignatures(const fs::path& database, const UpdateSettings& settings, const fs::path& private_directory,
                               const std::function<void(const std::string&)>& show) {
  const fs::path config_file = private_directory / "freshclam.conf";
  // An empty private directory is refused because the path would then be a bare "freshclam.conf"
  // in the current directory.
  if (private_directory.empty() || !writeWhole(config_file, freshclamConfig(database, settings, ownerOf(database))))
    return {UpdateOutcome::Kind::Failed, "keine Konfiguration im temporären Verzeichnis", 0};

  int pipe_ends[2];
  // Close-on-exec keeps both original ends out of freshclam; the copies that adddup2 makes as its
  // outputs 1 and 2 stay open there.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {UpdateOutcome::Kind::Failed, "keine Pipe", 0};
  Descriptor reading(pipe_ends[0]);
  Descriptor writing(pipe_ends[1]);
  std::vector<std::string> arguments{"freshclam", "--config-file=" + config_file.string(), "--stdout"};
  // Only custom URLs: nothing to ask ClamAV's DNS about.
  if (!settings.customUrls.empty()) arguments.push_back("--no-dns");
  std::vector<char*> argv;
  // argv points into the strings of arguments, so that vector must not change from here until the
  // spawn.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writing.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writing.get(), 2);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, "freshclam", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a writing end, read would never report the end of the output and the
  // loop below would hang.
  writing = Descriptor(-1);
  // posix_spawnp returns its error number instead of setting errno; ENOENT means no freshclam was
  // found on the PATH.
  if (spawned == ENOENT) return {UpdateOutcome::Kind::NoFreshclam, {}, 0};
  if (spawned != 0) return {UpdateOutcome::Kind::Failed, std::error_code(spawned, std::generic_category()).message(), 0};

  FreshclamReading outcome;
  std::string pending;
  const auto takeLine = [&](std::string_view line) {
    // Drops the empty line that "\r\n" would otherwise yield between its two characters.
    if (line.empty()) return;
    const std::string shown = shownLine(line);
    outcome.take(shown);
    show(shown);
  };
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (const char c : std::string_view(buffer, static_cast<std::size_t>(got))) {
      // A progress bar redraws its line with a carriage return.
      if (c == '\n' || c == '\r') {
        takeLine(pending);
        pending.clear();
      } else if (pending.size() < kLongestLine) {
        // Bytes past kLongestLine are dropped until the next line break, so an endless line cannot
        // make pending grow.
        pending += c;
      }
    }
  }
  // The last line may have come without a line break.
  takeLine(pending);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // An end by a signal is given as shells do: signal 9 becomes status 137, which is never 0 and so
  // counts as a failure.
  return outcome.outcome(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace korax::scanner
