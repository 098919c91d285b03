// SPDX-License-Identifier: GPL-2.0-or-later
// Which file inside an archive holds a find.  Asked to, libclamav
// describes at the end of a scan every file it took out of the scanned one
// as a tree (its name, the files inside it, the finds in it); the chain
// of members from the outer file down to the one holding the find is read
// from there ("RECHNUNG.ZIP > RECHNUNG.EXE"), with the names libclamav
// gives them (a zip member without its folder).
//
// Building that tree costs every scan some time, so only a file already
// found infected is scanned again for it, with a search of its own, so
// that scans on several threads never share one.  Names and depths come
// from the scanned file: all that is kept is bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korax::scanner {

// How a member's name shows: code page 437, "?" for each character it
// cannot show and for each control character (the name is the archive's,
// UTF-8 where it is more than ASCII); a long name cut, marked by "...".
std::string memberName(std::string_view raw);

// What follows a file's own path in the line of a find in `members`
// (" > RECHNUNG.ZIP > RECHNUNG.EXE"), so that the path stays first.
std::string afterPath(const std::string& members);

// An action on a find inside an archive is on the whole outer file (a
// member cannot be taken out alone): the note after the action says so.
std::string wholeFileNote(const std::string& members, bool acted);

class MemberSearch {
 public:
  static constexpr std::size_t kShownName = 80;    // characters of a name shown
  static constexpr std::size_t kShownMembers = 6;  // of a deeper chain the outermost and innermost
  static constexpr int kDepth = 1024;              // of the tree read, deeper than libclamav goes

  explicit MemberSearch(std::string virus) : virus_(std::move(virus)) {}

  // Reads libclamav's description of a scanned file (JSON).
  void read(const char* description);

  // The chain of members (code page 437, outermost first) that holds the
  // find; empty for a find in the outer file itself and where the tree
  // does not name the member.
  const std::string& chain() const { return chain_; }

 private:
  std::string virus_;
  std::string chain_;
};

}  // namespace korax::scanner
