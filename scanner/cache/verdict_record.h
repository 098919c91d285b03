// SPDX-License-Identifier: GPL-2.0-or-later
// The records of the verdict cache's store, as the bytes kept there: a
// file's state with what is known of it, the digest of contents judged
// clean, and numbers of the store's own.  The store is this user's alone,
// but what is read back may still be damaged (a failing disk, a program
// of another make, a hand): a record counts only at exactly its size and
// with values a run could have written.  Numbers are big-endian, so that
// the states of one file system's files lie in the order of their inodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/engine/content_digest.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

// What the cache knows of a file: judged clean, and whether its contents
// alone make it one to judge without /ALL (a file passed over has
// neither).
struct KnownVerdict {
  bool clean = false;
  bool programContents = false;
  bool operator==(const KnownVerdict&) const = default;
};

// A file in the very state it was judged in or passed over in.
struct StateRecord {
  FileIdentity identity;
  KnownVerdict known;
  std::int64_t lastUsed = 0;  // seconds since 1970
};

// Contents judged clean, by the digest of the bytes judged.
struct ContentsRecord {
  ContentDigest digest{};
  std::int64_t lastUsed = 0;
};

std::string stateKeyOf(const FileIdentity& identity);
std::string stateValueOf(KnownVerdict known, std::int64_t last_used);
std::optional<StateRecord> decodeStateRecord(std::string_view key, std::string_view value);

std::string contentsKeyOf(const ContentDigest& digest);
std::string contentsValueOf(std::int64_t last_used);
std::optional<ContentsRecord> decodeContentsRecord(std::string_view key, std::string_view value);

// A number of the store's own, `bytes` long.
std::string numberRecordOf(std::uint64_t value, std::size_t bytes);
std::optional<std::uint64_t> decodeNumberRecord(std::string_view value, std::size_t bytes);

}  // namespace korax::scanner
