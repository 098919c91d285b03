// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/integrity/code_record.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace korax::scanner {
namespace {

// Writes a file's code as one line of five words parted by blanks, and reads such a line back.
// Each field has a strict parser that gives none for a spelling the writer would not produce, and
// parseCodeLine takes a line only if all of them succeed. Names are escaped so that no blank or
// line end in them can break up the line.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Used for writing and for reading. A change here makes names in existing code files unreadable
// wherever the two rules differ.
bool writtenAsItIs(unsigned char byte) { return byte > 0x20 && byte < 0x7F && byte != '%'; }

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// Splits at each single blank. Two blanks in a row give an empty word between them, which spoils
// the count of five.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    words.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return words;
}

template <typename Number>
std::optional<Number> numberOf(std::string_view word) {
  Number value{};
  // Digits only, no sign but a minus and no leading zeros, so that each
  // number has one spelling too.
  if (word.empty() || word.front() == '+' || (word.size() > 1 && word.front() == '0') || word.starts_with("-0"))
    return std::nullopt;
  // The number must fill the word: 12x stops at the x and is refused, as is a value too large for
  // the type.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::string timeText(const FileIdentity::Time& time) {
  std::string nanoseconds = std::to_string(time.nanoseconds);
  // Pads to nine digits, as a fraction needs: 5 seconds and 42 nanoseconds give 5.000000042, not
  // 5.42. The min keeps the unsigned subtraction from wrapping.
  return std::to_string(time.seconds) + "." + std::string(9 - std::min<std::size_t>(9, nanoseconds.size()), '0') +
         nanoseconds;
}

std::optional<FileIdentity::Time> timeOf(std::string_view word) {
  const std::size_t point = word.find('.');
  // Exactly nine digits after the point, as timeText pads them; this also bounds the nanoseconds
  // below one thousand million.
  if (point == std::string_view::npos || word.size() - point - 1 != 9) return std::nullopt;
  const std::optional<std::int64_t> seconds = numberOf<std::int64_t>(word.substr(0, point));
  std::int64_t nanoseconds = 0;
  for (const char digit : word.substr(point + 1)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    nanoseconds = nanoseconds * 10 + (digit - '0');
  }
  if (!seconds) return std::nullopt;
  return FileIdentity::Time{*seconds, nanoseconds};
}

}  // namespace

std::string escapedName(std::string_view host_path) {
  std::string word;
  for (const char ch : host_path) {
    // A plain char may be signed; a byte of 128 and up would then give a negative index into the
    // digits.
    const auto byte = static_cast<unsigned char>(ch);
    if (writtenAsItIs(byte)) {
      word += ch;
    } else {
      word += '%';
      // The high half first, then the low one: a blank, 0x20, becomes %20.
      word += kHexDigits[byte >> 4];
      word += kHexDigits[byte & 15];
    }
  }
  return word;
}

std::optional<std::string> unescapedName(std::string_view word) {
  std::string name;
  for (std::size_t index = 0; index < word.size(); ++index) {
    const auto byte = static_cast<unsigned char>(word[index]);
    if (writtenAsItIs(byte)) {
      name += word[index];
      continue;
    }
    // Two digits must follow the percent sign. In a word of three characters, one at index 0 just
    // passes.
    if (byte != '%' || index + 2 >= word.size()) return std::nullopt;
    const char high = word[index + 1];
    const char low = word[index + 2];
    // Upper-case digits only, and only for a byte that needs them.
    if (hexValue(high) < 0 || hexValue(low) < 0 || high != kHexDigits[hexValue(high)] ||
        low != kHexDigits[hexValue(low)])
      return std::nullopt;
    const auto decoded = static_cast<unsigned char>(hexValue(high) * 16 + hexValue(low));
    // %41 is refused, since A is written as it is; otherwise one name could stand in the book
    // under two spellings.
    if (writtenAsItIs(decoded)) return std::nullopt;
    name += static_cast<char>(decoded);
    // Skips the two digits; the loop's own step passes the percent sign.
    index += 2;
  }
  return name;
}

std::optional<ContentDigest> digestOfHex(std::string_view hex) {
  ContentDigest digest{};
  // Checked before the loop, which reads two digits for each byte without looking at the length
  // again.
  if (hex.size() != digest.size() * 2) return std::nullopt;
  for (std::size_t index = 0; index < digest.size(); ++index) {
    const int high = hexValue(hex[2 * index]);
    const int low = hexValue(hex[2 * index + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits a1 give 10 * 16 + 1 = 161.
    digest[index] = static_cast<unsigned char>(high * 16 + low);
  }
  // Lower-case, as hexOf writes it: one spelling.
  if (hexOf(digest) != hex) return std::nullopt;
  return digest;
}

std::string codeLine(const std::string& host_path, const CodeRecord& record) {
  return hexOf(record.digest) + " " + std::to_string(record.size) + " " + timeText(record.modified) + " " +
         timeText(record.changed) + " " + escapedName(host_path);
}

std::optional<std::pair<std::string, CodeRecord>> parseCodeLine(std::string_view line) {
  const std::vector<std::string_view> words = wordsOf(line);
  // The blanks within a name are escaped, so a proper line has exactly five words, and words[0] to
  // words[4] exist below.
  if (words.size() != 5) return std::nullopt;
  CodeRecord record;
  const std::optional<ContentDigest> digest = digestOfHex(words[0]);
  const std::optional<std::int64_t> size = numberOf<std::int64_t>(words[1]);
  const std::optional<FileIdentity::Time> modified = timeOf(words[2]);
  const std::optional<FileIdentity::Time> changed = timeOf(words[3]);
  std::optional<std::string> name = unescapedName(words[4]);
  // The values are tested for presence before *size and *name are looked into. A name must be an
  // absolute host path, and a size cannot be negative.
  if (!digest || !size || *size < 0 || !modified || !changed || !name || !name->starts_with('/')) return std::nullopt;
  return std::pair{std::move(*name), CodeRecord{*digest, *size, *modified, *changed}};
}

}  // namespace korax::scanner
