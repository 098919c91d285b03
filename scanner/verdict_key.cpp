/*
 * Builds the text that keys the verdict cache, so that a changed input leads to another key. The
 * judge text, which ownEngineJudge or serversJudge can supply, goes into openVerdictCache, which
 * sets the program, the library and the limits around it. File states come from stat alone; no
 * content is read.
 */
#include "scanner/verdict_key.h"

#include <clamav.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// The change time also catches a file rewritten at equal size with its modification time set back.
// Nanoseconds are not padded: 5 s and 7 ns give "5.7", a text to compare, not a decimal number.
std::string stateOf(const struct stat& status) {
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + " " + std::to_string(status.st_size) +
         " " + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " " +
         std::to_string(status.st_ctim.tv_sec) + "." + std::to_string(status.st_ctim.tv_nsec);
}

}  // namespace

std::string ownEngineJudge(const fs::path& directory) {
  std::error_code error;
  std::string judge = "Datenbank " + fs::weakly_canonical(directory, error).string() + "\n";
  std::vector<std::string> files;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    struct stat status {};
    if (::stat(it->path().c_str(), &status) == 0) files.push_back(it->path().filename().string() + " " + stateOf(status));
  }
  // Directory iteration has no fixed order; unsorted, an unchanged database could give different
  // keys.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) judge += "  " + file + "\n";
  return judge;
}

std::string serversJudge(const std::vector<std::string>& greetings) {
  std::string judge;
  // The order of the greetings counts: the same servers listed differently give another key.
  for (const std::string& line : greetings) judge += line + "\n";
  return judge;
}

std::unique_ptr<VerdictCache> openVerdictCache(const ScanRequest& request, const EngineLimits& limits,
                                               const std::string& judge) {
  if (request.noCache) return nullptr;
  // This very program: a newer one may judge differently.
  struct stat program {};
  const std::string program_state = ::stat("/proc/self/exe", &program) == 0 ? stateOf(program) : "?";
  // The judge's lines each end in a newline, so "entpacken" starts a line of its own.
  const std::string key = "scan " + program_state + "\nlibclamav " + cl_retver() + "\n" + judge +
                          "entpacken " + (request.noUnpacking ? "nein" : "ja") + "\nGrenzen " +
                          std::to_string(limits.maxFileSize) + " " + std::to_string(limits.maxScanSize) + " " +
                          std::to_string(limits.maxRecursion) + " " + std::to_string(limits.maxFiles) + " " +
                          std::to_string(limits.maxScanSeconds) + "\n";
  return std::make_unique<VerdictCache>(VerdictCache::defaultDirectory(), key);
}

}  // namespace korax::scanner
