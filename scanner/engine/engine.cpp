// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/engine.h"

#include <clamav.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "scanner/engine/member_chain.h"

namespace korax::scanner {
namespace {

// What libclamav says while it judges a file belongs to that file: each
// scan passes its own context, which libclamav hands to every message of
// that scan (and to the description of what it unpacked).
struct ScanContext {
  MemberSearch* search = nullptr;  // only for a second scan of a find
  // The first error or warning that says the engine could not read or map
  // part of the file: a verdict on what it did read is no verdict on the
  // file.
  std::string readFailure;

  void heard(enum cl_msg severity, const char* message);
};

// libclamav's own words for a piece of the file it could not have: its
// map of the file, or a read from it.
constexpr std::string_view kReadFailureMarks[] = {"fmap", "pread", "read error", "fstat"};

void ScanContext::heard(enum cl_msg severity, const char* message) {
  if (severity < CL_MSG_WARN || message == nullptr || !readFailure.empty()) return;
  std::string_view text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  for (std::string_view mark : kReadFailureMarks)
    if (text.find(mark) != std::string_view::npos) {
      readFailure = std::string(text.substr(0, 200));
      return;
    }
}

// Outside a scan libclamav's warnings are dropped (scan says itself what
// went wrong), but for the errors of a load: only they name the signature
// file that would not load.
thread_local std::vector<std::string>* loadErrors = nullptr;

void takeMessage(enum cl_msg severity, const char*, const char* message, void* context) {
  if (context != nullptr) {
    static_cast<ScanContext*>(context)->heard(severity, message);
    return;
  }
  if (loadErrors != nullptr && severity == CL_MSG_ERROR && message != nullptr) loadErrors->push_back(message);
}

// Called after a scan that collected the description; the scan's result
// stays as it is.
int describedFile(const char* description, int result, void* context) {
  auto* scan = static_cast<ScanContext*>(context);
  if (scan != nullptr && scan->search != nullptr && description != nullptr) scan->search->read(description);
  return result;
}

// The signature file (of a directory, or the one given) that the errors
// of a failed load name.
std::filesystem::path failedFile(const std::filesystem::path& database, const std::vector<std::string>& errors) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(database, error), end; !error && it != end; it.increment(error))
    files.push_back(it->path());
  if (files.empty()) files.push_back(database);
  for (const std::string& message : errors)
    for (const std::filesystem::path& file : files)
      if (message.find("/" + file.filename().string()) != std::string::npos) return file;
  return {};
}

// One step of a load as libclamav reports it, passed on when its share in
// whole percent grows.
struct LoadStep {
  const LoadProgress& progress;
  std::string name;
  unsigned shown = 0;
  bool any = false;
};

cl_error_t stepProgress(std::size_t total, std::size_t done, void* context) {
  auto& step = *static_cast<LoadStep*>(context);
  const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(std::min(done, total) * 100 / total);
  if (!step.any || percent > step.shown) step.progress(step.name, percent);
  step.any = true;
  step.shown = percent;
  return CL_SUCCESS;
}

// A step of the load that libclamav failed, with its words for the error.
Outcome failure(Reason step, cl_error_t error) { return {step, cl_strerror(error)}; }

}  // namespace

std::variant<std::unique_ptr<Engine>, EngineError> Engine::load(const std::filesystem::path& database,
                                                                 const std::filesystem::path& temporary,
                                                                 const EngineLimits& limits,
                                                                 const LoadProgress& progress) {
  static std::once_flag initialised;
  static cl_error_t init_result = CL_SUCCESS;
  std::call_once(initialised, [] {
    cl_set_clcb_msg(takeMessage);
    init_result = cl_init(CL_INIT_DEFAULT);
  });
  if (init_result != CL_SUCCESS) return EngineError{failure(Reason::EngineNotStarted, init_result), {}};

  cl_engine* engine = cl_engine_new();
  if (engine == nullptr) return EngineError{{Reason::EngineNoMemory}, {}};
  auto fail = [engine](Outcome why) {
    cl_engine_free(engine);
    return EngineError{std::move(why), {}};
  };
  if (cl_error_t result = cl_engine_set_str(engine, CL_ENGINE_TMPDIR, temporary.c_str()); result != CL_SUCCESS)
    return fail(failure(Reason::EngineTemporaryDirectory, result));
  const struct {
    cl_engine_field field;
    long long value;
  } numbers[] = {
      {CL_ENGINE_MAX_FILESIZE, static_cast<long long>(limits.maxFileSize)},
      {CL_ENGINE_MAX_SCANSIZE, static_cast<long long>(limits.maxScanSize)},
      {CL_ENGINE_MAX_RECURSION, limits.maxRecursion},
      {CL_ENGINE_MAX_FILES, limits.maxFiles},
      {CL_ENGINE_MAX_SCANTIME, static_cast<long long>(limits.maxScanSeconds) * 1000},
      // Signatures with regular expressions apply to every file the engine
      // takes, not only to the small ones.
      {CL_ENGINE_PCRE_MAX_FILESIZE, static_cast<long long>(limits.maxFileSize)},
      // The engine's own cache of clean contents spares a run little (each
      // worker would keep one of its own, and the verdict cache keeps what
      // lasts from run to run); kept up to date, it costs every worker
      // copies of the engine's pages, a tenth of a run's processor time.
      {CL_ENGINE_DISABLE_CACHE, 1},
  };
  for (const auto& number : numbers)
    if (cl_error_t result = cl_engine_set_num(engine, number.field, number.value); result != CL_SUCCESS)
      return fail(failure(Reason::EngineLimitsRefused, result));
  cl_engine_set_clcb_file_props(engine, describedFile);
  LoadStep reading{progress, "Signaturen werden geladen"};
  LoadStep compiling{progress, "Signaturen werden übersetzt"};
  if (progress) {
    cl_engine_set_clcb_sigload_progress(engine, stepProgress, &reading);
    cl_engine_set_clcb_engine_compile_progress(engine, stepProgress, &compiling);
  }
  unsigned signatures = 0;
  std::vector<std::string> errors;
  loadErrors = &errors;
  const cl_error_t loaded = cl_load(database.c_str(), engine, &signatures, CL_DB_STDOPT);
  loadErrors = nullptr;
  if (loaded != CL_SUCCESS) {
    EngineError error = fail(failure(Reason::DatabaseNotLoaded, loaded));
    error.file = failedFile(database, errors);
    return error;
  }
  if (signatures == 0) return fail({Reason::DatabaseEmpty});
  if (cl_error_t result = cl_engine_compile(engine); result != CL_SUCCESS)
    return fail(failure(Reason::DatabaseNotCompiled, result));
  // The steps are over; the engine keeps no pointer to them.
  cl_engine_set_clcb_sigload_progress(engine, nullptr, nullptr);
  cl_engine_set_clcb_engine_compile_progress(engine, nullptr, nullptr);
  return std::unique_ptr<Engine>(new Engine(engine, signatures, limits));
}

Engine::~Engine() { cl_engine_free(engine_); }

std::string Engine::libraryVersion() { return cl_retver(); }

bool Engine::useTemporaryDirectory(const std::filesystem::path& directory) {
  return cl_engine_set_str(engine_, CL_ENGINE_TMPDIR, directory.c_str()) == CL_SUCCESS;
}

Verdict Engine::scan(const void* data, std::size_t size, const std::string& name, bool unpack) const {
  return judge(
      [data, size, &name](const cl_engine* engine, cl_scan_options& options, const char** virus, void* context) {
        cl_fmap_t* map = cl_fmap_open_memory(data, size);
        if (map == nullptr) return CL_EMEM;
        unsigned long scanned = 0;
        const cl_error_t result = cl_scanmap_callback(map, name.c_str(), virus, &scanned, engine, &options, context);
        cl_fmap_close(map);
        return result;
      },
      unpack);
}

Verdict Engine::scanDescriptor(int descriptor, std::size_t size, const std::string& name, bool unpack) const {
  // A file the engine would not take is not handed to it at all: it
  // would only be read for nothing.
  if (size > limits_.maxFileSize) return {Verdict::Kind::Incomplete, limitReached("MaxFileSize")};
  // libclamav's own reading of a descriptor: it checks, page by page, that
  // the file has not changed under it.  (A map of our own over the
  // descriptor lost the members of large archives without a word.)
  return judge(
      [descriptor, &name](const cl_engine* engine, cl_scan_options& options, const char** virus, void* context) {
        unsigned long scanned = 0;
        return cl_scandesc_callback(descriptor, name.c_str(), virus, &scanned, engine, &options, context);
      },
      unpack);
}

Verdict Engine::judge(const ScanOnce& scan_once, bool unpack) const {
  cl_scan_options options{};
  options.general = CL_SCAN_GENERAL_HEURISTICS;
  // A file the engine stopped short on is named as such, unless a virus
  // was found in what it did read.
  options.heuristic = CL_SCAN_HEURISTIC_EXCEEDS_MAX;
  // libclamav tells these only when nothing else is found: a virus in a
  // broken program is still the find.
  if (reportsDamage_) options.heuristic |= CL_SCAN_HEURISTIC_BROKEN | CL_SCAN_HEURISTIC_BROKEN_MEDIA;
  options.parse = ~0u;
  if (!unpack) options.parse &= ~static_cast<std::uint32_t>(CL_SCAN_PARSE_ARCHIVE);
  // Office Open XML is a zip that libclamav unpacks as any other archive:
  // its members are still scanned, but the macros of its OLE2 part and the
  // documents embedded in it are not taken apart.
  if (!parsesDocuments_)
    options.parse &= ~static_cast<std::uint32_t>(CL_SCAN_PARSE_OLE2 | CL_SCAN_PARSE_PDF | CL_SCAN_PARSE_XMLDOCS);
  const char* virus = nullptr;
  ScanContext context;
  const auto result = static_cast<cl_error_t>(scan_once(engine_, options, &virus, &context));
  if (result == CL_VIRUS) {
    const std::string found = virus != nullptr ? virus : "?";
    if (found.starts_with(kDamageFindPrefix) && context.readFailure.empty())
      return {Verdict::Kind::Clean, {Reason::EngineDamaged, found}};
    if (!found.starts_with(kLimitFindPrefix)) {
      if (!unpack) return {Verdict::Kind::Infected, {Reason::Found, found}};
      // Where in the file the find is: a second scan describes what it
      // unpacks, which the first, for every file, is spared.
      MemberSearch search(found);
      ScanContext again;
      again.search = &search;
      options.general |= CL_SCAN_GENERAL_COLLECT_METADATA;
      scan_once(engine_, options, &virus, &again);
      return {Verdict::Kind::Infected, {Reason::Found, found}, search.chain()};
    }
    if (context.readFailure.empty())
      return {Verdict::Kind::Incomplete, limitReached(found.substr(kLimitFindPrefix.size()))};
  }
  if (!context.readFailure.empty()) return {Verdict::Kind::Failed, {Reason::EngineReadFailure, context.readFailure}};
  if (result == CL_CLEAN) return {};
  return {Verdict::Kind::Failed, {Reason::EngineError, cl_strerror(result)}};
}

Outcome Engine::limitReached(const std::string& limit) const {
  const struct {
    std::string_view name;
    std::uint64_t value;
  } limits[] = {
      {"MaxFileSize", limits_.maxFileSize}, {"MaxScanSize", limits_.maxScanSize},
      {"MaxRecursion", limits_.maxRecursion}, {"MaxFiles", limits_.maxFiles},
      {"MaxScanTime", limits_.maxScanSeconds},
  };
  for (const auto& known : limits)
    if (limit == known.name) return {Reason::EngineLimit, limit, {known.value}};
  return {Reason::EngineLimit, limit};
}

}  // namespace korax::scanner
