// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the records of scan's verdict cache as read back
// from its store: the first byte says which table the record is of (a
// file's state, contents judged clean, a number of the store's own of four
// or eight bytes), the second how long its key is, then the key and the
// value.  Beyond the sanitizers: a record counts only at exactly its size,
// a state only with a file that has contents, nanoseconds below a second
// and a verdict a run gives (contents that make a file one to judge are
// only known of a clean file), and what counts is read one way only: it
// is written back to the very bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "scanner/cache/verdict_record.h"

namespace {

using korax::fuzz::check;
namespace cache = korax::scanner;

void checkState(std::string_view key, std::string_view value) {
  const std::optional<cache::StateRecord> record = cache::decodeStateRecord(key, value);
  if (!record) return;
  check(key.size() == 48 && value.size() == 9);
  check(record->identity.size > 0);
  check(record->identity.modified.nanoseconds >= 0 && record->identity.modified.nanoseconds < 1'000'000'000);
  check(record->identity.changed.nanoseconds >= 0 && record->identity.changed.nanoseconds < 1'000'000'000);
  check(record->known.clean || !record->known.programContents);
  check(cache::stateKeyOf(record->identity) == key);
  check(cache::stateValueOf(record->known, record->lastUsed) == value);
}

void checkContents(std::string_view key, std::string_view value) {
  const std::optional<cache::ContentsRecord> record = cache::decodeContentsRecord(key, value);
  if (!record) return;
  check(key.size() == record->digest.size() && value.size() == 8);
  check(cache::contentsKeyOf(record->digest) == key);
  check(cache::contentsValueOf(record->lastUsed) == value);
}

void checkNumber(std::string_view value, std::size_t bytes) {
  const std::optional<std::uint64_t> number = cache::decodeNumberRecord(value, bytes);
  check(number.has_value() == (value.size() == bytes));
  if (number) check(cache::numberRecordOf(*number, bytes) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view rest = input.substr(2);
  const std::size_t key_size = std::min<std::size_t>(static_cast<unsigned char>(input[1]), rest.size());
  const std::string_view key = rest.substr(0, key_size);
  const std::string_view value = rest.substr(key_size);
  switch (static_cast<unsigned char>(input[0]) % 4) {
    case 0: checkState(key, value); break;
    case 1: checkContents(key, value); break;
    case 2: checkNumber(value, 4); break;
    case 3: checkNumber(value, 8); break;
  }
  return 0;
}
