// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for scan's switch parser: the input is the command
// line's words, one a line.  Beyond the sanitizers: a refusal says why, and
// switches count in any letter case, so the same words with their switches
// in capitals give the same answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/check.h"
#include "scanner/command_line/switches.h"

namespace {

using korax::scanner::ScanRequest;
using korax::scanner::SwitchError;
using korax::fuzz::check;

std::vector<std::string> wordsOf(std::string_view input) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    words.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The word in ASCII capitals when it is a switch; UTF-8 stays as valid as
// it was.
std::string capitalSwitch(std::string word) {
  if (word.starts_with('/'))
    for (char& ch : word)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return word;
}

// What a run does with the request: its switches, and which arguments and
// how many targets it has (their letter case may differ).
auto shapeOf(const ScanRequest& request) {
  return std::vector<bool>{request.subdirectories, request.allFiles, request.noMemoryCheck, request.bootOnly,
                           request.noUnpacking, request.noEms, request.allLocalDrives, request.allNetworkDrives,
                           request.clean, request.remove, request.moveDirectory.has_value(),
                           request.reportFile.has_value(), request.append, request.reportAll, request.reportErrors,
                           request.excludeFile.has_value(), request.many, request.pause,
                           request.databaseDirectory.has_value(), request.help, request.targets.empty()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = wordsOf({reinterpret_cast<const char*>(data), size});
  const auto parsed = korax::scanner::parseCommandLine(words);
  std::vector<std::string> capitals;
  for (const std::string& word : words) capitals.push_back(capitalSwitch(word));
  const auto parsed_in_capitals = korax::scanner::parseCommandLine(capitals);

  check(parsed.index() == parsed_in_capitals.index());
  if (const auto* error = std::get_if<SwitchError>(&parsed)) {
    check(!error->message.empty());
    return 0;
  }
  const ScanRequest& request = std::get<ScanRequest>(parsed);
  check(shapeOf(request) == shapeOf(std::get<ScanRequest>(parsed_in_capitals)));
  check(request.targets.size() <= words.size());
  for (const std::string& target : request.targets) check(!target.empty() && target.front() != '/');
  return 0;
}
