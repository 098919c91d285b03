// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "platform/dos/basic_number.h"
#include "platform/dos/cp437.h"
#include "platform/dos/descriptor.h"
#include "platform/dos/errors.h"
#include "platform/dos/field_reader.h"
#include "platform/dos/host_errors.h"
#include "platform/dos/replacing_writer.h"
#include "platform/dos/text_functions.h"

namespace korax {

namespace {

// Runs the numbered text channels, each of which pairs the identity of its file with a FieldReader
// or a ReplacingWriter. Opening checks the channel number, turns the DOS path into a host path,
// refuses a file in conflicting use and only then enters the channel. Input and print calls go
// through channelFor() and throw BadFileMode when the channel runs the other way. Printed text
// reaches the target only when close() commits it.
bool isReadOnly(const struct stat& file) { return (file.st_mode & S_IWUSR) == 0; }

}  // namespace

// Two channels name the same file when they agree on its device and inode,
// so that links and the names a case-blind file system takes for one meet;
// two files on disk whose names differ only in case stay two.  A new file
// not yet on disk is known by its directory and its name in upper case, as
// DOS compares names.
struct TextFiles::FileIdentity {
  // For a new file these are the device and inode of its directory, so newName has to be compared
  // too.
  dev_t device = 0;
  ino_t inode = 0;
  std::string newName;  // empty for a file on disk

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

  static FileIdentity of(const std::filesystem::path& host_path) {
    struct stat file {};
    if (::stat(host_path.c_str(), &file) == 0) return {file.st_dev, file.st_ino, {}};
    if (::stat(host_path.parent_path().c_str(), &file) != 0) throw DosError(ErrorCode::PathNotFound, host_path.string());
    const std::string host_name = host_path.filename().string();
    const std::optional<std::string> dos_name = cp437::fromUtf8(host_name);
    // A name that has no CP437 form is kept as it is and so compared with its case.
    return {file.st_dev, file.st_ino, dos_name ? cp437::toUpper(*dos_name) : host_name};
  }
};

// The stream is built in place inside the variant because a ReplacingWriter can be neither copied
// nor moved.
struct TextFiles::Channel {
  template <typename Stream, typename... Arguments>
  Channel(FileIdentity file, std::in_place_type_t<Stream> type, Arguments&&... arguments)
      : identity(std::move(file)), stream(type, std::forward<Arguments>(arguments)...) {}

  FileIdentity identity;
  std::variant<FieldReader, ReplacingWriter> stream;

  FieldReader& reader() {
    if (auto* reader = std::get_if<FieldReader>(&stream)) return *reader;
    throw DosError(ErrorCode::BadFileMode);
  }
  ReplacingWriter& writer() {
    if (auto* writer = std::get_if<ReplacingWriter>(&stream)) return *writer;
    throw DosError(ErrorCode::BadFileMode);
  }
  bool isOutput() const { return std::holds_alternative<ReplacingWriter>(stream); }
};

TextFiles::TextFiles(DosFileSystem& file_system) : fileSystem_(file_system) {}

// Stands here because deleting the channels needs the complete Channel type. Output channels still
// open are not committed: their temporary files are removed and the old files stay.
TextFiles::~TextFiles() = default;

// Gives the lowest free number without reserving it: two calls with no open between them return
// the same one.
int TextFiles::freeFile() const {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (channels_.count(channel) == 0) return channel;
  }
  throw DosError(ErrorCode::TooManyFiles);
}

void TextFiles::requireFreeChannel(int channel) const {
  if (channel < kFirstChannel || channel > kLastChannel) throw DosError(ErrorCode::BadFileNumber);
  if (channels_.count(channel) != 0) throw DosError(ErrorCode::FileAlreadyOpen);
}

void TextFiles::requireNotOpenElsewhere(const FileIdentity& identity, const std::filesystem::path& host_path,
                                        bool exclusive) const {
  for (const auto& [number, open] : channels_) {
    // Readers may share a file, so opening for input fails only against a writer. Output and
    // deletion pass exclusive and fail against any channel on the file.
    if (open->identity == identity && (exclusive || open->isOutput())) {
      throw DosError(ErrorCode::FileAlreadyOpen, host_path.string());
    }
  }
}

void TextFiles::openInput(int channel, std::string_view dos_path) {
  requireFreeChannel(channel);
  const std::filesystem::path host_path = fileSystem_.resolveExisting(dos_path);
  const FileIdentity identity = FileIdentity::of(host_path);
  requireNotOpenElsewhere(identity, host_path, false);
  // Non-blocking, so that a pipe or device under the name cannot hang the
  // open; only regular files are read, and for them the flag does nothing.
  Descriptor fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) throwErrno(host_path);
  struct stat file {};
  // Asks the open descriptor, not the path, so that the type tested is that of the very file to be
  // read.
  if (::fstat(fd.get(), &file) != 0) throwErrno(host_path);
  if (!S_ISREG(file.st_mode)) throw DosError(ErrorCode::PathFileAccessError, host_path.string());
  channels_.emplace(channel, std::make_unique<Channel>(identity, std::in_place_type<FieldReader>, std::move(fd)));
}

void TextFiles::openOutput(int channel, std::string_view dos_path) {
  requireFreeChannel(channel);
  const std::filesystem::path target = linkedFile(fileSystem_.resolveForCreate(dos_path));
  const FileIdentity identity = FileIdentity::of(target);
  requireNotOpenElsewhere(identity, target, true);
  struct stat old_file {};
  // A file the user may not write (another user's, say) is as read-only as
  // one without its write bit, although its directory would let the rename
  // replace it.
  if (::stat(target.c_str(), &old_file) == 0 &&
      (!S_ISREG(old_file.st_mode) || isReadOnly(old_file) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
    throw DosError(ErrorCode::PathFileAccessError, target.string());
  }
  // Building the writer creates the temporary file at once, so the checks come first. If it
  // throws, no channel is entered and the number stays free.
  channels_.emplace(channel, std::make_unique<Channel>(identity, std::in_place_type<ReplacingWriter>, target));
}

TextFiles::Channel& TextFiles::channelFor(int channel) const {
  const auto found = channels_.find(channel);
  if (found == channels_.end()) throw DosError(ErrorCode::BadFileNumber);
  return *found->second;
}

std::string TextFiles::inputText(int channel) { return channelFor(channel).reader().text(); }

float TextFiles::inputSingle(int channel) { return basicValue(channelFor(channel).reader().numberToken()); }

std::int16_t TextFiles::inputInteger(int channel) {
  const double rounded = std::nearbyint(static_cast<double>(inputSingle(channel)));  // half to even
  // The range is tested after rounding: 32767.4 passes as 32767, while 32767.5 rounds to 32768 and
  // overflows.
  if (rounded < -32768.0 || rounded > 32767.0) throw DosError(ErrorCode::Overflow);
  return static_cast<std::int16_t>(rounded);
}

std::string TextFiles::lineInput(int channel, std::size_t longest) {
  return channelFor(channel).reader().line(longest);
}

// Though const, this may read a block from the file to find out, and so can throw DeviceIoError.
bool TextFiles::endOfFile(int channel) const { return channelFor(channel).reader().atEnd(); }

void TextFiles::printLine(int channel, std::string_view text) {
  ReplacingWriter& writer = channelFor(channel).writer();
  writer.write(text);
  writer.write("\r\n");
}

void TextFiles::printInteger(int channel, long value) { printLine(channel, text::number(value) + " "); }

void TextFiles::close(int channel) {
  const auto found = channels_.find(channel);
  if (found == channels_.end()) {
    // Closing a valid number that is not open does nothing; only a number out of range is an
    // error.
    if (channel < kFirstChannel || channel > kLastChannel) throw DosError(ErrorCode::BadFileNumber);
    return;
  }
  // The channel leaves the map before the commit, so its number is free again even when the commit
  // throws. The writer then goes with this pointer and removes its temporary file.
  const std::unique_ptr<Channel> closing = std::move(found->second);
  channels_.erase(found);
  if (auto* writer = std::get_if<ReplacingWriter>(&closing->stream)) writer->commit();
}

void TextFiles::closeAll() {
  std::optional<DosError> first_failure;
  while (!channels_.empty()) {
    try {
      // Ends even when commits fail, because close() erases the channel before it can throw. The
      // other channels still get their commit, and the first failure is thrown at the end.
      close(channels_.begin()->first);
    } catch (const DosError& failure) {
      if (!first_failure) first_failure = failure;
    }
  }
  if (first_failure) throw *first_failure;
}

void TextFiles::deleteFile(std::string_view dos_path) {
  const std::filesystem::path host_path = fileSystem_.resolveExisting(dos_path);
  struct stat file {};
  // lstat() looks at a link itself, so a link to a read-only file can be deleted.
  // FileIdentity::of() follows it, so a link to a file open on a channel is refused.
  if (::lstat(host_path.c_str(), &file) != 0) throwErrno(host_path);
  // unlink() asks only for write permission on the directory and would remove a read-only file,
  // hence this test.
  if (S_ISDIR(file.st_mode) || (S_ISREG(file.st_mode) && isReadOnly(file))) {
    throw DosError(ErrorCode::PathFileAccessError, host_path.string());
  }
  requireNotOpenElsewhere(FileIdentity::of(host_path), host_path, true);
  if (::unlink(host_path.c_str()) != 0) throwErrno(host_path);
}

}  // namespace korax
