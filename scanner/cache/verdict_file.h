// The verdict cache's file: a magic line, the format's number, the key,
// the signature count and the entries, each of the same size, then a check
// sum over all of it; numbers little-endian.  It is read only from a file
// of this user's that no one else may read, and written only whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "scanner/engine/content_digest.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

// What the cache knows of a file: judged clean, and whether its contents
// alone make it one to judge without /ALL.
struct KnownVerdict {
  bool clean = false;
  bool programContents = false;
};

struct CachedVerdict {
  FileIdentity identity;
  KnownVerdict known;
  bool byIdentity = false;    // the state stands for the contents
  ContentDigest digest{};     // of a clean entry
  std::int64_t lastUsed = 0;  // seconds since 1970
};

struct VerdictFileContents {
  std::optional<unsigned> signatures;
  std::vector<CachedVerdict> entries;  // sorted by identity, each once
};

// The contents of `file` for `key`; none where it is missing, damaged, cut
// short, of another format or key, holds more than `max_entries` or is not
// this user's alone.
std::optional<VerdictFileContents> readVerdictFile(const std::filesystem::path& file, std::string_view key,
                                                   std::size_t max_entries);

// Puts `contents` in place of `file` whole: a new file beside it, renamed
// over it.  False when it could not be written.
bool writeVerdictFile(const std::filesystem::path& file, std::string_view key, const VerdictFileContents& contents);

}  // namespace korax::scanner
