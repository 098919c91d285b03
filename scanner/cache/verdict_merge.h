// What a cache file keeps of the entries that runs gathered: each file
// once, none left unused too long, and no more than a bound, the ones used
// longest ago going first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scanner/cache/verdict_file.h"

namespace korax::scanner {

// Makes `entries` (any order, a file several times) sorted by identity,
// each file once: judged clean where any run judged it so (which says what
// a run that passed it over knew too), with what was judged last.  Entries
// last used before `idle_before` go, and of more than `max_entries` those
// used most lately stay.
void mergeVerdicts(std::vector<CachedVerdict>& entries, std::int64_t idle_before, std::size_t max_entries);

}  // namespace korax::scanner
