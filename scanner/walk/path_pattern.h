// SPDX-License-Identifier: GPL-2.0-or-later
// A line of an /EXCLUDE file written as users write such lines: "*" and
// "?" stand for characters within one component of a DOS path, "**" for
// any number of whole components, and a pattern matches whole components
// only ("\DEV" leaves out C:\DEV, never C:\HOME\X\DEV or C:\DEVICE).
//   C:\TMP\*       every entry of C:\TMP (not C:\TMP itself)
//   \TMP\*         the same on any drive: a leading backslash is a root
//   *.BAK          a pattern without drive or leading backslash may begin
//   CACHE\**\*.O   at any depth, as if "**\" stood before it
// Letter case does not count, as in DOS.  A directory matched is left out
// with everything in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korax::scanner {

class PathPattern {
 public:
  // The pattern of a line (code page 437), none when it holds no "*" or
  // "?": such a line names one file or directory by identity.
  static std::optional<PathPattern> of(std::string_view line);

  // Whether a full DOS path ("C:\HOME\X\DEV") is matched.
  bool matches(std::string_view dos_path) const;

 private:
  std::string drive_;                   // "C:", or empty for any drive
  std::vector<std::string> components_;  // upper case; "**" for any components
};

}  // namespace korax::scanner
