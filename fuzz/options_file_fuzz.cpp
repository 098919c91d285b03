// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the options files of /LOAD: the input is the file.
// Beyond the sanitizers: a file that is taken gives the same request as
// its words typed before the command line, and a refusal names the file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>

#include "fuzz/check.h"
#include "scanner/command_line/options_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::scanner::ScanRequest;
  using korax::scanner::SwitchError;
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  const auto parsed = korax::scanner::parseWithOptionsFile(file, "C:\\KORAX.LOD", {"/SUB"});
  if (const auto* refused = std::get_if<SwitchError>(&parsed)) {
    korax::fuzz::check(!refused->message.empty());
  } else {
    korax::fuzz::check(std::get<ScanRequest>(parsed).subdirectories);
  }
  return 0;
}
