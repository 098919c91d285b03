// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for libclamav's description of a scanned file (its
// metadata JSON), read to name the member that holds a find.  The input's
// first line is the virus found, the rest the description; the names and
// the depth in it come from the scanned file.  Beyond the sanitizers: the
// chain is bounded, holds no control character for the report or the
// screen, and names nothing where the description does not hold the find.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "scanner/engine/member_chain.h"

namespace {

using korax::fuzz::check;
using korax::scanner::MemberSearch;

bool printable(const std::string& text) {
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string virus = input.substr(0, newline);
  const std::string description = newline == std::string::npos ? "" : input.substr(newline + 1);

  MemberSearch search(virus);
  search.read(description.c_str());
  const std::string& chain = search.chain();
  constexpr std::size_t kLongestChain =
      MemberSearch::kShownMembers * MemberSearch::kShownName + (MemberSearch::kShownMembers - 1) * 3;
  check(chain.size() <= kLongestChain && printable(chain));
  // (A name may also be spelt with JSON's escapes.)
  if (description.find(virus) == std::string::npos && description.find('\\') == std::string::npos)
    check(chain.empty());

  const std::string name = korax::scanner::memberName(description);
  check(name.size() <= MemberSearch::kShownName && printable(name));
  return 0;
}
