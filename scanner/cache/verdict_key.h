// SPDX-License-Identifier: GPL-2.0-or-later
// What a clean verdict depends on besides the file itself, as the key of
// the verdict cache: this program and its library, who judged (the own
// engine's database, or the system's clamd and the database it reads) and
// how (archives unpacked or not, documents inside them taken apart or not,
// the engine's limits).  Which files are judged at all (/ALL, and /NODOC
// at the top) is no part of it: that is told from each file before the
// cache is asked.  Each file the key depends on counts by its
// contents: one changed in place under its old name, size and times
// changes the key as well.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scanner/cache/verdict_cache.h"
#include "scanner/command_line/switches.h"
#include "scanner/engine/engine.h"

namespace korax::scanner {

// The own engine with the database at `database`, a directory of
// signature files or one such file: each file by the digest of its
// contents, so that any new, changed or removed file counts.  None where
// one of them cannot be read: then nothing tells what the engine loads.
std::optional<std::string> ownEngineJudge(const std::filesystem::path& database);
// The system's clamd by its answer to VERSION and the files of the
// database it reads from `database` (its DatabaseDirectory), by their
// contents as for the own engine: the answer alone would not tell two
// servers with other signatures apart.  None where they cannot be read.
std::optional<std::string> systemClamdJudge(const std::string& greeting, const std::filesystem::path& database);

// The run's cache in this user's cache directory for `judge`; none with
// /NOCACHE, or where nothing tells what judged (no judge).
std::unique_ptr<VerdictCache> openVerdictCache(const ScanRequest& request, const EngineLimits& limits,
                                               const std::optional<std::string>& judge);

}  // namespace korax::scanner
