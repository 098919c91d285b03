#include "scanner/verdict_key.h"

#include <clamav.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "scanner/content_digest.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// The signature files at `database` (a directory, or one file), each by
// name and contents, in name order.
std::optional<std::string> databaseFiles(const fs::path& database) {
  std::error_code error;
  std::string files = fs::weakly_canonical(database, error).string() + "\n";
  std::vector<fs::path> paths;
  if (fs::is_directory(database, error)) {
    for (fs::directory_iterator it(database, error), end; !error && it != end; it.increment(error))
      paths.push_back(it->path());
    if (error) return std::nullopt;
  } else {
    paths.push_back(database);
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    // What is no file counts by its name: the engine fails on a directory
    // with the name of a signature file.
    struct stat status {};
    std::string contents = "kein Inhalt";
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      const std::optional<ContentDigest> digest = digestOfPath(path.string());
      if (!digest) return std::nullopt;
      contents = hexOf(*digest);
    }
    files += "  " + path.filename().string() + " " + contents + "\n";
  }
  return files;
}

// The file libclamav was loaded from.
std::optional<std::string> libraryFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&cl_retver), &info) == 0 || info.dli_fname == nullptr) return std::nullopt;
  return info.dli_fname;
}

}  // namespace

std::optional<std::string> ownEngineJudge(const fs::path& database) {
  const std::optional<std::string> files = databaseFiles(database);
  if (!files) return std::nullopt;
  return "Datenbank " + *files;
}

std::optional<std::string> systemClamdJudge(const std::string& greeting, const fs::path& database) {
  const std::optional<std::string> files = databaseFiles(database);
  if (!files || !fs::is_directory(database)) return std::nullopt;
  return "clamd " + greeting + "\nDatenbank " + *files;
}

std::unique_ptr<VerdictCache> openVerdictCache(const ScanRequest& request, const EngineLimits& limits,
                                               const std::optional<std::string>& judge) {
  if (request.noCache || !judge) return nullptr;
  // This very program and its library, by their contents: a newer one may
  // judge differently.
  const std::optional<ContentDigest> program = digestOfPath("/proc/self/exe");
  const std::optional<std::string> library_file = libraryFile();
  const std::optional<ContentDigest> library = library_file ? digestOfPath(*library_file) : std::nullopt;
  if (!program || !library) return nullptr;
  const std::string key = "scan " + hexOf(*program) + "\nlibclamav " + cl_retver() + " " + hexOf(*library) + "\n" +
                          *judge + "entpacken " +
                          (request.noUnpacking ? "nein" : "ja") + "\nGrenzen " + std::to_string(limits.maxFileSize) +
                          " " + std::to_string(limits.maxScanSize) + " " + std::to_string(limits.maxRecursion) + " " +
                          std::to_string(limits.maxFiles) + " " + std::to_string(limits.maxScanSeconds) + "\n";
  return std::make_unique<VerdictCache>(VerdictCache::defaultDirectory(), key);
}

}  // namespace korax::scanner
