// What a clean verdict depends on besides the file itself, as the key of
// the verdict cache: this program and its library, who judged (the own
// engine's database, or the servers as they name themselves) and how
// (archives unpacked or not, the engine's limits).  Which files are judged
// at all (/ALL) is no part of it: that is told from each file before the
// cache is asked.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scanner/engine.h"
#include "scanner/switches.h"
#include "scanner/verdict_cache.h"

namespace korax::scanner {

// The own engine with the database in `directory`: every file there by
// name, size and times, so that any new, changed or removed file counts.
std::string ownEngineJudge(const std::filesystem::path& directory);
// clamd servers by their answers to VERSION (engine and database version).
std::string serversJudge(const std::vector<std::string>& greetings);

// The run's cache in this user's cache directory; none with /NOCACHE.
std::unique_ptr<VerdictCache> openVerdictCache(const ScanRequest& request, const EngineLimits& limits,
                                               const std::string& judge);

}  // namespace korax::scanner
