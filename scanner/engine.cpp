/*
 * Wraps libclamav: load turns a signature database into a compiled engine, and scan judges one
 * buffer in memory with it. The library is started once per process, before the first engine is
 * made. Loading then keeps a fixed order (temporary directory, signatures, compile), and an Engine
 * object exists only when each step succeeded, so scan can rely on a compiled engine.
 */
#include "scanner/engine.h"

#include <clamav.h>

#include <mutex>

namespace korax::scanner {
namespace {

// libclamav writes its warnings to standard error; scan says itself what
// went wrong, so they are dropped.
void dropMessage(enum cl_msg, const char*, const char*, void*) {}

std::string failure(const char* what, cl_error_t error) { return std::string(what) + ": " + cl_strerror(error); }

}  // namespace

std::variant<std::unique_ptr<Engine>, EngineError> Engine::load(const std::filesystem::path& database,
                                                                 const std::filesystem::path& temporary) {
  static std::once_flag initialised;
  static cl_error_t init_result = CL_SUCCESS;
  // The message callback goes in before cl_init, so that what the library says while starting is
  // dropped too. The result is kept: after a failed start, later loads return the same error
  // without another try.
  std::call_once(initialised, [] {
    cl_set_clcb_msg(dropMessage);
    init_result = cl_init(CL_INIT_DEFAULT);
  });
  if (init_result != CL_SUCCESS) return EngineError{failure("libclamav startet nicht", init_result)};

  cl_engine* engine = cl_engine_new();
  if (engine == nullptr) return EngineError{"libclamav: kein Speicher für die Engine"};
  // Until an Engine owns the raw pointer, a failing step has to leave through here, or the engine
  // would leak.
  auto fail = [engine](std::string message) {
    cl_engine_free(engine);
    return EngineError{std::move(message)};
  };
  if (cl_error_t result = cl_engine_set_str(engine, CL_ENGINE_TMPDIR, temporary.c_str()); result != CL_SUCCESS)
    return fail(failure("Temporäres Verzeichnis", result));
  unsigned signatures = 0;
  if (cl_error_t result = cl_load(database.c_str(), engine, &signatures, CL_DB_STDOPT); result != CL_SUCCESS)
    return fail(failure("Datenbank kann nicht geladen werden", result));
  if (signatures == 0) return fail("Datenbank enthält keine Signaturen");
  if (cl_error_t result = cl_engine_compile(engine); result != CL_SUCCESS)
    return fail(failure("Datenbank kann nicht übersetzt werden", result));
  // make_unique cannot reach the private constructor. From here on the destructor frees the
  // engine.
  return std::unique_ptr<Engine>(new Engine(engine, signatures));
}

Engine::~Engine() { cl_engine_free(engine_); }

Verdict Engine::scan(const void* data, std::size_t size, const std::string& name, bool unpack) const {
  cl_fmap_t* map = cl_fmap_open_memory(data, size);
  if (map == nullptr) return {Verdict::Kind::Failed, "kein Speicher"};
  cl_scan_options options{};
  options.general = CL_SCAN_GENERAL_HEURISTICS;
  options.parse = ~0u;
  // Clears the archive bit alone; the other parsers stay on.
  if (!unpack) options.parse &= ~static_cast<std::uint32_t>(CL_SCAN_PARSE_ARCHIVE);
  const char* virus = nullptr;
  unsigned long scanned = 0;
  const cl_error_t result = cl_scanmap_callback(map, name.c_str(), &virus, &scanned, engine_, &options, nullptr);
  cl_fmap_close(map);
  if (result == CL_VIRUS) return {Verdict::Kind::Infected, virus != nullptr ? virus : "?"};
  if (result == CL_CLEAN) return {};
  return {Verdict::Kind::Failed, cl_strerror(result)};
}

}  // namespace korax::scanner
