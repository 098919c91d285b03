// SPDX-License-Identifier: GPL-2.0-or-later
// The names of the signatures a database holds, as the engine reports a
// find by them: the list a user reads to see what the scanner knows.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korax::scanner {

// Every signature name of the database files in `database`, sorted, each
// once; signed containers (.cvd, .cld) are unpacked into `temporary` (a
// directory of the run's own) to be read.  Names from files outside such a
// container carry ".UNOFFICIAL", as in the engine's finds.  Files that name
// no malware (allow lists, phishing domains, certificates, file types,
// bytecode) are passed over, as are lines that are none of a signature.
// None when a container cannot be unpacked.
std::optional<std::vector<std::string>> signatureNames(const std::filesystem::path& database,
                                                       const std::filesystem::path& temporary);

}  // namespace korax::scanner
