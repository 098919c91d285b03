// Clean verdicts kept from one run to the next, so that a second scan of
// an unchanged tree judges next to nothing; beside them, the files a run
// without /ALL passed over for their contents.  A clean entry holds the
// SHA-256 digest of the very bytes the engine judged: a later run reads
// and hashes a file, and only contents of a known digest are clean without
// the engine, whatever file holds them.  Name, size and times can stay
// while the contents change (a write through a shared memory map, a
// removable medium written elsewhere), so they alone prove nothing; an
// entry keeps them too (device, inode, size, modification and change time
// to the nanosecond) for /FAST, which trusts a file in the very state it
// was judged in without reading it, and for the files passed over.  The
// whole cache counts only for one key (the engine, its database and what
// changes how files are judged); a run with another key starts it afresh.
//
// The cache is one file of this user's, read whole and written whole (a
// new file renamed over the old one, under a lock, merged with what
// another run put there meanwhile).  A file that is damaged, cut short, of
// another format or key, or not this user's own is taken for an empty
// cache; one that cannot be written costs the cache, never the run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scanner/cache/trusted_file_systems.h"
#include "scanner/cache/verdict_file.h"
#include "scanner/engine/content_digest.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

class VerdictCache {
 public:
  // Most entries kept: the ones used longest ago go first.
  static constexpr std::size_t kMaxEntries = 3'000'000;
  // Entries not used for this long are dropped (files gone or changed).
  static constexpr std::int64_t kMaxIdleSeconds = 60 * 24 * 3600;
  // The cache file's name in its directory.
  static constexpr const char* kFileName = "verdicts";

  // The entries of the cache file in `directory` for `key`.  `now` is the
  // start of the run; tests give their own, and a bound of their own.
  VerdictCache(std::filesystem::path directory, std::string key, std::time_t now = std::time(nullptr),
               std::size_t max_entries = kMaxEntries);
  VerdictCache(const VerdictCache&) = delete;
  VerdictCache& operator=(const VerdictCache&) = delete;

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

  std::size_t entries() const { return loaded_.size(); }

  // Puts what this run learnt into the cache file; nothing to tell, nothing
  // written.  False when it could not be written.
  bool save();

 private:
  using Entry = CachedVerdict;
  using Contents = VerdictFileContents;

  void record(int descriptor, const FileIdentity& identity, Known known, const ContentDigest& digest);
  std::optional<Contents> read() const;
  Contents merged(std::optional<Contents> theirs) const;

  std::filesystem::path directory_;
  std::string key_;
  std::int64_t now_;
  std::size_t maxEntries_;
  std::optional<unsigned> signatures_;
  bool signaturesNew_ = false;
  std::vector<Entry> loaded_;
  std::unique_ptr<std::atomic<bool>[]> used_;  // by index into loaded_
  std::vector<std::uint32_t> cleanByDigest_;    // indices into loaded_

  mutable std::mutex mutex_;
  std::vector<Entry> added_;
  TrustedFileSystems fileSystems_;
};

}  // namespace korax::scanner
