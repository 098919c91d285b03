// SPDX-License-Identifier: GPL-2.0-or-later
// The verdict cache's store: an LMDB environment in one file of the
// cache's directory (its lock table in a second beside it), mapped, so
// that a run opens it at once and holds in memory only the pages it reads.
// Many runs read it while one at a time writes; what each run puts there
// stands record by record beside what the others put, and a run killed
// while writing leaves the store as its last commit left it.  Three
// tables: the states of files (what is known of a file in that state),
// the digests of contents judged clean, and the store's own numbers (its
// format, the key, the signature count, the last sweep).
//
// LMDB trusts its file: a damaged one can crash the process that maps it.
// So before LMDB sees the file it must be this user's alone, a whole
// number of pages, with both meta pages sound and naming no page beyond
// its end; the tables must be the ones of this format, and every record
// read back must decode.  A store that fails any of it, or holds another
// key, is never trusted: a new one is made in its place.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/cache/verdict_record.h"

struct MDB_env;
struct MDB_txn;

namespace korax::scanner {

class VerdictStore {
 public:
  // The store's file in the cache's directory.
  static constexpr const char* kFileName = "verdict-store";

  // What a run learnt, put into the store in one write transaction.
  struct Change {
    enum class Kind {
      State,          // a file's state and what is known of it
      Contents,       // contents judged clean
      StateUsed,      // a state met again: it is kept as used now
      ContentsUsed,   // contents met again
    };
    Kind kind = Kind::State;
    FileIdentity identity{};
    KnownVerdict known{};
    ContentDigest digest{};
  };

  // The store in `directory` (this user's own) for `key`; none where there
  // is none, or it is not to be trusted.
  static std::unique_ptr<VerdictStore> open(const std::filesystem::path& directory, std::string_view key);
  // A store for `key` in `directory`: one that another run put there since
  // `held` (this run's, if any) was opened, else a new, empty one in place
  // of whatever lies there, swept as of `now`.  Runs that have the old one open keep it until
  // they end.  None where no store can be made.
  static std::unique_ptr<VerdictStore> replace(const std::filesystem::path& directory, std::string_view key,
                                               const VerdictStore* held, std::int64_t now);

  VerdictStore(const VerdictStore&) = delete;
  VerdictStore& operator=(const VerdictStore&) = delete;
  ~VerdictStore();

  // What the store knows, for any thread; nothing once it showed damage.
  std::optional<StateRecord> state(const FileIdentity& identity) const;
  std::optional<ContentsRecord> contents(const ContentDigest& digest) const;
  std::optional<unsigned> signatures() const { return signatures_; }
  // Whether a record read back did not decode: the store is not to be
  // trusted any more.
  bool damaged() const { return damaged_.load(); }

  // Puts `changes`, all as of `now`, and the signature count where given,
  // in one write transaction.  A verdict outweighs a passing over of the
  // same state, and a record met again keeps only its later use.  False
  // where it could not be written.
  bool write(const std::vector<Change>& changes, std::int64_t now, std::optional<unsigned> signatures);
  // When a day has passed since the last sweep, or a table holds more than
  // `max_entries`: the records last used before `idle_before` go, and of
  // more than `max_entries` those used longest ago, down to a little below
  // the bound, so that the next runs need not sweep again at once.
  bool sweep(std::int64_t now, std::int64_t idle_before, std::size_t max_entries);

 private:
  enum class Table { States, Contents };
  class Reading;

  VerdictStore() = default;
  static std::unique_ptr<VerdictStore> openLocked(const std::filesystem::path& directory, std::string_view key);
  static std::unique_ptr<VerdictStore> createLocked(const std::filesystem::path& directory, std::string_view key,
                                                    std::int64_t now);
  bool openEnvironment(const std::filesystem::path& file);
  void findMap();
  std::optional<std::int64_t> lastUsedOf(Table table, std::string_view key, std::string_view value);
  bool sweepTable(Table table, std::int64_t idle_before, std::size_t max_entries);
  bool recordsOver(std::size_t max_entries) const;
  unsigned dbiOf(Table table) const { return table == Table::States ? states_ : contents_; }
  // Lets go of the pages of the map this process has read, so that a run
  // over many files does not keep the store in its memory.
  void letGoOfReadPages() const;
  void letGoNowAndThen() const;

  MDB_env* environment_ = nullptr;
  unsigned numbers_ = 0;  // the tables' handles
  unsigned states_ = 0;
  unsigned contents_ = 0;
  dev_t device_ = 0;  // of the store's file, to know it again
  ino_t inode_ = 0;
  void* map_ = nullptr;  // where LMDB mapped the file; none where not found
  std::size_t mapBytes_ = 0;
  std::optional<unsigned> signatures_;
  std::int64_t swept_ = 0;
  mutable std::atomic<bool> damaged_{false};
  mutable std::atomic<std::uint64_t> reads_{0};
  // Read transactions kept for reuse: a reset one keeps its slot in the
  // lock table and pins no pages.
  mutable std::mutex readingsMutex_;
  mutable std::vector<MDB_txn*> idleReadings_;
};

}  // namespace korax::scanner
