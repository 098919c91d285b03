// Clean verdicts kept from one run to the next, so that a second scan of
// an unchanged tree reads next to nothing; beside them, the files a run
// without /ALL passed over for their contents.  An entry names a file by its
// device and inode and the state it was judged in: size, modification and
// change time to the nanosecond.  Writing a file, or setting its times,
// sets its change time, which no one can set back; so a file whose entry
// still matches holds what was judged.  The whole cache counts only for one
// key (the engine, its database and what changes how files are judged);
// a run with another key starts it afresh.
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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scanner/walk.h"

namespace korax::scanner {

class VerdictCache {
 public:
  // Most entries kept: the ones used longest ago go first.
  static constexpr std::size_t kMaxEntries = 3'000'000;
  // Entries not used for this long are dropped (files gone or changed).
  static constexpr std::int64_t kMaxIdleSeconds = 60 * 24 * 3600;
  // The cache file's name in its directory.
  static constexpr const char* kFileName = "verdicts";

  // This user's cache directory: $XDG_CACHE_HOME/korax when that is an
  // absolute path, else ~/.cache/korax; empty without a home directory.
  static std::filesystem::path defaultDirectory();

  // The entries of the cache file in `directory` for `key`.  `now` is the
  // start of the run; tests give their own, and a bound of their own.
  VerdictCache(std::filesystem::path directory, std::string key, std::time_t now = std::time(nullptr),
               std::size_t max_entries = kMaxEntries);
  VerdictCache(const VerdictCache&) = delete;
  VerdictCache& operator=(const VerdictCache&) = delete;

  // What the cache knows of a file in this very state: whether it was
  // judged clean under this key, and whether its contents alone make it
  // one to judge without /ALL.  A file passed over for want of a program's
  // contents is known so too, and never as clean.
  struct Known {
    bool clean = false;
    bool programContents = false;
  };
  std::optional<Known> lookUp(const FileIdentity& identity) const;
  bool knowsClean(const FileIdentity& identity) const {
    const std::optional<Known> known = lookUp(identity);
    return known && known->clean;
  }
  // Keeps the clean verdict of a file judged in full, in the state it had
  // when it was opened (`descriptor` is still that file).
  void recordClean(int descriptor, const FileIdentity& identity, bool program_contents);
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
  struct Entry {
    FileIdentity identity;
    Known known;
    std::int64_t lastUsed = 0;  // seconds since 1970
  };
  struct Contents {
    std::optional<unsigned> signatures;
    std::vector<Entry> entries;  // sorted by identity, each once
  };

  void record(int descriptor, const FileIdentity& identity, Known known);
  std::optional<Contents> read() const;
  bool write(const Contents& contents) const;
  bool keepsChangeTimes(int descriptor, dev_t device);
  Contents merged(std::optional<Contents> theirs) const;

  std::filesystem::path directory_;
  std::string key_;
  std::int64_t now_;
  std::size_t maxEntries_;
  std::optional<unsigned> signatures_;
  bool signaturesNew_ = false;
  std::vector<Entry> loaded_;
  std::unique_ptr<std::atomic<bool>[]> used_;  // by index into loaded_

  mutable std::mutex mutex_;
  std::vector<Entry> added_;
  std::map<dev_t, bool> fileSystems_;  // whether each keeps real change times
};

}  // namespace korax::scanner
