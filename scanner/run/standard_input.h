// SPDX-License-Identifier: GPL-2.0-or-later
// Standard input as one more file of the run ("-" on the command line, as
// a mail filter hands a message over): copied into the run's private
// directory, since a pipe cannot be read twice, and judged under its own
// name, never acted on.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace korax::scanner {

inline constexpr const char* kStandardInputName = "(Standardeingabe)";

// The copy in `directory`, of at most `largest` + 1 bytes: what lies beyond
// is left unread, and the engine's limit on a file's size says that the
// copy was not judged in full.  Else the German reason it failed.
// A stop (`stop` set) ends the wait for more.
std::variant<std::filesystem::path, std::string> copyStandardInput(const std::filesystem::path& directory,
                                                                   std::uint64_t largest,
                                                                   const std::atomic<bool>& stop);

}  // namespace korax::scanner
