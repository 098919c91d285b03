// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/quarantine/quarantine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <set>
#include <string_view>

#include "platform/dos/user_directories.h"
#include "scanner/actions/copy_contents.h"
#include "scanner/actions/holding_directory.h"
#include "scanner/actions/rename_no_replace.h"
#include "scanner/engine/content_digest.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordSuffix = ".json";
// Larger than any record this program writes.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// Nine digits, as in kMaxNumberDigits. The two must change together: nextNumber() takes a last
// number of more digits than that for none.
constexpr std::uint64_t kMaxNumber = 999'999'999;
constexpr std::size_t kMaxNumberDigits = 9;
constexpr const char* kLastNumberName = "last-number";

using Result = QuarantineResult;

Result failure(Result::Kind kind) { return {kind, 0, {}}; }
Result systemFailure(int error) { return {Result::Kind::SystemError, error, {}}; }

// `directory` and whatever is missing on the way to it; 0 or errno.
int makeDirectories(const fs::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) == 0) return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  // The climb stops at the first directory that exists, and the missing levels are made on the way
  // back down: for /a/b/c with only /a there, b is made before c. The root is its own parent,
  // which ends the recursion.
  if (directory.parent_path() != directory)
    if (const int error = makeDirectories(directory.parent_path()); error != 0) return error;
  // Another run may make it at the same moment.
  return ::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// A file of this user's that no one else may read or write.
bool isPrivateFile(const struct stat& status) {
  // 077 covers the bits of group and others, so a file of mode 0600 passes while 0640 does not:
  // 0640 & 077 is 040.
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

// The number an entry's directory or record is named by, in the one form
// this program writes (no leading zeros); none for any other name.
std::optional<std::uint64_t> numberOf(std::string_view name) {
  // "12" and "12.json" both give 12. "012", "12x", "last-number" and the names writeWhole() gives
  // to unfinished files, which begin with a dot, give none.
  if (name.ends_with(kRecordSuffix)) name.remove_suffix(kRecordSuffix.size());
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
  // Emptiness is tested before front(), which needs a character: the name ".json" has none left
  // once its suffix is off.
  if (name.empty() || name.front() == '0' || error != std::errc() || end != name.data() + name.size() ||
      number > kMaxNumber)
    return std::nullopt;
  return number;
}

std::string recordName(std::uint64_t number) { return std::to_string(number) + std::string(kRecordSuffix); }

FileIdentity::Time timeOf(const timespec& time) { return {time.tv_sec, time.tv_nsec}; }
timespec timespecOf(const FileIdentity::Time& time) { return {time.seconds, time.nanoseconds}; }

bool writeAll(int descriptor, std::string_view bytes) {
  // write() may take fewer bytes than it is given, so what it took is cut off the front and the
  // rest tried again.
  while (!bytes.empty()) {
    const ssize_t put = ::write(descriptor, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::optional<std::string> readAll(int descriptor, std::size_t limit) {
  // One byte more than the limit is asked for, to tell a file that fits from one that is too long.
  // With a limit of 9, a file of 9 bytes ends with `done` at 9; a longer one brings it to 10 and
  // gives none rather than a cut text.
  std::string contents(limit + 1, '\0');
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t got = ::read(descriptor, contents.data() + done, contents.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done > limit) return std::nullopt;
  contents.resize(done);
  return contents;
}

// The owner, permissions and times of `record` on the file open as
// `descriptor`.  The owner only where this user may give it (as root);
// before the permissions, since a change of owner clears set-user-ID.
void giveBackAttributes(int descriptor, const QuarantineRecord& record) {
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && (status.st_uid != record.owner || status.st_gid != record.group)) {
    [[maybe_unused]] const int refused = ::fchown(descriptor, record.owner, record.group);
  }
  ::fchmod(descriptor, record.mode);
  // futimens() takes the time of access first and that of modification second.
  const timespec times[2] = {timespecOf(record.accessed), timespecOf(record.modified)};
  ::futimens(descriptor, times);
}

}  // namespace

fs::path Quarantine::userDirectory() {
  const fs::path home = userBaseDirectory("XDG_DATA_HOME", ".local/share");
  return home.empty() ? fs::path() : home / "korax" / "quarantine";
}

std::variant<Quarantine, int> Quarantine::open(const fs::path& directory, bool make) {
  if (directory.empty()) return ENOENT;
  if (make)
    if (const int error = makeDirectories(directory); error != 0) return error;
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The check for privacy is made
  // on the open descriptor, so lookups relative to it stay in the directory that was checked,
  // whatever becomes of its name.
  Descriptor descriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!descriptor.valid()) return errno;
  if (!isPrivateDirectory(descriptor.get())) return EACCES;
  return Quarantine(directory, std::move(descriptor));
}

// One more than the highest number among the names here and in the file of the last number:
// entries 3 and 7 with a last number of 9 give 10, an empty quarantine gives 1. This reserves
// nothing; put() claims the number by making its directory.
std::uint64_t Quarantine::nextNumber() const {
  std::uint64_t highest = 0;
  for (const std::string& name : namesIn(descriptor_.get()))
    if (const std::optional<std::uint64_t> number = numberOf(name)) highest = std::max(highest, *number);
  // The last number given, so that one whose entry is gone is not given
  // again: "/RESTORE n" never means another file than n once was.
  const Descriptor last(::openat(descriptor_.get(), kLastNumberName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // A last number that is missing, too long or open to others is passed over, and the names alone
  // decide. O_NONBLOCK above keeps the open from waiting on a FIFO of that name.
  struct stat status {};
  if (last.valid() && ::fstat(last.get(), &status) == 0 && isPrivateFile(status))
    if (const std::optional<std::string> text = readAll(last.get(), kMaxNumberDigits))
      if (const std::optional<std::uint64_t> number = numberOf(*text)) highest = std::max(highest, *number);
  return highest + 1;
}

bool Quarantine::writeWhole(const std::string& name, std::string_view contents) const {
  // Of this process alone: runs at the same time write the last number.
  const std::string new_name = "." + name + "." + std::to_string(::getpid()) + ".new";
  ::unlinkat(descriptor_.get(), new_name.c_str(), 0);
  // O_EXCL fails on a file left over under this name, which is why it is unlinked first.
  Descriptor file(
      ::openat(descriptor_.get(), new_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return false;
  // The contents are synced before the rename gives them the real name, so that a crash does not
  // leave a half-written file under it. The sync of the directory at the end is for the rename
  // itself.
  if (!writeAll(file.get(), contents) || ::fsync(file.get()) != 0 || !file.close() ||
      ::renameat(descriptor_.get(), new_name.c_str(), descriptor_.get(), name.c_str()) != 0) {
    // unlinkat() may change errno, from which put() reports why the record was not written.
    const int error = errno;
    ::unlinkat(descriptor_.get(), new_name.c_str(), 0);
    errno = error;
    return false;
  }
  return ::fsync(descriptor_.get()) == 0;
}

// Checks and hashes the file through the scan's descriptor, claims a number, writes the record and
// only then moves the file. A move that fails takes the record and the directory back.
std::variant<std::uint64_t, ActionOutcome> Quarantine::put(const fs::path& file, const std::string& dos_path,
                                                           const std::string& signature, const FileIdentity& scanned,
                                                           int scanned_descriptor, LeftoverSearch& leftovers) const {
  const auto failed = [](Outcome why) { return ActionOutcome{ActionOutcome::Kind::Failed, {}, std::move(why), {}}; };
  // What the record keeps is taken from the file as it was judged; the
  // move checks once more, under the file's name and held, that it still is.
  struct stat status {};
  if (::fstat(scanned_descriptor, &status) != 0) return failed(systemError(errno));
  if (identityOf(status) != scanned) return failed({Reason::ChangedSinceScan});
  struct stat directory {};
  // For a file at quarantine/7/NAME the parent of its parent is the quarantine itself, so an equal
  // device and inode mean that the file is already an entry.
  struct stat above {};
  struct stat quarantine {};
  // The device and inode of this directory go into the record, and restore() puts the file back
  // only into a directory that still has both.
  if (::stat(file.parent_path().c_str(), &directory) != 0) return failed(systemError(errno));
  // A walk through the quarantine finds what is in it: it stays there.
  if (::fstat(descriptor_.get(), &quarantine) == 0 && ::stat(file.parent_path().parent_path().c_str(), &above) == 0 &&
      above.st_dev == quarantine.st_dev && above.st_ino == quarantine.st_ino)
    return failed({Reason::InTargetDirectory});
  const std::optional<ContentDigest> digest =
      digestOfFile(scanned_descriptor, static_cast<std::size_t>(status.st_size));
  // An errno of 0 is reported as EIO, so that the failure still carries an error.
  if (!digest) return failed(systemError(errno != 0 ? errno : EIO));

  // The mask 07777 drops the file type and keeps the permissions with set-user-ID, set-group-ID
  // and sticky: 0100644 becomes 0644. recordOf() refuses a mode above 07777, so the mask and that
  // limit belong together.
  const QuarantineRecord record{std::time(nullptr),
                                file.string(),
                                dos_path,
                                signature,
                                status.st_uid,
                                status.st_gid,
                                status.st_mode & 07777,
                                timeOf(status.st_atim),
                                timeOf(status.st_mtim),
                                directory.st_dev,
                                directory.st_ino,
                                *digest};
  std::uint64_t number = nextNumber();
  // The directory made is the number taken: two runs never share one.
  while (::mkdirat(descriptor_.get(), std::to_string(number).c_str(), 0700) != 0) {
    // If nextNumber() gave 8 and another run has made the directory 8 since, mkdirat() fails with
    // EEXIST and 9 is tried. Any other error ends the search.
    if (errno != EEXIST || number >= kMaxNumber) return failed(systemError(errno, Reason::NoTargetDirectory));
    ++number;
  }
  const std::string entry_name = std::to_string(number);
  // A number not kept costs only that a later one may be given again.
  writeWhole(kLastNumberName, entry_name);
  // The record first: a file in the quarantine is never without one.
  if (!writeWhole(recordName(number), recordText(record))) {
    const Outcome why = systemError(errno, Reason::NoTargetDirectory);
    ::unlinkat(descriptor_.get(), entry_name.c_str(), AT_REMOVEDIR);
    return failed(why);
  }
  ActionOutcome moved = moveInfected(file, scanned, scanned_descriptor, path_ / entry_name, leftovers);
  // entries() goes by names, and a record or a directory alone would be listed as an entry, so
  // both have to go when no file was moved.
  if (moved.kind != ActionOutcome::Kind::Moved) {
    ::unlinkat(descriptor_.get(), recordName(number).c_str(), 0);
    ::unlinkat(descriptor_.get(), entry_name.c_str(), AT_REMOVEDIR);
    return moved;
  }
  // The file is reached from the quarantine's descriptor, following no link at the entry or at the
  // file, and made 0600 through its own descriptor. Its former mode is in the record. The entry
  // stands even when this step fails.
  const Descriptor entry(
      ::openat(descriptor_.get(), entry_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const Descriptor kept(entry.valid() ? ::openat(entry.get(), moved.destination.filename().c_str(),
                                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                      : -1);
  if (kept.valid()) ::fchmod(kept.get(), 0600);
  return number;
}

std::variant<QuarantineRecord, QuarantineResult> Quarantine::recordOfEntry(std::uint64_t number) const {
  const Descriptor file(
      ::openat(descriptor_.get(), recordName(number).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) {
    // Only when the record is missing does the directory matter: if it is there, the entry exists
    // but cannot be used; if not, there is no such entry.
    if (errno != ENOENT) return failure(Result::Kind::RecordUnusable);
    struct stat entry {};
    const bool there = ::fstatat(descriptor_.get(), std::to_string(number).c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    return failure(there ? Result::Kind::RecordUnusable : Result::Kind::NoSuchEntry);
  }
  struct stat status {};
  // Owner and permissions are checked on the file already open, so what is read next is the file
  // that was checked.
  if (::fstat(file.get(), &status) != 0 || !isPrivateFile(status)) return failure(Result::Kind::RecordUnusable);
  const std::optional<std::string> text = readAll(file.get(), kMaxRecordBytes);
  std::optional<QuarantineRecord> record = text ? recordOf(*text) : std::nullopt;
  if (!record) return failure(Result::Kind::RecordUnusable);
  return *std::move(record);
}

std::vector<QuarantineEntry> Quarantine::entries() const {
  // Entry 7 turns up twice, as "7" and as "7.json"; the set lists it once and gives the ascending
  // order. An entry of which only one of the two is left is listed as well.
  std::set<std::uint64_t> numbers;
  for (const std::string& name : namesIn(descriptor_.get()))
    if (const std::optional<std::uint64_t> number = numberOf(name)) numbers.insert(*number);
  std::vector<QuarantineEntry> entries;
  for (const std::uint64_t number : numbers) {
    auto record = recordOfEntry(number);
    auto* usable = std::get_if<QuarantineRecord>(&record);
    entries.push_back({number, usable ? std::optional(std::move(*usable)) : std::nullopt});
  }
  return entries;
}

// The record, the entry's directory, the contents and the old directory are all checked before the
// file moves. The record and the entry's directory are removed last, so a restore that is refused
// or fails leaves them in place for another try.
QuarantineResult Quarantine::restore(std::uint64_t number) const {
  auto found = recordOfEntry(number);
  if (const auto* result = std::get_if<QuarantineResult>(&found)) return *result;
  const QuarantineRecord& record = std::get<QuarantineRecord>(found);
  const std::string entry_name = std::to_string(number);
  const Descriptor entry(
      ::openat(descriptor_.get(), entry_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.valid()) return errno == ENOENT ? failure(Result::Kind::FileMissing) : systemFailure(errno);
  if (!isPrivateDirectory(entry.get())) return systemFailure(EACCES);
  const fs::path original(record.hostPath);
  // The last part of the recorded path names the file both inside the entry and in its old
  // directory. recordOf() has already refused a path that ends in a slash, "." or "..".
  const std::string name = original.filename().string();
  const Descriptor kept(::openat(entry.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  struct stat after {};
  if (!kept.valid() || ::fstat(kept.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return failure(Result::Kind::FileMissing);
  // The size is read again after the hashing: a file that grew or shrank meanwhile is refused even
  // if its digest matched.
  const std::optional<ContentDigest> digest = digestOfFile(kept.get(), static_cast<std::size_t>(status.st_size));
  if (!digest || *digest != record.digest || ::fstat(kept.get(), &after) != 0 || after.st_size != status.st_size)
    return failure(Result::Kind::DigestDiffers);

  const Descriptor directory(::open(original.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat directory_status {};
  if (!directory.valid()) {
    return errno == ENOENT || errno == ENOTDIR ? failure(Result::Kind::DirectoryGone) : systemFailure(errno);
  }
  // Another directory that now has the same path differs in device or inode and counts as gone.
  // The file is then placed relative to this descriptor, not by looking up the path again.
  if (::fstat(directory.get(), &directory_status) != 0 || directory_status.st_dev != record.directoryDevice ||
      directory_status.st_ino != record.directoryInode)
    return failure(Result::Kind::DirectoryGone);

  // Leaving it to the rename to refuse a taken name, rather than looking first, allows no gap in
  // which a new file could be overwritten.
  const int error = renameNoReplace(entry.get(), name, directory.get(), name);
  if (error == EEXIST) return failure(Result::Kind::NameTaken);
  if (error == 0) {
    // `kept` still refers to the file after its rename, so it need not be found again by name.
    giveBackAttributes(kept.get(), record);
  } else if (error == EXDEV) {
    // Across file systems: a copy as a new file, never over one, and the
    // quarantined file removed once the copy is whole.
    const Descriptor copy(
        ::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid()) return errno == EEXIST ? failure(Result::Kind::NameTaken) : systemFailure(errno);
    if (!copyContents(kept.get(), copy.get()) || ::fsync(directory.get()) != 0) {
      // Saved before the unlink of the partial copy, which may change errno.
      const int copy_error = errno;
      ::unlinkat(directory.get(), name.c_str(), 0);
      return systemFailure(copy_error);
    }
    // After the writes, which set the time and clear set-user-ID.
    giveBackAttributes(copy.get(), record);
    ::unlinkat(entry.get(), name.c_str(), 0);
  } else {
    return systemFailure(error);
  }
  ::unlinkat(descriptor_.get(), recordName(number).c_str(), 0);
  ::unlinkat(descriptor_.get(), entry_name.c_str(), AT_REMOVEDIR);
  return {Result::Kind::Done, 0, record.dosPath};
}

// Needs no readable record, so an entry that restore() refuses can still be removed. The directory
// goes before the record: when the removal stops between the two, the record keeps the number
// listed, and a second call can finish.
QuarantineResult Quarantine::remove(std::uint64_t number) const {
  const std::string entry_name = std::to_string(number);
  const Descriptor entry(
      ::openat(descriptor_.get(), entry_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (entry.valid()) {
    if (!isPrivateDirectory(entry.get())) return systemFailure(EACCES);
    // An unlink never follows a link: nothing outside the entry goes.
    for (const std::string& name : namesIn(entry.get())) ::unlinkat(entry.get(), name.c_str(), 0);
    // The unlinks above are not checked one by one: a name that stayed keeps the directory from
    // being empty, and this call then fails.
    if (::unlinkat(descriptor_.get(), entry_name.c_str(), AT_REMOVEDIR) != 0) return systemFailure(errno);
  } else if (errno != ENOENT) {
    return systemFailure(errno);
  }
  if (::unlinkat(descriptor_.get(), recordName(number).c_str(), 0) != 0) {
    if (errno != ENOENT) return systemFailure(errno);
    // Either half is enough for a removal to succeed; only when both the directory and the record
    // were missing was there no entry.
    if (!entry.valid()) return failure(Result::Kind::NoSuchEntry);
  }
  return {};
}

}  // namespace korax::scanner
