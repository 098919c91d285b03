// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/integrity/code_book.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "scanner/report/report.h"

namespace korax::scanner {

// Turns the text of a code file into a map from host path to record and back, and finds recorded
// files that are gone. Reading stops at the first problem and gives no partial book. The map keeps
// names sorted, so the same book always gives the same text.
std::variant<CodeBook, CodeFileProblem> readCodeBook(std::istream& lines) {
  std::string line;
  if (!std::getline(lines, line) || line != kCodeFileHeading)
    return CodeFileProblem{CodeFileProblem::Kind::NotCodeFile};
  CodeBook book;
  for (std::size_t number = 2; std::getline(lines, line); ++number) {
    std::optional<std::pair<std::string, CodeRecord>> code = parseCodeLine(line);
    // emplace refuses a name already in the book, which makes a second line for it garbled.
    if (!code || !book.emplace(std::move(*code)).second)
      return CodeFileProblem{CodeFileProblem::Kind::GarbledLine, 0, number};
  }
  // getline ends the loop at a read error too; without this test half a book would pass for a
  // whole one.
  if (lines.bad()) return CodeFileProblem{CodeFileProblem::Kind::Unreadable, EIO};
  return book;
}

std::variant<CodeBook, CodeFileProblem> readCodeFile(const std::filesystem::path& file) {
  std::ifstream lines(file, std::ios::binary);
  if (!lines) return CodeFileProblem{CodeFileProblem::Kind::Unreadable, errno};
  return readCodeBook(lines);
}

std::string codeBookText(const CodeBook& book) {
  std::string text = std::string(kCodeFileHeading) + "\n";
  for (const auto& [name, record] : book) text += codeLine(name, record) + "\n";
  return text;
}

std::optional<std::string> writeCodeFile(const std::filesystem::path& file, const CodeBook& book) {
  return writeReportFile(file, codeBookText(book), false);
}

bool inScope(const std::string& host_path, const CodeScope& scope) {
  if (!scope.directory) return host_path == scope.root;
  // With the slash, /home/a does not take in /home/ab/x.
  const std::string prefix = scope.root.ends_with('/') ? scope.root : scope.root + "/";
  if (!host_path.starts_with(prefix) || host_path.size() == prefix.size()) return false;
  return scope.subdirectories || host_path.find('/', prefix.size()) == std::string::npos;
}

std::vector<std::string> goneFiles(const CodeBook& book, const std::vector<CodeScope>& scopes,
                                   const std::set<std::string>& met) {
  std::vector<std::string> gone;
  for (const auto& [name, record] : book) {
    if (met.contains(name)) continue;
    if (std::none_of(scopes.begin(), scopes.end(), [&name](const CodeScope& scope) { return inScope(name, scope); }))
      continue;
    struct stat status {};
    // A failed lstat counts as gone only if the path does not exist. With EACCES, say, the file
    // may still be there and is not listed.
    if (::lstat(name.c_str(), &status) == 0 ? !S_ISREG(status.st_mode) : errno == ENOENT || errno == ENOTDIR)
      gone.push_back(name);
  }
  return gone;
}

}  // namespace korax::scanner
