// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the quarantine's records, which say where a file is
// put back: the input is a record file's contents.  Beyond the sanitizers:
// a record read is one that, written again, reads as the very same record,
// and its host path is absolute.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/check.h"
#include "scanner/quarantine/quarantine_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::scanner::QuarantineRecord;
  const std::optional<QuarantineRecord> record = korax::scanner::recordOf({reinterpret_cast<const char*>(data), size});
  if (!record) return 0;
  korax::fuzz::check(record->hostPath.starts_with('/'));
  korax::fuzz::check(korax::scanner::recordOf(korax::scanner::recordText(*record)) == record);
  return 0;
}
