// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the code files of /AF, /CF and /RF, which may come
// from anywhere: the input is a code file.  Beyond the sanitizers: a code
// file that is read is written back to the very codes, so that no name
// reads as another's.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <variant>

#include "fuzz/check.h"
#include "scanner/integrity/code_book.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korax::scanner::CodeBook;
  std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
  const auto read = korax::scanner::readCodeBook(file);
  if (const auto* book = std::get_if<CodeBook>(&read)) {
    std::istringstream written(korax::scanner::codeBookText(*book));
    const auto read_again = korax::scanner::readCodeBook(written);
    korax::fuzz::check(std::holds_alternative<CodeBook>(read_again) && std::get<CodeBook>(read_again) == *book);
  }
  return 0;
}
