// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/report/json_report.h"

#include <json-c/json.h>

#include <cstdint>
#include <memory>

#include "platform/dos/cp437.h"

namespace korax::scanner {
namespace {

using Json = std::unique_ptr<json_object, decltype(&json_object_put)>;

// The caller owns the object: json_object_put drops the reference at the end of the scope, and
// with it whatever was added to the object.
Json newObject() { return Json(json_object_new_object(), json_object_put); }

// Every string goes in through here: json-c writes the bytes it is given.
void addText(json_object* object, const char* key, std::string_view text) {
  // The length goes along with the bytes, so a NUL inside the text does not end it. json-c copies
  // the string, so `valid` may go.
  const std::string valid = validUtf8(text);
  json_object_object_add(object, key, json_object_new_string_len(valid.data(), static_cast<int>(valid.size())));
}

void addDosText(json_object* object, const char* key, std::string_view dos_text) {
  addText(object, key, cp437::toUtf8(dos_text));
}

void addNumber(json_object* object, const char* key, std::uint64_t value) {
  // The object takes over the reference to the value, so nothing here puts it.
  json_object_object_add(object, key, json_object_new_uint64(value));
}

// The list comes back with a reference nobody holds yet: the caller has to add it to an object, or
// it leaks. No texts give an empty list, not null.
json_object* dosTextList(const std::vector<std::string>& texts) {
  json_object* list = json_object_new_array();
  for (const std::string& text : texts) {
    const std::string utf8 = cp437::toUtf8(text);
    json_object_array_add(list, json_object_new_string_len(utf8.data(), static_cast<int>(utf8.size())));
  }
  return list;
}

std::string lineOf(const Json& object) {
  // PLAIN sets no line breaks between members, and json-c escapes those inside strings, so an
  // object stays on one line. NOSLASHESCAPE leaves the "/" of paths alone. The text belongs to the
  // object, hence the copy.
  return std::string(json_object_to_json_string_ext(object.get(), JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE)) +
         "\n";
}

// "2027-01-02T16:49:08+0100": local time, as the report's title has it.
std::string isoTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  // With a year of four digits this takes 24 characters and the NUL, within the 32. strftime
  // returns the length without the NUL.
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local));
}

const char* verdictName(FileVerdict verdict) {
  // There is no default, so a compiler can warn of a verdict without a name. Programs match these
  // spellings, so changing one breaks its readers.
  switch (verdict) {
    case FileVerdict::Clean: return "clean";
    case FileVerdict::Infected: return "infected";
    case FileVerdict::Incomplete: return "incomplete";
    case FileVerdict::NotScanned: return "not-scanned";
    case FileVerdict::Changed: return "changed";
    case FileVerdict::Excluded: return "excluded";
    case FileVerdict::PassedOver: return "passed-over";
    case FileVerdict::Damaged: return "damaged";
    case FileVerdict::Unreadable: return "unreadable";
    case FileVerdict::Failed: return "failed";
  }
  // Reached only by a value that is none of the enumerators.
  return "failed";
}

// The members of a chain as member_chain.h joins them.
std::vector<std::string> membersOf(const std::string& chain) {
  constexpr std::string_view kBetween = " > ";
  std::vector<std::string> members;
  // Without this, an empty chain would give one member with an empty name.
  if (chain.empty()) return members;
  std::size_t begin = 0;
  // "A.ZIP > A.EXE" has the separator at 5: "A.ZIP" goes in and `begin` becomes 8. No other is
  // found, so the push after the loop adds "A.EXE". A chain without a separator is one member.
  for (std::size_t at = chain.find(kBetween); at != std::string::npos; at = chain.find(kBetween, begin)) {
    members.push_back(chain.substr(begin, at - begin));
    begin = at + kBetween.size();
  }
  members.push_back(chain.substr(begin));
  return members;
}

// The length of the well-formed UTF-8 character at the start of `bytes`,
// 0 where there is none: no overlong forms, no surrogates, nothing past
// U+10FFFF.
std::size_t characterLength(std::string_view bytes) {
  // char may be signed, and 0xE4 would then compare as negative.
  const auto byte = [&bytes](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  // `bytes` must not be empty, which the loop in validUtf8 sees to.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // C0 and C1 could only begin overlong forms, and 80 to BF only continue a character, so they
  // fall to the last else. E0 and ED stand before the range E1 to EF because their second byte is
  // narrower: ED A0 80 would be the surrogate U+D800. F4 8F BF BF is U+10FFFF, the last character
  // there is.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead == 0xE0) length = 3, low = 0xA0;
  else if (lead == 0xED) length = 3, high = 0x9F;
  else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
  else if (lead == 0xF0) length = 4, low = 0x90;
  else if (lead == 0xF4) length = 4, high = 0x8F;
  else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
  else return 0;
  // The size is tested first, so a character cut off at the end gives 0 and no byte past the end
  // is read.
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t at = 2; at < length; ++at)
    if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
  return length;
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
  std::string valid;
  valid.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = characterLength(bytes);
    // Only one byte is dropped, so what follows gets its own chance: in "a", E4, "b" the E4 fails
    // because "b" is no second byte, and "b" is kept. A cut-off E2 82 becomes two U+FFFD.
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      valid += bytes.substr(0, length);
      bytes.remove_prefix(length);
    }
  }
  return valid;
}

std::string percentEncoded(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    // A space is 0x20 and so is encoded as well, and "%" is, so that decoding is unambiguous: "a
    // b%" becomes "a%20b%25".
    if (byte > 0x20 && byte < 0x7F && byte != '%') {
      encoded += character;
    } else {
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 0x0F];
    }
  }
  return encoded;
}

std::string jsonHeadLine(const RunHead& head, std::time_t now) {
  const Json line = newObject();
  json_object* object = line.get();
  addText(object, "type", "run");
  addText(object, "time", isoTime(now));
  addDosText(object, "commandLine", head.commandLine);
  json_object_object_add(object, "switches", dosTextList(head.switches));
  json_object_object_add(object, "targets", dosTextList(head.targets));
  // The "engine" object is left out when there is no name, whereas "switches", "targets" and
  // "notes" are present even when empty.
  if (!head.engine.empty()) {
    json_object* engine = json_object_new_object();
    addText(engine, "name", head.engine);
    addText(engine, "version", head.engineVersion);
    json_object_object_add(object, "engine", engine);
  }
  if (!head.database.empty()) {
    json_object* database = json_object_new_object();
    addText(database, "path", head.database.string());
    // With no build time known, "built" and "ageDays" are both missing and the path stands alone.
    if (head.databaseBuilt) {
      addText(database, "built", isoTime(*head.databaseBuilt));
      // A database from the future is none day old, not of a negative age.
      const std::time_t age = now > *head.databaseBuilt ? now - *head.databaseBuilt : 0;
      // Whole days, rounded down: 172799 seconds are 1 day.
      addNumber(database, "ageDays", static_cast<std::uint64_t>(age / 86400));
    }
    json_object_object_add(object, "database", database);
  }
  json_object_object_add(object, "notes", dosTextList(head.notes));
  return lineOf(line);
}

std::string jsonFileLine(const FileFacts& facts) {
  const Json line = newObject();
  json_object* object = line.get();
  addText(object, "type", "file");
  const std::string& host = facts.host.native();
  if (host.empty()) {
    // A null pointer is JSON's null, so "path" is there on every file line.
    json_object_object_add(object, "path", nullptr);
  } else {
    addText(object, "path", host);
    // The two differ only if a byte was replaced, so "pathBytes" tells a reader that "path" is not
    // the exact name. A path that really holds U+FFFD does not get it.
    if (validUtf8(host) != host) addText(object, "pathBytes", percentEncoded(host));
  }
  addDosText(object, "dosPath", facts.dosPath);
  if (facts.processId != 0) addNumber(object, "processId", static_cast<std::uint64_t>(facts.processId));
  addText(object, "verdict", verdictName(facts.verdict));
  if (!facts.reason.empty()) addText(object, "reason", facts.reason);
  // "fromCache" appears only for clean files, and the four members below only for infected ones,
  // so a reader has to look at "verdict" first.
  if (facts.verdict == FileVerdict::Clean) json_object_object_add(object, "fromCache", json_object_new_boolean(facts.fromCache));
  if (facts.verdict == FileVerdict::Infected) {
    // The signature goes in as UTF-8, while the members and the action's result are turned from
    // code page 437.
    addText(object, "signature", facts.signature);
    json_object_object_add(object, "members", dosTextList(membersOf(facts.members)));
    addText(object, "action", facts.action);
    addDosText(object, "actionResult", facts.actionResult);
  }
  return lineOf(line);
}

std::string jsonSummaryLine(const RunSummary& summary, int exit_status) {
  const Json line = newObject();
  json_object* object = line.get();
  addText(object, "type", "summary");
  // Unlike the text report, zeros are written too, so each key is there in every summary. json-c
  // keeps the order in which they are added.
  const std::pair<const char*, std::uint64_t> counts[] = {
      {"files", summary.files},
      {"bytes", summary.bytes},
      {"fromCache", summary.fromCache},
      {"passedOver", summary.passedOver},
      {"directories", summary.directories},
      {"programsInMemory", summary.programsInMemory},
      {"bootSectors", summary.bootSectors},
      {"infected", summary.infected},
      {"deleted", summary.deleted},
      {"moved", summary.moved},
      {"actionsFailed", summary.actionsFailed},
      {"unreadable", summary.unreadable},
      {"notScanned", summary.notScanned},
      {"incomplete", summary.incomplete},
      {"changed", summary.changed},
      {"errors", summary.errors},
      {"changedFiles", summary.changedFiles},
      {"newFiles", summary.newFiles},
      {"missingFiles", summary.missingFiles},
      {"damaged", summary.damaged},
  };
  for (const auto& [key, value] : counts) addNumber(object, key, value);
  json_object_object_add(object, "seconds", json_object_new_double(summary.seconds));
  json_object_object_add(object, "interrupted", json_object_new_boolean(summary.interrupted));
  json_object_object_add(object, "exitStatus", json_object_new_int(exit_status));
  return lineOf(line);
}

std::optional<std::string> JsonReport::finish(const RunSummary& summary, int exit_status) {
  // The summary has to be written before commit, which puts the file in place; its result is
  // passed on as it is.
  file_.write(jsonSummaryLine(summary, exit_status));
  return file_.commit();
}

}  // namespace korax::scanner
