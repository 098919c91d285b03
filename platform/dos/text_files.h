// SPDX-License-Identifier: GPL-2.0-or-later
// Sequential text files as an old BASIC had them: numbered channels opened
// for input or output on DOS paths, items read by the field rules of its
// INPUT #, whole lines, and numbers written the way its PRINT # writes them.
//
// Files are code page 437.  Reading takes CR LF or LF alone as a line end
// and stops at a Ctrl-Z (1Ah) byte; a NUL is an ordinary character.  Writing
// ends every line with CR LF.  A file opened for output is written to a new
// file beside it and renamed over the old one only when the channel closes
// after every write succeeded, so a failure leaves the old file as it was.
// Through a symbolic link, the file the link names is the one replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/dos_filesystem.h"

namespace korax {

class TextFiles {
 public:
  static constexpr int kFirstChannel = 1;
  static constexpr int kLastChannel = 255;
  // The longest string the run time keeps.  A longer line (LINE INPUT #) or
  // item (INPUT #) is cut there and the rest of it is read over and dropped,
  // so every line of a file still gives one line, however long or binary it
  // is: a reader that counts lines counts the lines of the file.
  static constexpr std::size_t kMaxStringLength = 32767;

  explicit TextFiles(DosFileSystem& file_system);
  // Channels still open are closed; an unfinished output is discarded and
  // its old file left as it was.
  ~TextFiles();
  TextFiles(const TextFiles&) = delete;
  TextFiles& operator=(const TextFiles&) = delete;

  // FREEFILE: the lowest channel not open.  Throws DosError(TooManyFiles)
  // when all are.
  int freeFile() const;

  // Throw DosError: BadFileNumber (channel outside 1..255), FileAlreadyOpen
  // (channel in use, or the file open for output elsewhere), FileNotFound,
  // PathNotFound, DiskNotReady, BadFileName, PathFileAccessError (the path
  // names a directory) and the like.  Names are found without regard to
  // case, as DOS finds them; two channels hold the same file when the names
  // reach the same file on the host (through links too).
  void openInput(int channel, std::string_view dos_path);
  // The old file stays untouched until close().  Also FileAlreadyOpen when
  // the file is open on another channel, and PathFileAccessError for a link
  // that leads round in a circle.
  void openOutput(int channel, std::string_view dos_path);

  // Readers throw DosError: BadFileNumber (not open), BadFileMode (open for
  // output), InputPastEnd (no data left), DeviceIoError (read failed).
  //
  // INPUT # of a text item: blanks before it are skipped; it ends at a comma
  // or the line end, which is consumed; a leading double quote groups up to
  // the next one (or the line end), and the rest up to the comma or line end
  // is dropped.  Trailing blanks are kept.
  std::string inputText(int channel);
  // INPUT # of a number: leading blanks and line ends are skipped, the item
  // ends at a blank, a comma or the line end and is taken as VAL takes it
  // (garbage gives 0).  Then blanks and one comma or line end are consumed.
  // Throws DosError(Overflow) beyond the range of a single.
  float inputSingle(int channel);
  // The single rounded half to even (CINT); DosError(Overflow) outside
  // -32768..32767.
  std::int16_t inputInteger(int channel);
  // LINE INPUT #: the line without its line end.  Of a line longer than
  // `longest` bytes (or the longest string) only its start is kept; the
  // rest is read over and dropped, so that a reader that shows no more of
  // a line than its start keeps no more of a huge one, and the next read
  // starts on the next line.
  std::string lineInput(int channel, std::size_t longest = kMaxStringLength);
  // EOF: true when no data is left (at the end or at a Ctrl-Z).
  bool endOfFile(int channel) const;

  // Writers throw DosError: BadFileNumber, BadFileMode (open for input),
  // DiskFull or DeviceIoError (the write failed; the channel's output is
  // then discarded at close).
  //
  // The text and CR LF.
  void printLine(int channel, std::string_view text);
  // PRINT # of an integer: a blank or the minus sign, the digits, a blank,
  // CR LF (" 1 ", "-1 ").
  void printInteger(int channel, long value);

  // Closing a channel that is not open does nothing.  Closing an output
  // channel makes its file durable and puts it in place of the old one;
  // when that or an earlier write failed, the new file is discarded, the old
  // one kept, and the failure thrown (DiskFull or DeviceIoError).  The
  // channel is free afterwards in any case.
  void close(int channel);
  // Closes every channel; throws the first failure after all are closed.
  void closeAll();

  // KILL: FileNotFound, PathNotFound, DiskNotReady, PathFileAccessError (a
  // directory or a read-only file), FileAlreadyOpen (open on a channel),
  // PermissionDenied.
  void deleteFile(std::string_view dos_path);

 private:
  struct FileIdentity;
  struct Channel;
  Channel& channelFor(int channel) const;
  void requireFreeChannel(int channel) const;
  // A file open for output, or about to be replaced or deleted
  // (`exclusive`), is open nowhere else.
  void requireNotOpenElsewhere(const FileIdentity& identity, const std::filesystem::path& host_path,
                               bool exclusive) const;

  DosFileSystem& fileSystem_;
  std::map<int, std::unique_ptr<Channel>> channels_;
};

}  // namespace korax
