// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS drives and paths of KORAX on a Linux host.  A prefix directory
// holds `dosdevices/X:` entries that map drive letters to host directories;
// DOS paths ("C:\TOOLS\KORAXREP.DAT") are resolved through them,
// case-insensitively, with `..` bounded by the drive's root.  Each drive
// keeps its own current directory.  All texts are code page 437.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korax {

enum class DriveType { Removable, Fixed, CdRom, Network };

struct DriveInfo {
  char letter = 'C';  // upper case
  DriveType type = DriveType::Fixed;
  bool ready = true;  // false: the target is missing or unreadable
  std::filesystem::path target;
};

// DOS file attribute bits.
inline constexpr std::uint16_t kAttributeReadOnly = 0x01;
inline constexpr std::uint16_t kAttributeHidden = 0x02;
inline constexpr std::uint16_t kAttributeSystem = 0x04;
inline constexpr std::uint16_t kAttributeDirectory = 0x10;
inline constexpr std::uint16_t kAttributeArchive = 0x20;

// Tells the type of the file system that holds a ready drive's target.  The
// default asks statfs; tests hand in their own to stand in for CD-ROM and
// network mounts they cannot make.
using FileSystemTypeProbe = std::function<DriveType(const std::filesystem::path& target)>;

class DosFileSystem {
 public:
  // Opens the prefix; a prefix that does not exist is created with
  // `drive_c/`, `dosdevices/c:` -> `../drive_c` and `dosdevices/z:` -> `/`.
  // The current drive starts as C: at its root.  An empty probe means statfs.
  explicit DosFileSystem(std::filesystem::path prefix, FileSystemTypeProbe probe = {});

  // KORAX_PREFIX when set, else $HOME/.korax.  nullopt when KORAX_PREFIX is
  // set but not an absolute path (an empty one included): the caller refuses
  // it rather than guess where the drives are.
  static std::optional<std::filesystem::path> defaultPrefix();
  const std::filesystem::path& prefix() const { return prefix_; }

  // The mapped drives, A to Z, as they are on disk at the moment of the call.
  std::vector<DriveInfo> drives() const;
  std::optional<DriveInfo> drive(char letter) const;

  char currentDrive() const { return currentDrive_; }
  // Throws DosError(DiskNotReady) for a drive that is not ready and
  // DosError(IllegalFunctionCall) for one that is not mapped.
  void setCurrentDrive(char letter);
  // "C:\" or "C:\TOOLS": the current directory of `letter` (0: the current
  // drive), with the drive and without a trailing backslash below the root.
  std::string currentDirectory(char letter = 0) const;
  // CHDIR: sets the current directory of the drive the path names (the
  // current drive stays).  Throws DosError(PathNotFound) and the like.
  void changeDirectory(std::string_view dos_path);
  // Sets the current drive and directory from a host working directory: the
  // drive whose target is the deepest directory containing it wins, the
  // lower letter on a tie; where none contains it, C:\ is current.
  void enterHostDirectory(const std::filesystem::path& host_directory);

  // The absolute DOS form of a path ("C:\TOOLS\X.DAT"), with the drive, `.`
  // and `..` folded and `/` taken as `\`; the letter case is kept.  Throws
  // DosError(BadFileName) for an empty component or a bad drive syntax.
  std::string fullPath(std::string_view dos_path) const;
  // The host path of an existing file or directory.  Throws DosError with
  // FileNotFound (last component missing), PathNotFound (a directory on the
  // way missing), DiskNotReady, or BadFileName (also for a name longer than
  // the host file system takes).
  std::filesystem::path resolveExisting(std::string_view dos_path) const;
  // The host path under which a file is to be created or replaced: the
  // directories on the way must exist; the last component is the existing
  // name that matches case-insensitively, else the name as given.
  std::filesystem::path resolveForCreate(std::string_view dos_path) const;
  // The DOS path of a host path, when a drive contains it (the deepest
  // drive target wins, the lower letter on a tie).
  std::optional<std::string> dosPathOf(const std::filesystem::path& host_path) const;

  // DOS names (code page 437) of the subdirectories of a DOS directory, in
  // case-insensitive order; host names that DOS cannot name are left out:
  // those with a character code page 437 lacks, a backslash, a double quote
  // or a control character, so that no picked name splits a command line.
  std::vector<std::string> subdirectories(std::string_view dos_path) const;

  // Hidden and system bits live in the extended attribute user.DOSATTRIB as
  // "0x" and the bits in hex ("0x6").  Where the file system has no extended
  // attributes, setting quietly does nothing.  Throws for a missing file.
  void setAttributes(std::string_view dos_path, std::uint16_t attributes);
  std::uint16_t attributes(std::string_view dos_path) const;

 private:
  // A DOS path taken apart: the drive (upper case) and the components below
  // its root, with `.` and `..` folded.
  struct DosLocation {
    char letter = 'C';
    std::vector<std::string> components;
  };
  // A directory found on the host, and its components as DOS names with
  // the case they have on disk.
  struct HostDirectory {
    std::filesystem::path host;
    std::vector<std::string> dosNames;
  };

  DosLocation parse(std::string_view dos_path) const;
  // The target of a drive that is mapped and ready; throws otherwise.
  std::filesystem::path readyTarget(char letter) const;
  // Walks the first `count` components of `location` as directories.
  HostDirectory findDirectories(const DosLocation& location, std::size_t count) const;
  // The drive whose target is the deepest directory holding `host_path`,
  // and the host path below that target.
  std::optional<std::pair<char, std::filesystem::path>> containingDrive(
      const std::filesystem::path& host_path) const;

  std::filesystem::path prefix_;
  FileSystemTypeProbe probe_;
  char currentDrive_ = 'C';
  // Current directory per drive, as the DOS path below the root without
  // leading or trailing backslash ("" is the root, "TOOLS\SUB").
  std::string currentDirectories_[26];
};

}  // namespace korax
