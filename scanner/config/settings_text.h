// What the settings files that scan reads (SCAN.INI, clamd.conf) share:
// a line's text without the blanks, tabs and carriage return around it.
#pragma once

#include <string_view>

namespace korax::scanner {

inline std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace korax::scanner
