// SPDX-License-Identifier: GPL-2.0-or-later
// The user's quarantine ($XDG_DATA_HOME/korax/quarantine, else
// ~/.local/share/korax/quarantine): infected files taken out of the way by
// the same road as /MOVE (held beside themselves, checked against what the
// scan saw, then moved, or copied and removed across file systems), each
// as entry n: a directory "n" of its own with the file in it under its own
// name, made unreadable to others and not executable, and beside it the
// record "n.json".  An entry's number is the name of its directory, made
// at once and never renamed, so it stays the same until the entry goes;
// the last number given is kept too, so that a number is not given again.
// Only a directory of this user's that no one else may enter is used, and
// only records of this user's that no one else may read or write: what
// they say decides where a file is put back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/actions/actions.h"
#include "scanner/quarantine/quarantine_record.h"

namespace korax::scanner {

struct QuarantineEntry {
  std::uint64_t number = 0;
  std::optional<QuarantineRecord> record;  // none where its record cannot be used
};

// What became of a restore or a removal, for the edge to say.
struct QuarantineResult {
  enum class Kind {
    Done,
    NoSuchEntry,     // no entry of that number
    RecordUnusable,  // its record is not one of ours, or does not say what it must
    FileMissing,     // the record is there, the file is not
    DigestDiffers,   // the file no longer holds what was quarantined
    DirectoryGone,   // the directory it came from is not there (or is another one now)
    NameTaken,       // a file of its name is there again
    SystemError,     // error
  } kind = Kind::Done;
  int error = 0;
  std::string dosPath;  // of a file put back
};

class Quarantine {
 public:
  // This user's quarantine directory; empty without a home directory.
  static std::filesystem::path userDirectory();

  // The quarantine in `directory`, made (with what is missing above it)
  // where `make` says so; an errno where it cannot be used: EACCES for a
  // directory that is not this user's alone.
  static std::variant<Quarantine, int> open(const std::filesystem::path& directory, bool make);

  // Takes the file that was judged as `scanned` (open as
  // `scanned_descriptor`) into a new entry; its number, or why not and
  // where the file is.
  std::variant<std::uint64_t, ActionOutcome> put(const std::filesystem::path& file, const std::string& dos_path,
                                                 const std::string& signature, const FileIdentity& scanned,
                                                 int scanned_descriptor, LeftoverSearch& leftovers) const;

  // Every entry, by number.
  std::vector<QuarantineEntry> entries() const;

  // Puts entry `number` back where it came from, never over a file, with
  // its permissions and times; the entry goes.
  QuarantineResult restore(std::uint64_t number) const;
  // Removes entry `number`, file and record.
  QuarantineResult remove(std::uint64_t number) const;

 private:
  Quarantine(std::filesystem::path path, Descriptor descriptor)
      : path_(std::move(path)), descriptor_(std::move(descriptor)) {}

  std::variant<QuarantineRecord, QuarantineResult> recordOfEntry(std::uint64_t number) const;
  // `contents` as the file `name` in the quarantine, replacing it only
  // whole; false, with errno, when it could not.
  bool writeWhole(const std::string& name, std::string_view contents) const;
  std::uint64_t nextNumber() const;

  std::filesystem::path path_;
  Descriptor descriptor_;
};

}  // namespace korax::scanner
