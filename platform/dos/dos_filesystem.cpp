// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/dos_filesystem.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/errors.h"

namespace korax {
namespace fs = std::filesystem;

namespace {

// Maps DOS drives and paths onto host directories and back. A DOS path is first folded as text by
// parse, then findDirectories and findHostName match it against the disk one component at a time;
// resolving, creating and changing directory all build on these steps. The way back from a host
// path runs through containingDrive, which picks the drive, and dosNamesOf, which spells the rest.
// Drive entries are read from disk again on each lookup, while the current drive and the current
// directory of each drive are kept as text. That text is checked when changeDirectory sets it and
// again only when a path is resolved through it.
constexpr const char* kAttributeName = "user.DOSATTRIB";

bool isDriveLetter(char letter) {
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

char upperLetter(char letter) { return static_cast<char>(cp437::toUpper(static_cast<std::uint8_t>(letter))); }

// Takes only A to Z in upper case; another character would index outside the 26 current
// directories. Callers check with isDriveLetter or pass a letter already checked.
std::size_t driveIndex(char upper_letter) { return static_cast<std::size_t>(upper_letter - 'A'); }

// A failed statfs counts as a fixed disk, so asking for the type never makes a drive lookup fail.
DriveType statfsDriveType(const fs::path& target) {
  struct statfs info {};
  if (::statfs(target.c_str(), &info) != 0) return DriveType::Fixed;
  // Cut to 32 bits so that numbers with the top bit set, such as 0xFF534D42, match whatever the
  // width and sign of f_type.
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case 0x9660:      // iso9660
    case 0x15013346:  // udf
      return DriveType::CdRom;
    case 0x6969:      // nfs
    case 0xFF534D42:  // cifs
    case 0xFE534D42:  // smb2
    case 0x517B:      // smb
    case 0x65735546:  // fuse
    case 0x01021997:  // 9p
    case 0x5346414F:  // afs
    case 0x6B414653:  // kafs
    case 0x564C:      // ncp
    case 0x73757245:  // coda
    case 0x00C36400:  // ceph
      return DriveType::Network;
    default:
      return DriveType::Fixed;
  }
}

// Opening the directory is the test: one that exists but may not be read fails here, though
// isDirectory accepts it.
bool isReadableDirectory(const fs::path& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return false;
  ::closedir(directory);
  return true;
}

// A byte that no DOS name holds: the separator, and those that would
// split or regroup the words of a command line the name is put into.
bool unnameable(char byte) { return byte == '\\' || !CanBeInDosPath(byte); }

// The DOS form of a host name; nullopt when DOS cannot name it.
std::optional<std::string> dosNameOf(const std::string& host_name) {
  auto name = cp437::fromUtf8(host_name);
  // The check runs on the converted bytes, as unnameable judges code page 437 and not UTF-8.
  if (!name || std::any_of(name->begin(), name->end(), unnameable)) return std::nullopt;
  return name;
}

// Does not follow a symbolic link, so a dangling one counts as present.
bool entryExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The host name in `directory` that DOS name `dos_name` stands for: the exact
// name if it exists, else the first in byte order that differs only in case.
// A name longer than the host file system takes is a bad file name, not a
// missing one.
std::optional<std::string> findHostName(const fs::path& directory, const std::string& dos_name) {
  // Trying the exact spelling first keeps names that differ only in case apart on a case-sensitive
  // host, and spares the directory scan.
  const std::string exact = cp437::toUtf8(dos_name);
  std::error_code lookup;
  const fs::file_status status = fs::symlink_status(directory / exact, lookup);
  // Without this the scan below would simply find no match and the name would pass for a missing
  // file.
  if (lookup == std::errc::filename_too_long) throw DosError(ErrorCode::BadFileName, (directory / exact).string());
  if (fs::exists(status)) return exact;
  const std::string wanted = cp437::toUpper(dos_name);
  std::optional<std::string> best;
  std::error_code error;
  // A directory that cannot be read ends the loop without an exception; the result is then the
  // best match so far, or none.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::string host_name = it->path().filename().string();
    const auto name = dosNameOf(host_name);
    // Directory order is arbitrary, so the smallest name is taken to give the same answer each
    // time: for "readme.txt" beside "README.TXT" and "Readme.txt", it is "README.TXT".
    if (name && cp437::toUpper(*name) == wanted && (!best || host_name < *best)) best = std::move(host_name);
  }
  return best;
}

bool isDirectory(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Number of components, the depth at which a drive's target sits.
std::size_t depthOf(const fs::path& path) { return static_cast<std::size_t>(std::distance(path.begin(), path.end())); }

// The root is the one result that ends in a backslash: "C:\", but "C:\TOOLS".
std::string joinDosPath(char letter, const std::vector<std::string>& components) {
  std::string text{letter, ':'};
  if (components.empty()) return text + '\\';
  for (const auto& component : components) text += '\\' + component;
  return text;
}

// Gives the form kept in currentDirectories_: no drive, no backslash at either end, and empty for
// the root.
std::string joinComponents(const std::vector<std::string>& components) {
  std::string text;
  for (const auto& component : components) text += (text.empty() ? "" : "\\") + component;
  return text;
}

// The DOS names of the components of a relative host path.
std::optional<std::vector<std::string>> dosNamesOf(const fs::path& relative) {
  std::vector<std::string> names;
  for (const fs::path& part : relative) {
    // A path relative to itself is ".", so a drive's own target yields an empty list, the root.
    if (part == ".") continue;
    auto name = dosNameOf(part.string());
    // One component without a DOS name leaves the whole path without one.
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
  }
  return names;
}

[[noreturn]] void throwForErrno(int error_number, const fs::path& path) {
  if (error_number == ENOENT) throw DosError(ErrorCode::FileNotFound, path.string());
  if (error_number == EACCES || error_number == EPERM || error_number == EROFS)
    throw DosError(ErrorCode::PermissionDenied, path.string());
  throw DosError(ErrorCode::DeviceIoError, path.string());
}

}  // namespace

DosFileSystem::DosFileSystem(fs::path prefix, FileSystemTypeProbe probe)
    : prefix_(std::move(prefix)), probe_(probe ? std::move(probe) : FileSystemTypeProbe(statfsDriveType)) {
  // An existing prefix is taken as it is; nothing is added to its dosdevices.
  if (entryExists(prefix_)) return;
  try {
    fs::create_directories(prefix_ / "drive_c");
    fs::create_directories(prefix_ / "dosdevices");
    // The link is relative to dosdevices, so the prefix can be moved without breaking C:.
    fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    fs::create_directory_symlink("/", prefix_ / "dosdevices" / "z:");
  } catch (const fs::filesystem_error& error) {
    throw DosError(ErrorCode::PathFileAccessError, error.what());
  }
}

std::optional<fs::path> DosFileSystem::defaultPrefix() {
  if (const char* prefix = std::getenv("KORAX_PREFIX"); prefix != nullptr) {
    if (!fs::path(prefix).is_absolute()) return std::nullopt;
    return prefix;
  }
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset. The user database is asked next, and the root directory is the
  // last resort.
  if (home == nullptr || *home == '\0') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : "/";
  }
  return fs::path(home) / ".korax";
}

std::optional<DriveInfo> DosFileSystem::drive(char letter) const {
  if (!isDriveLetter(letter)) return std::nullopt;
  const char upper = upperLetter(letter);
  const fs::path devices = prefix_ / "dosdevices";
  // The lower-case entry wins when both "c:" and "C:" exist.
  for (const char spelling : {static_cast<char>(upper - 'A' + 'a'), upper}) {
    const fs::path entry = devices / std::string{spelling, ':'};
    std::error_code error;
    // Looks at the link itself, so a drive whose target has gone is still mapped and comes back
    // with ready false.
    const auto status = fs::symlink_status(entry, error);
    if (!fs::exists(status)) continue;
    DriveInfo info;
    info.letter = upper;
    fs::path target = entry;
    if (fs::is_symlink(status)) {
      target = fs::read_symlink(entry, error);
      // A relative link counts from the directory that holds it, not from the working directory:
      // "../drive_c" becomes dosdevices/../drive_c below the prefix.
      if (target.is_relative()) target = devices / target;
    }
    info.ready = isDirectory(target) && isReadableDirectory(target);
    const fs::path canonical = info.ready ? fs::canonical(target, error) : fs::path();
    // containingDrive compares targets component by component with resolved host paths, so a ready
    // target must have its links resolved. One that is not ready is only tidied as text.
    info.target = info.ready && !error ? canonical : target.lexically_normal();
    // A: and B: are removable whatever holds them, and the probe is not asked. Other drives that
    // are not ready keep the default, Fixed.
    if (upper == 'A' || upper == 'B') info.type = DriveType::Removable;
    else if (info.ready) info.type = probe_(info.target);
    return info;
  }
  return std::nullopt;
}

std::vector<DriveInfo> DosFileSystem::drives() const {
  std::vector<DriveInfo> list;
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    if (auto info = drive(letter)) list.push_back(std::move(*info));
  return list;
}

void DosFileSystem::setCurrentDrive(char letter) {
  const auto info = drive(letter);
  if (!info) throw DosError(ErrorCode::IllegalFunctionCall, std::string{letter, ':'});
  if (!info->ready) throw DosError(ErrorCode::DiskNotReady, std::string{info->letter, ':'});
  // Reached only after both checks, so a refused drive leaves the current one unchanged.
  currentDrive_ = info->letter;
}

// Reports the stored text without looking at the disk; the directory may have gone since it was
// set.
std::string DosFileSystem::currentDirectory(char letter) const {
  if (letter == 0) letter = currentDrive_;
  if (!isDriveLetter(letter)) throw DosError(ErrorCode::IllegalFunctionCall, std::string{letter, ':'});
  const char upper = upperLetter(letter);
  const std::string& below = currentDirectories_[driveIndex(upper)];
  return std::string{upper, ':', '\\'} + below;
}

DosFileSystem::DosLocation DosFileSystem::parse(std::string_view dos_path) const {
  // A zero byte would end the name early in the host's C calls, which would then act on a
  // different file.
  if (dos_path.empty() || dos_path.find('\0') != std::string_view::npos)
    throw DosError(ErrorCode::BadFileName, std::string(dos_path));
  DosLocation location;
  location.letter = currentDrive_;
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (!isDriveLetter(dos_path[0])) throw DosError(ErrorCode::BadFileName, std::string(dos_path));
    location.letter = upperLetter(dos_path[0]);
    dos_path.remove_prefix(2);
  }
  // Any colon beyond the drive's own is refused, as in "C:X:Y" or "AB:X".
  if (dos_path.find(':') != std::string_view::npos) throw DosError(ErrorCode::BadFileName, std::string(dos_path));

  const auto isSeparator = [](char ch) { return ch == '\\' || ch == '/'; };
  std::string start;
  // A path without a leading separator starts from its own drive's current directory: with D: in
  // TOOLS, "D:X.DAT" means D:\TOOLS\X.DAT, whichever drive is current.
  if (dos_path.empty() || !isSeparator(dos_path.front())) start = currentDirectories_[driveIndex(location.letter)];
  else dos_path.remove_prefix(1);
  // A trailing separator names the directory itself ("C:\UTIL\").
  if (dos_path.size() > 1 && isSeparator(dos_path.back())) dos_path.remove_suffix(1);

  // Appends the components of one text to the location. Folding is done on text alone, so a
  // directory cancelled by ".." need not exist. At the root ".." does nothing: "A\..\..\B" ends as
  // B.
  const auto fold = [&location](std::string_view text) {
    if (text.empty()) return;
    std::size_t begin = 0;
    while (true) {
      const std::size_t end = text.find_first_of("\\/", begin);
      const std::string_view component = text.substr(begin, end == text.npos ? text.npos : end - begin);
      // Comes from doubled separators, as in "A\\B"; a single trailing one has been removed above.
      if (component.empty()) throw DosError(ErrorCode::BadFileName, std::string(text));
      if (component == "..") {
        if (!location.components.empty()) location.components.pop_back();
      } else if (component != ".") {
        location.components.emplace_back(component);
      }
      if (end == text.npos) break;
      begin = end + 1;
    }
  };
  // The current directory goes first so that ".." in the path can climb out of it: from TOOLS\SUB,
  // "..\X" becomes TOOLS\X.
  fold(start);
  fold(dos_path);
  return location;
}

// Works on text only; neither the path nor the drive has to exist.
std::string DosFileSystem::fullPath(std::string_view dos_path) const {
  const DosLocation location = parse(dos_path);
  return joinDosPath(location.letter, location.components);
}

// An unmapped drive is PathNotFound here, as part of a path, whereas setCurrentDrive reports
// IllegalFunctionCall.
fs::path DosFileSystem::readyTarget(char letter) const {
  const auto info = drive(letter);
  if (!info) throw DosError(ErrorCode::PathNotFound, std::string{letter, ':'});
  if (!info->ready) throw DosError(ErrorCode::DiskNotReady, std::string{letter, ':'});
  return info->target;
}

// `count` must not exceed the number of components. Even with 0 the drive must be mapped and
// ready.
DosFileSystem::HostDirectory DosFileSystem::findDirectories(const DosLocation& location, std::size_t count) const {
  HostDirectory found{readyTarget(location.letter), {}};
  for (std::size_t i = 0; i < count; ++i) {
    // Each level is matched inside the host directory found so far, since every component may
    // differ in case from what was typed.
    const auto host_name = findHostName(found.host, location.components[i]);
    if (!host_name || !isDirectory(found.host / *host_name))
      throw DosError(ErrorCode::PathNotFound, joinDosPath(location.letter, location.components));
    found.host /= *host_name;
    found.dosNames.push_back(cp437::fromUtf8(*host_name).value_or(location.components[i]));
  }
  return found;
}

fs::path DosFileSystem::resolveExisting(std::string_view dos_path) const {
  const DosLocation location = parse(dos_path);
  // The root has no last component, and size() - 1 below would wrap round.
  if (location.components.empty()) return readyTarget(location.letter);
  const HostDirectory parent = findDirectories(location, location.components.size() - 1);
  const auto host_name = findHostName(parent.host, location.components.back());
  std::error_code error;
  // Follows links, so a dangling link whose name matches is still reported as missing.
  if (!host_name || !fs::exists(parent.host / *host_name, error))
    throw DosError(ErrorCode::FileNotFound, joinDosPath(location.letter, location.components));
  return parent.host / *host_name;
}

fs::path DosFileSystem::resolveForCreate(std::string_view dos_path) const {
  const DosLocation location = parse(dos_path);
  // Also catches paths that fold to the root, such as "C:\TOOLS\..".
  if (location.components.empty()) throw DosError(ErrorCode::BadFileName, std::string(dos_path));
  const HostDirectory parent = findDirectories(location, location.components.size() - 1);
  const auto host_name = findHostName(parent.host, location.components.back());
  // Taking over the existing spelling makes "readme.txt" replace "README.TXT" and not stand beside
  // it as a second file.
  return parent.host / host_name.value_or(cp437::toUtf8(location.components.back()));
}

void DosFileSystem::changeDirectory(std::string_view dos_path) {
  const DosLocation location = parse(dos_path);
  const HostDirectory found = findDirectories(location, location.components.size());
  // Stored only once the whole walk has succeeded; an exception leaves the old directory in place.
  // The names are those on disk, not as typed.
  currentDirectories_[driveIndex(location.letter)] = joinComponents(found.dosNames);
}

std::optional<std::pair<char, fs::path>> DosFileSystem::containingDrive(const fs::path& host_path) const {
  std::error_code error;
  // Resolves links in the part that exists and accepts a tail that does not, so a file yet to be
  // created can be placed on a drive too.
  const fs::path wanted = fs::weakly_canonical(fs::absolute(host_path, error), error);
  if (error) return std::nullopt;
  std::optional<std::pair<char, fs::path>> best;
  std::size_t best_depth = 0;
  for (const DriveInfo& info : drives()) {
    if (!info.ready) continue;
    // Compares whole components, so /home/ab does not count as inside /home/a.
    const auto [target_end, wanted_end] = std::mismatch(info.target.begin(), info.target.end(), wanted.begin(), wanted.end());
    const std::size_t depth = depthOf(info.target);
    // Only a strictly deeper target replaces the best one, and drives() runs from A to Z, so a tie
    // keeps the lower letter. With Z: on / (depth 1) and C: on /home/u/.korax/drive_c (depth 5), a
    // path inside drive_c goes to C:.
    if (target_end != info.target.end() || (best && depth <= best_depth)) continue;
    best = {info.letter, wanted.lexically_relative(info.target)};
    best_depth = depth;
  }
  return best;
}

// Only the deepest drive is tried; when its part of the path has no DOS name, the others are not
// asked.
std::optional<std::string> DosFileSystem::dosPathOf(const fs::path& host_path) const {
  const auto found = containingDrive(host_path);
  if (!found) return std::nullopt;
  const auto names = dosNamesOf(found->second);
  if (!names) return std::nullopt;
  return joinDosPath(found->first, *names);
}

void DosFileSystem::enterHostDirectory(const fs::path& host_directory) {
  const auto found = containingDrive(host_directory);
  currentDrive_ = found ? found->first : 'C';
  // A directory DOS cannot name leaves the drive at its root.
  const auto names = found ? dosNamesOf(found->second) : std::nullopt;
  // Replaces the directory of the chosen drive alone; the other drives keep theirs.
  currentDirectories_[driveIndex(currentDrive_)] = names ? joinComponents(*names) : std::string();
}

std::vector<std::string> DosFileSystem::subdirectories(std::string_view dos_path) const {
  const fs::path directory = resolveExisting(dos_path);
  if (!isDirectory(directory)) throw DosError(ErrorCode::PathNotFound, std::string(dos_path));
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    // Follows links, so a link to a directory is listed as a subdirectory.
    if (!isDirectory(it->path())) continue;
    if (auto name = dosNameOf(it->path().filename().string())) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end(), [](const std::string& left, const std::string& right) {
    const std::string upper_left = cp437::toUpper(left);
    const std::string upper_right = cp437::toUpper(right);
    // Names equal but for case are ordered by their bytes, "SUB" before "Sub", so the order does
    // not depend on the host. Letters from 80h up sort after Z.
    return upper_left != upper_right ? upper_left < upper_right : left < right;
  });
  return names;
}

void DosFileSystem::setAttributes(std::string_view dos_path, std::uint16_t attributes) {
  const fs::path file = resolveExisting(dos_path);
  // Large enough for any value: two characters for the prefix and at most four hex digits.
  char text[8] = {'0', 'x'};
  // The directory bit is not stored, because attributes() takes it from the host. 16h is written
  // as "0x6".
  const auto bits = static_cast<unsigned>(attributes & ~kAttributeDirectory);
  const auto result = std::to_chars(text + 2, text + sizeof text, bits, 16);
  const auto length = static_cast<std::size_t>(result.ptr - text);
  // Exactly `length` bytes are written, with no terminating zero. Flags of 0 create the attribute
  // or replace it.
  if (::setxattr(file.c_str(), kAttributeName, text, length, 0) == 0) return;
  if (errno == ENOTSUP || errno == EOPNOTSUPP) return;
  throwForErrno(errno, file);
}

std::uint16_t DosFileSystem::attributes(std::string_view dos_path) const {
  const fs::path file = resolveExisting(dos_path);
  const std::uint16_t directory_bit = isDirectory(file) ? kAttributeDirectory : 0;
  char text[64] = {};
  const ssize_t length = ::getxattr(file.c_str(), kAttributeName, text, sizeof text);
  if (length < 0) {
    // No attribute, no support for attributes, or a value longer than the buffer all read as no
    // bits set, apart from the directory bit.
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ERANGE) return directory_bit;
    throwForErrno(errno, file);
  }
  const std::string_view value(text, static_cast<std::size_t>(length));
  // Stays 0 when the value lacks the prefix, has no hex digits after it, or does not fit.
  unsigned bits = 0;
  // Other DOS layers may store a binary form; only the text form is read.
  if (value.starts_with("0x") || value.starts_with("0X"))
    std::from_chars(value.data() + 2, value.data() + value.size(), bits, 16);
  // A stored directory bit is dropped in favour of what the host says: "0x16" on a plain file
  // reads as 06h, and "0x6" on a directory as 16h.
  return static_cast<std::uint16_t>((bits & 0xFFFFu & ~kAttributeDirectory) | directory_bit);
}

}  // namespace korax
