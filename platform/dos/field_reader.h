// SPDX-License-Identifier: GPL-2.0-or-later
// The reading side of a text file channel: lines and items of a file read
// in large blocks.
#pragma once

#include <cstddef>
#include <string>

#include "platform/dos/descriptor.h"
#include "platform/dos/errors.h"
#include "platform/dos/text_files.h"

namespace korax {

// Reads a text file in large blocks and splits it into lines and items.
// The data ends at the end of the file or at its first Ctrl-Z.
class FieldReader {
 public:
  explicit FieldReader(Descriptor fd) : fd_(std::move(fd)) {}

  bool atEnd() { return peek() < 0; }

  // The next item, the next number's text, the next line.
  std::string text();
  std::string numberToken();

  // The line, of which the first `longest` bytes are kept (no more than
  // the longest string) and the rest is read over and dropped.  The
  // buffered data is searched a run at a time for the next CR or LF, so
  // that a long line costs a scan of its blocks, not a step per byte.
  std::string line(std::size_t longest);

 private:
  static constexpr unsigned kStopAtComma = 1;
  static constexpr unsigned kStopAtQuote = 2;
  static constexpr unsigned kStopAtBlank = 4;

  // The byte `ahead` positions on, or -1 past the end of the data.
  int peek(std::size_t ahead = 0) {
    if (position_ + ahead >= data_.size() && !fill(ahead + 1)) return -1;
    return static_cast<unsigned char>(data_[position_ + ahead]);
  }
  void advance() { ++position_; }

  // CR LF, LF alone, or a CR that the data ends after.
  bool atLineEnd() {
    const int first = peek();
    if (first == '\n') return true;
    if (first != '\r') return false;
    const int second = peek(1);
    return second == '\n' || second < 0;
  }
  void skipLineEnd() {
    if (peek() == '\r') advance();
    if (peek() == '\n') advance();
  }
  void skipBlanks() {
    while (peek() == ' ') advance();
  }
  // The comma or line end that ends an item.
  void skipSeparator() {
    if (peek() == ',') {
      advance();
    } else if (atLineEnd()) {
      skipLineEnd();
    }
  }
  void requireData() {
    if (atEnd()) throw DosError(ErrorCode::InputPastEnd);
  }

  // Moves up to the line end, the end of the data or a stop byte, appending
  // the bytes passed to `out` (nullptr drops them).  Bytes beyond the
  // longest string are passed over without being kept.
  void take(std::string* out, unsigned stops);

  // The unread bytes in the buffer before its first CR or LF.
  std::size_t runBeforeCrOrLf() const;
  // Appends the next `count` unread bytes to `out` as far as it stays
  // within `longest` bytes.
  void keep(std::string& out, std::size_t count, std::size_t longest) const;

  // Makes at least `wanted` unread bytes available if the data has them.
  bool fill(std::size_t wanted);

  Descriptor fd_;
  std::string data_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

}  // namespace korax
