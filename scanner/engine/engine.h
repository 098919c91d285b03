// SPDX-License-Identifier: GPL-2.0-or-later
// One libclamav engine for the whole run, shared by every scanning thread
// once it is compiled (libclamav allows that).  Files are scanned from
// memory or read by the engine from their descriptor as it goes, so that a
// file cut short meanwhile is a read that comes up short, never a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "scanner/report/outcome.h"

struct cl_engine;
struct cl_scan_options;

namespace korax::scanner {

// What libclamav (and a clamd set to say so) names a file it stopped
// short on at one of its limits, before the limit's name.
inline constexpr std::string_view kLimitFindPrefix = "Heuristics.Limits.Exceeded.";
// What libclamav names a program (PE, ELF) or a picture it finds broken
// for its format, when asked to.
inline constexpr std::string_view kDamageFindPrefix = "Heuristics.Broken.";

struct EngineError {
  Outcome why;
  std::filesystem::path file;   // the signature file that would not load, where known
};

// How far a load has come: the step (German) and its share done, in
// percent; called each time the share grows.
using LoadProgress = std::function<void(const std::string& step, unsigned percent)>;

struct Verdict {
  // Incomplete: the engine stopped short at one of its limits (why names
  // it).  NotScanned: no one could judge the file (no scanning server
  // left).  Clean with Reason::EngineDamaged: no virus in the whole of a
  // file that is broken for its format.
  enum class Kind { Clean, Infected, Incomplete, Failed, NotScanned };

  Verdict() = default;
  Verdict(Kind kind_of, Outcome why_of, std::string members_of = {})
      : kind(kind_of), why(std::move(why_of)), members(std::move(members_of)) {}

  Kind kind = Kind::Clean;
  Outcome why;  // the virus found (Reason::Found), the limit, or what went wrong
  // For a find inside an archive, the members that hold it, outermost
  // first, in code page 437 ("RECHNUNG.ZIP > RECHNUNG.EXE").
  std::string members;
};

// How far the engine goes into a file before it stops and says so.  The
// defaults are meant for a whole disk: every file the engine can take
// (libclamav reads no file of 2 GiB or more), archives deep and wide, and
// a bound on the time one file may take.
struct EngineLimits {
  static constexpr std::uint64_t kMegabyte = 1 << 20;
  static constexpr std::uint64_t kLargestFile = (std::uint64_t{1} << 31) - 1;  // libclamav's own bound

  std::uint64_t maxFileSize = kLargestFile;     // a file, or a file inside an archive
  std::uint64_t maxScanSize = 8192 * kMegabyte;  // all that is unpacked from one file
  std::uint32_t maxRecursion = 40;               // archives inside archives
  std::uint32_t maxFiles = 100'000;              // files inside one file
  std::uint32_t maxScanSeconds = 600;            // time for one file

  bool operator==(const EngineLimits&) const = default;
};

class Engine {
 public:
  // Loads every signature file of `database` and compiles the engine;
  // temporary files of the engine go to `temporary` (private to the run).
  // A database that gives no signature is an error too.
  static std::variant<std::unique_ptr<Engine>, EngineError> load(const std::filesystem::path& database,
                                                                  const std::filesystem::path& temporary,
                                                                  const EngineLimits& limits,
                                                                  const LoadProgress& progress = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  unsigned signatures() const { return signatures_; }
  // The version of libclamav this program runs on ("1.4.6").
  static std::string libraryVersion();
  // Where the engine keeps its temporary files from now on; only while no
  // scan runs.
  bool useTemporaryDirectory(const std::filesystem::path& directory);
  // From now on files broken for their format are told apart (clean,
  // with Reason::EngineDamaged); only while no scan runs.
  void reportDamage() { reportsDamage_ = true; }
  // From now on documents met inside other files (office files and PDF)
  // are scanned as plain bytes, not taken apart; only while no scan runs.
  void leaveDocumentsUnparsed() { parsesDocuments_ = false; }

  // Scans `size` bytes at `data`, or the first `size` bytes of the open
  // file `descriptor`; `name` is only for the engine's messages.  Without
  // unpacking, archives and containers are scanned as they are.
  Verdict scan(const void* data, std::size_t size, const std::string& name, bool unpack) const;
  Verdict scanDescriptor(int descriptor, std::size_t size, const std::string& name, bool unpack) const;

  // A limit the engine reports by its libclamav name ("MaxFileSize"), with
  // the value it is set to.
  Outcome limitReached(const std::string& limit) const;

 private:
  Engine(cl_engine* engine, unsigned signatures, const EngineLimits& limits)
      : engine_(engine), signatures_(signatures), limits_(limits) {}
  // One scan of the file with the options and context given, as often as
  // it is asked.
  using ScanOnce = std::function<int(const cl_engine*, cl_scan_options&, const char** virus, void* context)>;
  Verdict judge(const ScanOnce& scan_once, bool unpack) const;

  cl_engine* engine_;
  unsigned signatures_;
  EngineLimits limits_;
  bool reportsDamage_ = false;
  bool parsesDocuments_ = true;
};

}  // namespace korax::scanner
