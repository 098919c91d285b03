// SPDX-License-Identifier: GPL-2.0-or-later
// The codes of a code file (/AF, /CF, /RF Dn), by host path: read whole,
// checked line by line (the file may come from anywhere), and written
// whole, a new file put in place of the old one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "scanner/integrity/code_record.h"

namespace korax::scanner {

using CodeBook = std::map<std::string, CodeRecord>;

// Why a code file cannot be used.
struct CodeFileProblem {
  enum class Kind {
    Unreadable,    // error: the host's errno
    NotCodeFile,   // its first line is not the heading of a code file
    GarbledLine,   // line: no code line, or a name given twice
  } kind = Kind::Unreadable;
  int error = 0;
  std::size_t line = 0;
};

std::variant<CodeBook, CodeFileProblem> readCodeBook(std::istream& lines);
// A file that is not there is a problem too (Unreadable, ENOENT): the
// caller knows whether it may be new.
std::variant<CodeBook, CodeFileProblem> readCodeFile(const std::filesystem::path& file);
// The whole text of a code file.
std::string codeBookText(const CodeBook& book);
// Written whole in place of the old file; the German reason on failure.
std::optional<std::string> writeCodeFile(const std::filesystem::path& file, const CodeBook& book);

// What a run walks of one target: a file, or a directory with or without
// its subdirectories.
struct CodeScope {
  std::string root;  // the target's host path
  bool directory = true;
  bool subdirectories = false;
};
bool inScope(const std::string& host_path, const CodeScope& scope);

// The names of `book` within one of `scopes` that the run did not meet
// (`met`) and that are no regular file now: the files that are gone.  A
// file the run left out (excluded, passed over) is still there.
std::vector<std::string> goneFiles(const CodeBook& book, const std::vector<CodeScope>& scopes,
                                   const std::set<std::string>& met);

}  // namespace korax::scanner
