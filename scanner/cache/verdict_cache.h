// SPDX-License-Identifier: GPL-2.0-or-later
// Clean verdicts kept from one run to the next, so that a second scan of
// an unchanged tree judges next to nothing; beside them, the files a run
// without /ALL passed over for their contents.  A clean verdict is kept by
// the SHA-256 digest of the very bytes the engine judged: a later run
// reads and hashes a file, and only contents of a known digest are clean
// without the engine, whatever file holds them.  Name, size and times can
// stay while the contents change (a write through a shared memory map, a
// removable medium written elsewhere), so they alone prove nothing; the
// file's state (device, inode, size, modification and change time to the
// nanosecond) is kept too, for /FAST, which trusts a file in the very
// state it was judged in without reading it, and for the files passed
// over.  The whole cache counts only for one key (the engine, its database
// and what changes how files are judged); a run with another key starts
// it afresh.
//
// The cache is a store of this user's (verdict_store.h), mapped, not read
// whole: a thread of the cache's own writes what a run learns as it goes,
// up to a thousand records a transaction, and another run at the same time
// keeps what it learns beside them.  A store that is damaged, of another format or key, or not
// this user's alone counts as empty and is replaced; one that cannot be
// written costs the cache, never the run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scanner/cache/trusted_file_systems.h"
#include "scanner/cache/verdict_record.h"
#include "scanner/cache/verdict_store.h"
#include "scanner/engine/content_digest.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

class VerdictCache {
 public:
  // Most files kept by their state, and most contents by their digest:
  // the ones used longest ago go first.
  static constexpr std::size_t kMaxEntries = 3'000'000;
  // Entries not used for this long are dropped (files gone or changed).
  static constexpr std::int64_t kMaxIdleSeconds = 60 * 24 * 3600;

  // The cache in `directory` for `key`.  `now` is the start of the run;
  // tests give their own, and a bound of their own.
  VerdictCache(std::filesystem::path directory, std::string key, std::time_t now = std::time(nullptr),
               std::size_t max_entries = kMaxEntries);
  VerdictCache(const VerdictCache&) = delete;
  VerdictCache& operator=(const VerdictCache&) = delete;
  ~VerdictCache();

  // What the cache knows of a file in this very state, for /FAST and the
  // files passed over: whether it was judged clean under this key, and
  // whether its contents alone make it one to judge without /ALL.  A file
  // passed over for want of a program's contents is known so too, and
  // never as clean.  Only states that stand for their contents are known
  // so (see recordClean).
  using Known = KnownVerdict;
  std::optional<Known> lookUp(const FileIdentity& identity) const;
  bool knowsClean(const FileIdentity& identity) const {
    const std::optional<Known> known = lookUp(identity);
    return known && known->clean;
  }
  // Whether contents of this digest were judged clean under this key.
  bool knowsCleanContents(const ContentDigest& digest) const;
  // Keeps the clean verdict of a file judged in full: `digest` is that of
  // the very bytes judged, `identity` the state the file had when it was
  // opened (`descriptor` is still that file).  The state stands for the
  // contents only on a file system that sets a new change time on every
  // write, and where the file had not changed in the last moments before
  // the run.
  void recordClean(int descriptor, const FileIdentity& identity, bool program_contents, const ContentDigest& digest);
  // Keeps that a file in this state was passed over without /ALL: its
  // contents show no program, document or archive.
  void recordPassedOver(int descriptor, const FileIdentity& identity);

  // The signature count of the database the key names, as a run that
  // loaded it found (none yet: unknown).
  std::optional<unsigned> signatures() const { return signatures_; }
  void setSignatures(unsigned count);

  // Puts the rest of what this run learnt into the store and sweeps it
  // when that is due; nothing to tell, nothing written.  False when it
  // could not be written.
  bool save();

 private:
  using Change = VerdictStore::Change;

  void record(int descriptor, const FileIdentity& identity, Known known, const ContentDigest& digest);
  // Hands `changes` to the writer.
  void queue(std::initializer_list<Change> changes) const;
  // The writer's thread: a batch at a time, until the run saves.
  void writeAsTheRunGoes() const;
  // With writeMutex_ held.
  bool writeLocked(const std::vector<Change>& changes) const;
  VerdictStore* writableStore() const;

  std::filesystem::path directory_;
  std::string key_;
  std::int64_t now_;
  std::size_t maxEntries_;
  std::optional<unsigned> signatures_;
  // The store as the run found it, for lookups and for writing.
  const std::unique_ptr<VerdictStore> found_;

  mutable std::mutex mutex_;
  mutable std::vector<Change> pending_;
  mutable std::condition_variable batchReady_;
  mutable std::condition_variable roomMade_;
  mutable bool stopping_ = false;
  mutable std::thread writer_;
  TrustedFileSystems fileSystems_;
  mutable std::atomic<bool> writeFailed_{false};

  // One batch written at a time, into the store found or one this run put
  // in its place.
  mutable std::mutex writeMutex_;
  mutable std::unique_ptr<VerdictStore> made_;
  mutable bool signaturesNew_ = false;
  mutable bool wrote_ = false;
};

}  // namespace korax::scanner
