// SPDX-License-Identifier: GPL-2.0-or-later
// A validation code: what a file held (the SHA-256 digest of its bytes),
// with its size and times when the code was taken, and the line it has in
// a code file (/AF Dn).  A line reads
//   <digest, 64 hex digits> <size> <modified s.ns> <changed s.ns> <name>
// where the name is the host path with every byte outside the printable
// ASCII letters (blank, control characters, bytes of 128 and up) and "%"
// written as "%" and two upper-case hex digits.  So a name with blanks,
// line ends or bytes of no code page is one word, and each name has one
// spelling only: a line is read back as the very name that was written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "scanner/engine/content_digest.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

struct CodeRecord {
  ContentDigest digest{};
  std::int64_t size = 0;
  FileIdentity::Time modified{};
  FileIdentity::Time changed{};
  bool operator==(const CodeRecord&) const = default;
};

// The first line of every code file, so that /AF never writes over a
// file of another kind that was named by mistake.
inline constexpr std::string_view kCodeFileHeading = "KORAX-PRUEFCODES 1";

std::string escapedName(std::string_view host_path);
// None for a word that is no name written by escapedName.
std::optional<std::string> unescapedName(std::string_view word);

// The line of a file's code, without its line end.
std::string codeLine(const std::string& host_path, const CodeRecord& record);
// The name and the code of a line, or none where it is not such a line.
std::optional<std::pair<std::string, CodeRecord>> parseCodeLine(std::string_view line);

// The digest of 64 hex digits; none for any other text.
std::optional<ContentDigest> digestOfHex(std::string_view hex);

}  // namespace korax::scanner
