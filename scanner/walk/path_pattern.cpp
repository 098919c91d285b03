// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/path_pattern.h"

#include <cstddef>

#include "platform/dos/cp437.h"

namespace korax::scanner {
namespace {

constexpr std::string_view kAnyComponents = "**";

std::vector<std::string> componentsOf(std::string_view path) {
  std::vector<std::string> components;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('\\', begin);
    if (end == std::string_view::npos) end = path.size();
    // Doubled or trailing backslashes name no component.
    if (end > begin) components.push_back(cp437::toUpper(path.substr(begin, end - begin)));
    begin = end + 1;
  }
  return components;
}

bool hasDrive(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// "*" and "?" within one component; both already upper case.  Table of
// which prefixes of the pattern match which prefixes of the name, so that
// no pattern costs more than its length times the name's.
bool componentMatches(std::string_view pattern, std::string_view name) {
  std::vector<bool> row(name.size() + 1, false);
  row[0] = true;
  for (const char letter : pattern) {
    std::vector<bool> next(name.size() + 1, false);
    if (letter == '*') next[0] = row[0];
    for (std::size_t i = 1; i <= name.size(); ++i) {
      if (letter == '*')
        next[i] = row[i] || next[i - 1];
      else
        next[i] = row[i - 1] && (letter == '?' || letter == name[i - 1]);
    }
    row = std::move(next);
  }
  return row[name.size()];
}

}  // namespace

std::optional<PathPattern> PathPattern::of(std::string_view line) {
  if (line.find_first_of("*?") == std::string_view::npos) return std::nullopt;
  PathPattern pattern;
  std::string_view rest = line;
  bool rooted = false;
  if (hasDrive(rest)) {
    pattern.drive_ = cp437::toUpper(rest.substr(0, 2));
    rest.remove_prefix(2);
    rooted = true;  // "C:X*" too: a pattern has no current directory to lean on
  }
  if (rest.starts_with('\\')) rooted = true;
  if (!rooted) pattern.components_.emplace_back(kAnyComponents);
  for (std::string& component : componentsOf(rest)) pattern.components_.push_back(std::move(component));
  return pattern;
}

bool PathPattern::matches(std::string_view dos_path) const {
  if (!hasDrive(dos_path)) return false;
  if (!drive_.empty() && cp437::toUpper(dos_path.substr(0, 2)) != drive_) return false;
  const std::vector<std::string> path = componentsOf(dos_path.substr(2));
  // matched[i]: the pattern's components so far match the path's first i.
  std::vector<bool> matched(path.size() + 1, false);
  matched[0] = true;
  for (const std::string& component : components_) {
    std::vector<bool> next(path.size() + 1, false);
    if (component == kAnyComponents) {
      bool reached = false;
      for (std::size_t i = 0; i <= path.size(); ++i) next[i] = reached = reached || matched[i];
    } else {
      for (std::size_t i = 1; i <= path.size(); ++i)
        next[i] = matched[i - 1] && componentMatches(component, path[i - 1]);
    }
    matched = std::move(next);
  }
  return matched[path.size()];
}

}  // namespace korax::scanner
