// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/field_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korax {
namespace {

// Splits a text file into items, number texts and lines through one buffer. The methods look at
// bytes with peek(), which calls fill() when the unread part runs short. fill() drops what lies
// before position_, appends a block and cuts the data at the end mark, so an index into data_
// holds only until the next fill(). Each reading method throws InputPastEnd when no data is left
// for it.
constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char kEndOfFileMark = '\x1A';

}  // namespace

std::string FieldReader::text() {
  requireData();
  skipBlanks();
  std::string item;
  if (peek() == '"') {
    advance();
    take(&item, kStopAtQuote);
    // What stands between the closing quote and the comma is dropped: from "AB"xy,5 the item is AB
    // and the next one is 5. Without a closing quote the item ends with its line.
    if (peek() == '"') advance();
    take(nullptr, kStopAtComma);
  } else {
    take(&item, kStopAtComma);
  }
  skipSeparator();
  return item;
}

std::string FieldReader::numberToken() {
  // A number may stand some lines further on, so requireData() can only judge after blanks and
  // line ends are passed.
  for (;;) {
    if (peek() == ' ') {
      advance();
    } else if (atLineEnd()) {
      skipLineEnd();
    } else {
      break;
    }
  }
  requireData();
  std::string token;
  take(&token, kStopAtComma | kStopAtBlank);
  // Blanks before a comma belong to the separator: both "12 ,34" and "12 34" give 12 and then 34.
  skipBlanks();
  skipSeparator();
  return token;
}

std::string FieldReader::line(std::size_t longest) {
  requireData();
  longest = std::min(longest, TextFiles::kMaxStringLength);
  std::string line;
  while (fill(1)) {
    const std::size_t run = runBeforeCrOrLf();
    // keep() copies from position_, so it has to run before position_ moves.
    keep(line, run, longest);
    position_ += run;
    if (position_ == data_.size()) continue;  // the run went on to the end of the block
    if (atLineEnd()) {
      skipLineEnd();
      break;
    }
    // A CR that is no line end is a byte of the line.
    keep(line, 1, longest);
    advance();
  }
  return line;
}

void FieldReader::take(std::string* out, unsigned stops) {
  for (int byte = peek(); byte >= 0; byte = peek()) {
    if (byte == '\n' || (byte == '\r' && atLineEnd())) return;
    if (((stops & kStopAtComma) != 0 && byte == ',') || ((stops & kStopAtQuote) != 0 && byte == '"') ||
        ((stops & kStopAtBlank) != 0 && byte == ' ')) {
      return;
    }
    if (out != nullptr && out->size() < TextFiles::kMaxStringLength) out->push_back(static_cast<char>(byte));
    advance();
  }
}

std::size_t FieldReader::runBeforeCrOrLf() const {
  const char* const start = data_.data() + position_;
  const std::size_t available = data_.size() - position_;
  const void* const line_feed = std::memchr(start, '\n', available);
  const std::size_t up_to = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - start) : available;
  const void* const carriage_return = std::memchr(start, '\r', up_to);
  return carriage_return ? static_cast<std::size_t>(static_cast<const char*>(carriage_return) - start) : up_to;
}

void FieldReader::keep(std::string& out, std::size_t count, std::size_t longest) const {
  // The inner min keeps the subtraction from wrapping below zero.
  const std::size_t room = longest - std::min(out.size(), longest);
  out.append(data_, position_, std::min(count, room));
}

bool FieldReader::fill(std::size_t wanted) {
  while (data_.size() - position_ < wanted && !ended_) {
    data_.erase(0, position_);
    position_ = 0;
    const std::size_t old_size = data_.size();
    data_.resize(old_size + kBlockSize);
    ssize_t count;
    do {
      count = ::read(fd_.get(), data_.data() + old_size, kBlockSize);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      // Cuts off the bytes that resize() added, which would otherwise be read as data after the
      // error.
      data_.resize(old_size);
      throw DosError(ErrorCode::DeviceIoError, std::strerror(errno));
    }
    data_.resize(old_size + static_cast<std::size_t>(count));
    ended_ = count == 0;
    if (const void* mark = std::memchr(data_.data() + old_size, kEndOfFileMark, static_cast<std::size_t>(count))) {
      data_.resize(static_cast<std::size_t>(static_cast<const char*>(mark) - data_.data()));
      ended_ = true;
    }
  }
  return data_.size() - position_ >= wanted;
}

}  // namespace korax
