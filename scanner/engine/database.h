// SPDX-License-Identifier: GPL-2.0-or-later
// Which signature database a run uses, and what to say about it.
#pragma once

#include <filesystem>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

namespace korax::scanner {

struct DatabaseChoice {
  enum class Kind { Requested, System, User, Test };
  std::filesystem::path directory;
  bool testOnly = false;  // the project's own test signatures, no protection
  Kind kind = Kind::Requested;
};

// `requested` (from /DATABASE) when given; else the system's database
// directory when it holds a database; else the user's own (what /UPDATE
// loads where the system's cannot be written); else the test database
// installed with scan (beside the program in the build tree, or in
// ../share/korax/database).
std::optional<DatabaseChoice> chooseDatabase(const std::optional<std::filesystem::path>& requested,
                                             const std::filesystem::path& program_directory);

// Where the system keeps its database (Debian: /var/lib/clamav).
std::filesystem::path systemDatabaseDirectory();

// This user's own database: $XDG_DATA_HOME/korax/database, else
// ~/.local/share/korax/database; empty without a home directory.
std::filesystem::path userDatabaseDirectory();

// Whether a directory holds only the project's test signatures.
bool isTestDatabase(const std::filesystem::path& directory);

// Whether a directory holds signature files that libclamav loads.
bool holdsSignatures(const std::filesystem::path& directory);

// When a database was built: the build time of its newest signed database
// file, else the newest modification of its files; none when neither can
// be read.
std::optional<std::time_t> databaseBuildTime(const std::filesystem::path& directory);

// A day as "TT.MM.JJJJ", in local time.
std::string dayText(std::time_t when);

// databaseBuildTime's day; empty when there is none.
std::string databaseDate(const std::filesystem::path& directory);

// The database's build time in a clamd's answer to VERSION
// ("ClamAV 1.4.6/27500/Tue Dec 24 08:23:01 2026"); none when it names no
// day (a server without a signed database).
std::optional<std::time_t> clamdDatabaseTime(const std::string& version);

// Past this many days a database misses the viruses of the weeks since.
inline constexpr std::time_t kOldDatabaseDays = 7;

// What the screen and the report say of a database built at `built` that
// is older than that (German, UTF-8): its age and how to load a new one,
// for the own engine or for the server `server` names.  None for a younger
// one.
std::vector<std::string> oldDatabaseLines(std::time_t built, std::time_t now, const std::string& server);

}  // namespace korax::scanner
