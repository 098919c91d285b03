/*
 * Reduces a gathered list of entries in place by sorting, dropping repeats and idle entries, then
 * cutting to a bound. Each step relies on the order the one before it left.
 */
#include "scanner/cache/verdict_merge.h"

#include <algorithm>

namespace korax::scanner {

void mergeVerdicts(std::vector<CachedVerdict>& entries, std::int64_t idle_before, std::size_t max_entries) {
  std::sort(entries.begin(), entries.end(), [](const CachedVerdict& left, const CachedVerdict& right) {
    // The first entry of each identity survives the unique below, so the best must sort first: of
    // clean at 100, clean at 200 and passed over at 300, clean at 200 stays.
    if (left.identity != right.identity) return left.identity < right.identity;
    if (left.known.clean != right.known.clean) return left.known.clean;
    return left.lastUsed > right.lastUsed;
  });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const CachedVerdict& left, const CachedVerdict& right) {
                              return left.identity == right.identity;
                            }),
                entries.end());
  std::erase_if(entries, [idle_before](const CachedVerdict& entry) { return entry.lastUsed < idle_before; });
  if (entries.size() > max_entries) {
    const auto kept = static_cast<std::ptrdiff_t>(max_entries);
    // Only gathers the latest used in front, in no set order, hence the second sort by identity.
    std::nth_element(entries.begin(), entries.begin() + kept, entries.end(),
                     [](const CachedVerdict& left, const CachedVerdict& right) { return left.lastUsed > right.lastUsed; });
    entries.resize(max_entries);
    std::sort(entries.begin(), entries.end(),
              [](const CachedVerdict& left, const CachedVerdict& right) { return left.identity < right.identity; });
  }
}

}  // namespace korax::scanner
