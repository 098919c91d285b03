// One libclamav engine for the whole run, shared by every scanning thread
// once it is compiled (libclamav allows that).  Files are scanned from
// memory: the caller maps them, the engine reads the map.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

struct cl_engine;

namespace korax::scanner {

struct EngineError {
  std::string message;  // German, for the screen and the report
};

struct Verdict {
  // NotScanned: no one could judge the file (no scanning server left).
  enum class Kind { Clean, Infected, Failed, NotScanned } kind = Kind::Clean;
  std::string detail;  // the virus name, or what went wrong
};

class Engine {
 public:
  // Loads every signature file of `database` and compiles the engine;
  // temporary files of the engine go to `temporary` (private to the run).
  // A database that gives no signature is an error too.
  static std::variant<std::unique_ptr<Engine>, EngineError> load(const std::filesystem::path& database,
                                                                  const std::filesystem::path& temporary);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  unsigned signatures() const { return signatures_; }

  // Scans `size` bytes at `data`; `name` is only for the engine's messages.
  // Without unpacking, archives and containers are scanned as they are.
  Verdict scan(const void* data, std::size_t size, const std::string& name, bool unpack) const;

 private:
  Engine(cl_engine* engine, unsigned signatures) : engine_(engine), signatures_(signatures) {}

  cl_engine* engine_;
  unsigned signatures_;
};

}  // namespace korax::scanner
