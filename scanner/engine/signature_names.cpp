// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/signature_names.h"

#include <clamav.h>

#include <algorithm>
#include <fstream>
#include <string_view>

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// How a signature file's line names its malware.
enum class NameAt { Field0, Field2, BeforeEquals, YaraRules };

// Ties a file extension to the place where its lines carry the name. addIgnoredIn builds one by
// hand over a local string, so the view in it must not outlive that string.
struct SignatureFileKind {
  std::string_view extension;
  NameAt nameAt;
  // Splits fields for Field0 and Field2 only; nameOfLine uses a literal '=' or its own blanks for
  // the other two.
  char separator;
};

// kindOf hands out pointers into this table. A file whose extension is not here adds nothing to
// the listed names itself.
constexpr SignatureFileKind kSignatureFiles[] = {
    {".ndb", NameAt::Field0, ':'}, {".ndu", NameAt::Field0, ':'},      {".cdb", NameAt::Field0, ':'},
    {".idb", NameAt::Field0, ':'}, {".ldb", NameAt::Field0, ';'},      {".ldu", NameAt::Field0, ';'},
    {".hdb", NameAt::Field2, ':'}, {".hdu", NameAt::Field2, ':'},      {".hsb", NameAt::Field2, ':'},
    {".hsu", NameAt::Field2, ':'}, {".mdb", NameAt::Field2, ':'},      {".mdu", NameAt::Field2, ':'},
    {".msb", NameAt::Field2, ':'}, {".msu", NameAt::Field2, ':'},      {".db", NameAt::BeforeEquals, '='},
    {".yar", NameAt::YaraRules, ' '}, {".yara", NameAt::YaraRules, ' '},
};

// Appended in addNamesOf and cut off again in signatureNames before the comparison with the ignore
// lists.
constexpr std::string_view kUnofficial = ".UNOFFICIAL";
// A line longer than this is none of a signature that is worth listing.
constexpr std::size_t kMaxLine = 1 << 20;

// Printable ASCII without the space, codes 33 to 126; addNamesOf drops a name holding any other
// byte.
bool isNameCharacter(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code > 32 && code < 127;
}

// Counts from 0: "aa:68:Name" with index 2 gives "Name". Too few separators before the field give
// none, but the last field needs none after it, so index 0 of a line without one is the whole
// line.
std::optional<std::string> field(std::string_view line, char separator, std::size_t index) {
  for (std::size_t skipped = 0; skipped < index; ++skipped) {
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    line.remove_prefix(at + 1);
  }
  return std::string(line.substr(0, line.find(separator)));
}

std::optional<std::string> nameOfLine(std::string_view line, const SignatureFileKind& kind) {
  switch (kind.nameAt) {
    case NameAt::Field0: return field(line, kind.separator, 0);
    case NameAt::Field2: return field(line, kind.separator, 2);
    case NameAt::BeforeEquals:
      // Without this check field() would return the whole line as a name.
      if (line.find('=') == std::string_view::npos) return std::nullopt;
      return field(line, '=', 0);
    case NameAt::YaraRules: {
      // "rule Name" or "private rule Name : tags {"
      const std::size_t at = line.find("rule ");
      // "rule " must start the line or follow a blank, so "myrule X" gives no name.
      if (at == std::string_view::npos || (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t')) return std::nullopt;
      std::string_view rest = line.substr(at + 5);
      // With nothing but blanks left the search gives npos; the minimum then empties the view, and
      // the caller drops the empty name.
      rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
      const std::size_t end = rest.find_first_of(" \t:{");
      return std::string(rest.substr(0, end));
    }
  }
  return std::nullopt;
}

void addNamesOf(const fs::path& file, const SignatureFileKind& kind, bool official, std::vector<std::string>& names) {
  std::ifstream lines(file, std::ios::binary);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > kMaxLine) continue;
    // Taken off before the test for an empty line, so that a bare CR LF counts as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::optional<std::string> name = nameOfLine(line, kind);
    if (!name || name->empty() || !std::all_of(name->begin(), name->end(), isNameCharacter)) continue;
    // The engine names a rule's find after the rule, marked as one.
    if (kind.nameAt == NameAt::YaraRules) name = "YARA." + *name;
    names.push_back(official ? *name : *name + std::string(kUnofficial));
  }
}

// The names an ignore list drops: a name a line of .ign2, the third field
// of .ign.
void addIgnoredIn(const fs::path& file, std::vector<std::string>& ignored) {
  const std::string extension = file.extension().string();
  if (extension != ".ign2" && extension != ".ign") return;
  // Read as official, so that the ignored names get no suffix.
  const SignatureFileKind kind{extension, extension == ".ign2" ? NameAt::Field0 : NameAt::Field2, ':'};
  addNamesOf(file, kind, true, ignored);
}

const SignatureFileKind* kindOf(const fs::path& file) {
  const std::string extension = file.extension().string();
  for (const SignatureFileKind& kind : kSignatureFiles)
    if (extension == kind.extension) return &kind;
  return nullptr;
}

struct Names {
  std::vector<std::string> listed;   // as the engine reports them
  std::vector<std::string> ignored;  // as the ignore lists give them
};

// Collects from one directory, and calls itself once for each container unpacked from it; ignored
// names are only gathered here, since a later file may still list or ignore the same name.
bool addNamesIn(const fs::path& directory, bool official, const fs::path& temporary, Names& names) {
  std::error_code error;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory, error))
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  // Directory order is unspecified; sorted, the files are read in the same order each time.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (const SignatureFileKind* kind = kindOf(file)) {
      addNamesOf(file, *kind, official, names.listed);
      continue;
    }
    addIgnoredIn(file, names.ignored);
    const std::string extension = file.extension().string();
    // Inside an unpacked container `official` is true, so a container found there is not unpacked
    // in turn and the recursion ends after one level.
    if (official || (extension != ".cvd" && extension != ".cld")) continue;
    const fs::path unpacked = temporary / ("signatures-" + file.filename().string());
    // Anything already under that name would otherwise be read along with the new contents.
    fs::remove_all(unpacked, error);
    fs::create_directory(unpacked, error);
    // Signed by the database's makers: their check stays on.
    const bool read = cl_cvdunpack(file.c_str(), unpacked.c_str(), false) == CL_SUCCESS &&
                      addNamesIn(unpacked, true, temporary, names);
    // Removed before the result is looked at, so a failed unpacking is cleared away too.
    fs::remove_all(unpacked, error);
    if (!read) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> signatureNames(const fs::path& database, const fs::path& temporary) {
  Names names;
  if (!addNamesIn(database, false, temporary, names)) return std::nullopt;
  std::vector<std::string>& listed = names.listed;
  // binary_search below needs this order.
  std::sort(names.ignored.begin(), names.ignored.end());
  std::erase_if(listed, [&](const std::string& name) {
    // Where the suffix is absent rfind gives npos and the whole name is compared: "A.B.UNOFFICIAL"
    // and "A.B" are both dropped by an ignored "A.B".
    const std::string_view plain = std::string_view(name).substr(0, name.rfind(kUnofficial));
    return std::binary_search(names.ignored.begin(), names.ignored.end(), plain);
  });
  std::sort(listed.begin(), listed.end());
  // unique only joins equal neighbours, hence the sort before it.
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  return listed;
}

}  // namespace korax::scanner
