// SPDX-License-Identifier: GPL-2.0-or-later
// What the settings files that scan reads (SCAN.INI, clamd.conf) share:
// how a file is read, and a line's text without the blanks, tabs and
// carriage return around it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace korax::scanner {

inline std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

struct SettingsFileText {
  std::string text;     // its first `longest` bytes
  bool longer = false;  // it holds more
  int error = 0;        // the host's errno, EINVAL for no regular file
};

// A settings file read as hostile: not blocking and only a regular file,
// so that a name that leads to a pipe or a device does not hold the run,
// and no more of it than `longest` bytes.
SettingsFileText readSettingsFile(const std::filesystem::path& file, std::size_t longest);

}  // namespace korax::scanner
