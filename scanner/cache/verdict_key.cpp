// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/cache/verdict_key.h"

#include <clamav.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "scanner/cache/cache_directory.h"
#include "scanner/engine/content_digest.h"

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

// The GNU build id of a loaded object, from its notes in memory: the
// linker makes it from the object's contents, so another build has
// another.  Empty where it has none.
std::string buildIdOf(const dl_phdr_info& object) {
  for (ElfW(Half) index = 0; index < object.dlpi_phnum; ++index) {
    const ElfW(Phdr)& segment = object.dlpi_phdr[index];
    if (segment.p_type != PT_NOTE) continue;
    const std::size_t align = segment.p_align == 8 ? 8 : 4;
    const auto padded = [align](std::size_t size) { return (size + align - 1) / align * align; };
    const auto* at = reinterpret_cast<const unsigned char*>(object.dlpi_addr + segment.p_vaddr);
    const unsigned char* const end = at + segment.p_memsz;
    while (static_cast<std::size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
      ElfW(Nhdr) note{};
      std::memcpy(&note, at, sizeof note);
      const unsigned char* const name = at + sizeof note;
      const unsigned char* const description = name + padded(note.n_namesz);
      if (description > end || padded(note.n_descsz) > static_cast<std::size_t>(end - description)) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string id;
        for (std::size_t byte = 0; byte < note.n_descsz; ++byte)
          id += {kDigits[description[byte] >> 4], kDigits[description[byte] & 15]};
        return id;
      }
      at = description + padded(note.n_descsz);
    }
  }
  return {};
}

// This program and libclamav as they run, each by its build id, else by
// the digest of its file; none where neither can be had.
std::optional<std::string> runningBuilds() {
  Dl_info library{};
  if (::dladdr(reinterpret_cast<const void*>(&cl_retver), &library) == 0 || library.dli_fname == nullptr)
    return std::nullopt;
  struct Found {
    std::string program;
    std::string library;
    const void* libraryBase;
  } found{{}, {}, library.dli_fbase};
  ::dl_iterate_phdr(
      [](dl_phdr_info* object, std::size_t, void* data) {
        auto& builds = *static_cast<Found*>(data);
        // The program comes first, by no name.
        if (object->dlpi_name == nullptr || object->dlpi_name[0] == '\0') {
          if (builds.program.empty()) builds.program = buildIdOf(*object);
        } else if (reinterpret_cast<const void*>(object->dlpi_addr) == builds.libraryBase) {
          builds.library = buildIdOf(*object);
        }
        return 0;
      },
      &found);
  const auto identified = [](std::string& build, const std::string& file) {
    if (!build.empty()) return true;
    const std::optional<ContentDigest> digest = digestOfPath(file);
    if (digest) build = "sha256 " + hexOf(*digest);
    return digest.has_value();
  };
  if (!identified(found.program, "/proc/self/exe") || !identified(found.library, library.dli_fname))
    return std::nullopt;
  return "scan " + found.program + "\nlibclamav " + cl_retver() + " " + found.library + "\n";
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
  // With /RPTCOR the engine tells damaged files, which a clean verdict
  // of a run without it does not say: each file is judged again.
  if (request.noCache || request.reportDamaged || !judge) return nullptr;
  // This very program and its library: another build may judge
  // differently.
  const std::optional<std::string> builds = runningBuilds();
  if (!builds) return nullptr;
  const std::string key = *builds + *judge + "entpacken " +
                          (request.noUnpacking ? "nein" : "ja") +
                          // A run that left documents unparsed knows nothing of them.
                          "\nDokumente " + (request.noDocuments ? "nein" : "ja") + "\nGrenzen " +
                          std::to_string(limits.maxFileSize) + " " + std::to_string(limits.maxScanSize) + " " +
                          std::to_string(limits.maxRecursion) + " " + std::to_string(limits.maxFiles) + " " +
                          std::to_string(limits.maxScanSeconds) + "\n";
  return std::make_unique<VerdictCache>(userCacheDirectory(), key);
}

}  // namespace korax::scanner
