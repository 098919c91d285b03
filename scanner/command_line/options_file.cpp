// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/command_line/options_file.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/dos/command_interpreter.h"
#include "platform/dos/cp437.h"

namespace korax::scanner {
namespace {

constexpr char kEndOfFile = '\x1a';

bool isControl(char c) {
  const auto code = static_cast<unsigned char>(c);
  return (code < 32 && c != '\t') || code == 127;
}

// The line without its comment: from a ";" that begins a word outside
// quotes.
std::string_view withoutComment(std::string_view line) {
  bool quoted = false;
  for (std::size_t index = 0; index < line.size(); ++index) {
    if (line[index] == '"') quoted = !quoted;
    const bool word_start = index == 0 || line[index - 1] == ' ' || line[index - 1] == '\t';
    if (line[index] == ';' && !quoted && word_start) return line.substr(0, index);
  }
  return line;
}

// The line as the host would pass it: UTF-8 stays, anything else is code
// page 437.
std::string asHostText(std::string_view line) {
  const std::string text(line);
  return cp437::fromUtf8(text) ? text : cp437::toUtf8(text);
}

// German text of this file, in code page 437 as the messages are.
std::string dos(const char* text) { return cp437::fromUtf8(text).value_or(text); }

SwitchError lineError(std::string_view file_name, int number, const std::string& message) {
  return SwitchError{"/LOAD " + std::string(file_name) + ", Zeile " + std::to_string(number) + ": " + message};
}

}  // namespace

std::variant<ScanRequest, SwitchError> parseWithOptionsFile(std::istream& file, std::string_view file_name,
                                                            const std::vector<std::string>& command_words) {
  std::string contents(kMaxOptionsFileBytes + 1, '\0');
  file.read(contents.data(), static_cast<std::streamsize>(contents.size()));
  contents.resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) return SwitchError{"/LOAD " + std::string(file_name) + ": nicht lesbar."};
  if (contents.size() > kMaxOptionsFileBytes)
    return SwitchError{"/LOAD " + std::string(file_name) + dos(": zu groß für eine Datei mit Schaltern.")};
  contents.resize(std::min(contents.size(), contents.find(kEndOfFile)));

  ScanRequest request;
  std::vector<std::string> line_words;
  int number = 0;
  for (std::size_t start = 0; start < contents.size();) {
    const std::size_t end = std::min(contents.size(), contents.find('\n', start));
    std::string_view line = std::string_view(contents).substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (std::any_of(line.begin(), line.end(), isControl)) return lineError(file_name, number, dos("Steuerzeichen."));
    line = withoutComment(line);
    if (hasUnbalancedQuote(line)) return lineError(file_name, number, dos("Anführungszeichen ohne Gegenstück."));
    const std::vector<std::string> words = splitCommandLine(asHostText(line));
    ScanRequest from_line;
    if (std::optional<SwitchError> error = takeWords(from_line, words))
      return lineError(file_name, number, error->message);
    // One file at a time: a file that loads another, or itself, would
    // leave the user guessing which switch came from where.
    if (from_line.optionsFile) return lineError(file_name, number, dos("/LOAD in einer Datei mit Schaltern."));
    takeWords(request, words);
  }
  if (std::optional<SwitchError> error = takeWords(request, command_words)) return *std::move(error);
  return checkedRequest(std::move(request));
}

}  // namespace korax::scanner
