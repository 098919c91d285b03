/*
 * Chooses the directory the signatures are loaded from and tells how recent they are. The choice
 * goes from a requested directory to libclamav's own and then to two places relative to the
 * program, and it notes whether only test signatures were found. One walk over a directory's
 * signature files serves all these questions, each with its own visitor. No state is kept, so each
 * call looks at the disk again.
 */
#include "scanner/database.h"

#include <clamav.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 24> kSignatureExtensions = {
    ".cvd", ".cld", ".cud", ".ndb", ".ndu", ".hdb", ".hsb", ".mdb", ".msb", ".ldb", ".ldu", ".cdb",
    ".idb", ".pdb", ".gdb", ".wdb", ".ftm", ".fp",  ".sfp", ".hdu", ".hsu", ".yar", ".yara", ".cbc",
};
constexpr std::string_view kTestDatabaseStem = "korax-test";

// The extension must match in letter case too: "main.CVD" is not counted.
bool isSignatureFile(const fs::path& file) {
  const std::string extension = file.extension().string();
  return std::find(kSignatureExtensions.begin(), kSignatureExtensions.end(), extension) != kSignatureExtensions.end();
}

// Subdirectories are not entered. A directory that is missing or cannot be opened yields no
// visits, so callers see it as empty.
template <typename Visit>
void forEachSignatureFile(const fs::path& directory, Visit visit) {
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error) && isSignatureFile(it->path())) visit(it->path());
}

bool isTestDatabase(const fs::path& directory) {
  bool any = false;
  bool all_test = true;
  forEachSignatureFile(directory, [&](const fs::path& file) {
    any = true;
    if (file.stem().string() != kTestDatabaseStem) all_test = false;
  });
  // Without `any`, a directory holding no signatures would pass as a test database.
  return any && all_test;
}

}  // namespace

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
  // A requested directory is taken even if it holds no signatures; the other places are then not
  // tried.
  if (requested) return DatabaseChoice{*requested, isTestDatabase(*requested)};
  if (const fs::path system = systemDatabaseDirectory(); !system.empty() && holdsSignatures(system))
    return DatabaseChoice{system, isTestDatabase(system)};
  for (const fs::path& candidate :
       {program_directory / "database", program_directory / ".." / "share" / "korax" / "database"}) {
    if (holdsSignatures(candidate)) return DatabaseChoice{candidate.lexically_normal(), isTestDatabase(candidate)};
  }
  return std::nullopt;
}

std::string databaseDate(const fs::path& directory) {
  std::time_t newest = 0;
  forEachSignatureFile(directory, [&newest](const fs::path& file) {
    std::time_t when = 0;
    const std::string extension = file.extension().string();
    if (extension == ".cvd" || extension == ".cld" || extension == ".cud") {
      // The header's own time is preferred, as a copied file may have a newer modification time.
      // That one steps in for other kinds of file and for a header that cannot be read.
      if (cl_cvd* head = cl_cvdhead(file.c_str())) {
        when = static_cast<std::time_t>(head->stime);
        cl_cvdfree(head);
      }
    }
    struct stat status {};
    if (when == 0 && ::stat(file.c_str(), &status) == 0) when = status.st_mtime;
    newest = std::max(newest, when);
  });
  // Zero means that no file gave a time; the result is then empty instead of a date in 1970.
  if (newest == 0) return {};
  std::tm local{};
  ::localtime_r(&newest, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y", &local);
  return text;
}

}  // namespace korax::scanner
