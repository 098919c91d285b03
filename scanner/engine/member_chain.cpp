// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/member_chain.h"

#include <json.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/dos/cp437.h"

namespace korax::scanner {
namespace {

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The length of the UTF-8 sequence `lead` begins, 1 for a byte that
// begins none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

json_object* field(json_object* object, const char* key, json_type type) {
  json_object* value = nullptr;
  if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, type)) return nullptr;
  return value;
}

bool holds(json_object* file, const std::string& virus) {
  json_object* viruses = field(file, "Viruses", json_type_array);
  if (viruses == nullptr) return false;
  for (std::size_t index = 0; index < json_object_array_length(viruses); ++index) {
    json_object* name = json_object_array_get_idx(viruses, index);
    if (json_object_is_type(name, json_type_string) && json_object_get_string(name) == virus) return true;
  }
  return false;
}

bool isHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Parts with no name of their own (the text of a mail, a stream of an
// office document) are named by libclamav after its temporary files,
// "clamav-" and 32 hexadecimal digits, or the digits and "_" and a number:
// those are no names the user would find in the file.
bool isEngineName(std::string_view name) {
  if (name.starts_with("clamav-") && name.ends_with(".tmp") && name.size() == 7 + 32 + 4)
    return isHex(name.substr(7, 32));
  const std::size_t underscore = name.find('_');
  return underscore == 32 && isHex(name.substr(0, 32)) && name.size() > 33 &&
         name.substr(33).find_first_not_of("0123456789") == std::string_view::npos;
}

// The names from below `file` down to the deepest file whose finds hold
// `virus`, added to `names`; false where no file does.  Files without a
// name (the data inside a compressed file, say) add none.
bool pathTo(json_object* file, const std::string& virus, std::vector<std::string>& names) {
  if (json_object* contained = field(file, "ContainedObjects", json_type_array)) {
    for (std::size_t index = 0; index < json_object_array_length(contained); ++index) {
      json_object* member = json_object_array_get_idx(contained, index);
      json_object* name = field(member, "FileName", json_type_string);
      const std::string_view raw =
          name != nullptr ? std::string_view(json_object_get_string(name), static_cast<std::size_t>(json_object_get_string_len(name)))
                          : std::string_view();
      const bool named = !raw.empty() && !isEngineName(raw);
      if (named) names.push_back(memberName(raw));
      if (pathTo(member, virus, names)) return true;
      if (named) names.pop_back();
    }
  }
  return holds(file, virus);
}

}  // namespace

std::string memberName(std::string_view raw) {
  std::string shown;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < raw.size() && characters <= MemberSearch::kShownName; ++characters) {
    const auto lead = static_cast<unsigned char>(raw[at]);
    if (lead < 0x80) {
      shown += isControl(lead) ? '?' : static_cast<char>(lead);
      ++at;
      continue;
    }
    // Each character on its own, so that one that code page 437 lacks
    // costs only its own place; a byte that begins no character is one.
    std::size_t length = sequenceLength(lead);
    if (length > raw.size() - at) length = 1;
    for (std::size_t next = 1; next < length; ++next)
      if ((static_cast<unsigned char>(raw[at + next]) & 0xC0) != 0x80) length = 1;
    const auto converted = length > 1 ? cp437::fromUtf8(raw.substr(at, length)) : std::nullopt;
    shown += converted ? *converted : "?";
    at += length;
  }
  if (characters > MemberSearch::kShownName) {
    shown.resize(MemberSearch::kShownName - 3);
    shown += "...";
  }
  return shown;
}

std::string afterPath(const std::string& members) { return members.empty() ? members : " > " + members; }

std::string wholeFileNote(const std::string& members, bool acted) {
  return acted && !members.empty() ? " (ganze Datei)" : "";
}

void MemberSearch::read(const char* description) {
  const std::size_t length = std::strlen(description);
  json_tokener* tokener = length < INT_MAX ? json_tokener_new_ex(kDepth) : nullptr;
  if (tokener == nullptr) return;
  json_object* root = json_tokener_parse_ex(tokener, description, static_cast<int>(length + 1));
  const bool whole = json_tokener_get_error(tokener) == json_tokener_success;
  json_tokener_free(tokener);
  std::vector<std::string> names;
  if (whole && root != nullptr && pathTo(root, virus_, names)) {
    if (names.size() > kShownMembers) {
      names.erase(names.begin() + 2, names.end() - static_cast<std::ptrdiff_t>(kShownMembers - 3));
      names.insert(names.begin() + 2, "...");
    }
    chain_.clear();
    for (const std::string& name : names) chain_ += (chain_.empty() ? "" : " > ") + name;
  }
  json_object_put(root);
}

}  // namespace korax::scanner
