// Which signature database a run uses, and what to say about it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korax::scanner {

struct DatabaseChoice {
  std::filesystem::path directory;
  bool testOnly = false;  // the project's own test signatures, no protection
};

// The system's database directory when it holds a database; else the test
// database installed with scan (beside the program in the build tree, or
// in ../share/korax/database).  `requested` (from /DATABASE) wins.
std::optional<DatabaseChoice> chooseDatabase(const std::optional<std::filesystem::path>& requested,
                                             const std::filesystem::path& program_directory);

// Where the system keeps its database (Debian: /var/lib/clamav).
std::filesystem::path systemDatabaseDirectory();

// Whether a directory holds signature files that libclamav loads.
bool holdsSignatures(const std::filesystem::path& directory);

// The date of a database as "TT.MM.JJJJ": the build time of its newest
// signed database file, else the newest modification of its files; empty
// when neither can be read.
std::string databaseDate(const std::filesystem::path& directory);

}  // namespace korax::scanner
