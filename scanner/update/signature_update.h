// SPDX-License-Identifier: GPL-2.0-or-later
// /UPDATE: the signature database brought up to date by freshclam, the
// system's where this user may write it, else the user's own.  freshclam
// runs as this user, without a shell, on a configuration of the run's own
// in its private directory (no log file, no clamd told), and what it
// writes is shown as it comes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "scanner/config/scanner_settings.h"
#include "scanner/engine/database.h"
#include "scanner/update/freshclam_outcome.h"

namespace korax::scanner {

struct UpdateDirectory {
  std::filesystem::path path;
  DatabaseChoice::Kind kind = DatabaseChoice::Kind::Requested;
};

// The directory to update: `requested` (/DATABASE) when given, else the
// system's when this user may write it, else the user's own, made (0700)
// where it is missing.  A German line (UTF-8) where there is none: the
// test database is never updated, nor a directory not this user's.
std::variant<UpdateDirectory, std::string> chooseUpdateDirectory(const std::optional<std::filesystem::path>& requested);

// freshclam's configuration for updating `database` as `user`: the custom
// URLs alone where any are given, else the mirror's database.
std::string freshclamConfig(const std::filesystem::path& database, const UpdateSettings& settings,
                            const std::string& user);

// Runs freshclam on `database`; its configuration goes in `private_directory`.
// Each line it writes goes to `show` (control characters made "?").
UpdateOutcome updateSignatures(const std::filesystem::path& database, const UpdateSettings& settings,
                               const std::filesystem::path& private_directory,
                               const std::function<void(const std::string&)>& show);

}  // namespace korax::scanner
