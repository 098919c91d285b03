// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/database.h"

#include <clamav.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/dos/user_directories.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 24> kSignatureExtensions = {
    ".cvd", ".cld", ".cud", ".ndb", ".ndu", ".hdb", ".hsb", ".mdb", ".msb", ".ldb", ".ldu", ".cdb",
    ".idb", ".pdb", ".gdb", ".wdb", ".ftm", ".fp",  ".sfp", ".hdu", ".hsu", ".yar", ".yara", ".cbc",
};
constexpr std::string_view kTestDatabaseStem = "korax-test";

// Goes by the extension alone, and in lower case only: "daily.cvd" counts, "DAILY.CVD" does not.
// The contents are not looked at.
bool isSignatureFile(const fs::path& file) {
  const std::string extension = file.extension().string();
  return std::find(kSignatureExtensions.begin(), kSignatureExtensions.end(), extension) != kSignatureExtensions.end();
}

// Visits the signature files directly in the directory, in no particular order and without going
// into subdirectories. A directory that cannot be opened gives no visits, so callers see it as an
// empty one. An entry whose status cannot be read is passed over: the increment sets `error` anew,
// and the walk goes on.
template <typename Visit>
void forEachSignatureFile(const fs::path& directory, Visit visit) {
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error) && isSignatureFile(it->path())) visit(it->path());
}

}  // namespace

bool isTestDatabase(const fs::path& directory) {
  bool any = false;
  bool all_test = true;
  forEachSignatureFile(directory, [&](const fs::path& file) {
    any = true;
    if (file.stem().string() != kTestDatabaseStem) all_test = false;
  });
  // A directory without signature files is no test database, hence `any`. "korax-test.ndb" alone
  // gives true; a "daily.cvd" beside it gives false.
  return any && all_test;
}

fs::path userDatabaseDirectory() {
  const fs::path base = userBaseDirectory("XDG_DATA_HOME", ".local/share");
  // An empty base must stay empty: appending to it would give the relative path "korax/database",
  // which depends on the working directory.
  return base.empty() ? base : base / "korax" / "database";
}

fs::path systemDatabaseDirectory() {
  const char* directory = cl_retdbdir();
  return directory != nullptr ? fs::path(directory) : fs::path();
}

bool holdsSignatures(const fs::path& directory) {
  bool any = false;
  forEachSignatureFile(directory, [&any](const fs::path&) { any = true; });
  return any;
}

std::optional<DatabaseChoice> chooseDatabase(const std::optional<fs::path>& requested,
                                             const fs::path& program_directory) {
  using Kind = DatabaseChoice::Kind;
  // A requested directory is taken without a look at whether it holds signatures, so that a wrong
  // one does not quietly give way to another database.
  if (requested) return DatabaseChoice{*requested, isTestDatabase(*requested), Kind::Requested};
  if (const fs::path system = systemDatabaseDirectory(); !system.empty() && holdsSignatures(system))
    return DatabaseChoice{system, isTestDatabase(system), Kind::System};
  if (const fs::path own = userDatabaseDirectory(); !own.empty() && holdsSignatures(own))
    return DatabaseChoice{own, isTestDatabase(own), Kind::User};
  // Kind tells where a database was found, testOnly what it holds, and each is set on its own:
  // other signatures put into these directories give Kind::Test with testOnly false.
  for (const fs::path& candidate :
       {program_directory / "database", program_directory / ".." / "share" / "korax" / "database"}) {
    // The path is tidied as text, without resolving links: "/usr/bin/../share/korax/database"
    // becomes "/usr/share/korax/database".
    if (holdsSignatures(candidate))
      return DatabaseChoice{candidate.lexically_normal(), isTestDatabase(candidate), Kind::Test};
  }
  return std::nullopt;
}

std::optional<std::time_t> databaseBuildTime(const fs::path& directory) {
  // Zero stands for "no time known", both here and in `when` for each file.
  std::time_t newest = 0;
  forEachSignatureFile(directory, [&newest](const fs::path& file) {
    std::time_t when = 0;
    const std::string extension = file.extension().string();
    if (extension == ".cvd" || extension == ".cld" || extension == ".cud") {
      // Reads the header of a signed file for its build time; the header is ours to free.
      if (cl_cvd* head = cl_cvdhead(file.c_str())) {
        when = static_cast<std::time_t>(head->stime);
        cl_cvdfree(head);
      }
    }
    struct stat status {};
    // Reached by unsigned files, and by signed ones whose header gave no time. The choice is made
    // file by file, and the newest of all these times wins.
    if (when == 0 && ::stat(file.c_str(), &status) == 0) when = status.st_mtime;
    newest = std::max(newest, when);
  });
  if (newest == 0) return std::nullopt;
  return newest;
}

std::string dayText(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y", &local);
  return text;
}

std::string databaseDate(const fs::path& directory) {
  const std::optional<std::time_t> built = databaseBuildTime(directory);
  return built ? dayText(*built) : std::string();
}

// Finds the part after the second slash and reads the date there. In the example the slashes stand
// at 12 and 18, and the fields become month 11, day 24 and year 126 of std::tm.
std::optional<std::time_t> clamdDatabaseTime(const std::string& version) {
  // "ClamAV 1.4.6/27500/Tue Dec 24 08:23:01 2026", the day in the
  // server's local time; a day off changes no age that matters.
  const std::size_t first = version.find('/');
  const std::size_t second = first == std::string::npos ? first : version.find('/', first + 1);
  if (second == std::string::npos) return std::nullopt;
  // Three letters and the terminator: the widths in "%3s" must stay below these sizes, or sscanf
  // would write past them.
  char weekday[4] = {};
  char month[4] = {};
  std::tm when{};
  if (std::sscanf(version.c_str() + second + 1, "%3s %3s %d %d:%d:%d %d", weekday, month, &when.tm_mday,
                  &when.tm_hour, &when.tm_min, &when.tm_sec, &when.tm_year) != 7)
    return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto known = std::find(kMonths.begin(), kMonths.end(), std::string_view(month));
  // sscanf takes any number, so day and year are checked before mktime, which would carry a day
  // such as 45 over into the next month instead of refusing it.
  if (known == kMonths.end() || when.tm_mday < 1 || when.tm_mday > 31 || when.tm_year < 1970 || when.tm_year > 9999)
    return std::nullopt;
  when.tm_mon = static_cast<int>(known - kMonths.begin());
  when.tm_year -= 1900;
  // Lets mktime work out whether summer time held on that day; the zero from the initialiser would
  // claim that it did not.
  when.tm_isdst = -1;
  const std::time_t built = std::mktime(&when);
  if (built == static_cast<std::time_t>(-1)) return std::nullopt;
  return built;
}

std::vector<std::string> oldDatabaseLines(std::time_t built, std::time_t now, const std::string& server) {
  constexpr std::time_t kDay = 24 * 60 * 60;
  // Counted in seconds, so exactly seven days is still young enough; one second more gives the
  // lines, with an age of 7 as the division drops the rest. A build time in the future gives a
  // negative difference and no lines.
  if (now - built <= kOldDatabaseDays * kDay) return {};
  const std::string age = "Die Datenbank ist " + std::to_string((now - built) / kDay) + " Tage alt (Stand " +
                          dayText(built) + ").";
  // An empty `server` means the program's own engine, whose database is renewed on this machine;
  // otherwise the advice is for the server's machine and names it.
  if (server.empty())
    return {age, "  Neu laden: als root freshclam aufrufen; das Paket clamav-freshclam hält sie von selbst aktuell."};
  return {"Server " + server + ": " + age,
          "  Neu laden: auf dem Server freshclam aufrufen (Paket clamav-freshclam); clamd übernimmt sie dann."};
}

}  // namespace korax::scanner
