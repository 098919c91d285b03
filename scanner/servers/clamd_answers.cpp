// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/servers/clamd_answers.h"

namespace korax::scanner {
namespace {

// The length of what an answer is about and its ": " ("stream: " for a
// stream, "fd[7]: " for a file handed over), 0 for none.
std::size_t subjectLength(const std::string& text) {
  if (text.starts_with("stream: ")) return 8;
  if (!text.starts_with("fd[")) return 0;
  const std::size_t digits = text.find_first_not_of("0123456789", 3);
  if (digits == std::string::npos || digits == 3 || text.compare(digits, 3, "]: ") != 0) return 0;
  return digits + 3;
}

}  // namespace

std::size_t requestNumberLength(const std::string& answer) {
  const std::size_t digits = answer.find_first_not_of("0123456789");
  if (digits == std::string::npos || digits == 0 || answer.compare(digits, 2, ": ") != 0) return 0;
  return digits + 2;
}

// An error about the request rather than a file ("No file descriptor
// received."): the server would not take the open file.
bool refusesFile(const std::string& answer) {
  const std::string text = answer.substr(requestNumberLength(answer));
  return text.ends_with(" ERROR") && subjectLength(text) == 0 && !refusesSize(text);
}

bool refusesSize(const std::string& answer) {
  const std::string text = answer.substr(requestNumberLength(answer));
  return text.starts_with("INSTREAM size limit exceeded") && text.ends_with(" ERROR");
}

// A server's text in the report and on the screen: its control characters
// would be commands to a terminal or break the report's lines.
std::string printable(std::string text) {
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return text;
}

Verdict verdictOfAnswer(const std::string& answer) {
  std::string text = printable(answer.substr(requestNumberLength(answer)));
  if (refusesSize(text)) return {Verdict::Kind::Incomplete, Outcome{Reason::ServerLimit, "StreamMaxLength"}};
  if (text.ends_with(" ERROR")) {
    text.resize(text.size() - 6);
    return {Verdict::Kind::Failed, Outcome{Reason::ServerError, text.substr(subjectLength(text))}};
  }
  if (const std::size_t subject = subjectLength(text); subject > 0) {
    const std::string result = text.substr(subject);
    if (result == "OK") return {};
    if (result.ends_with(" FOUND") && result.size() > 6) {
      const std::string name = result.substr(0, result.size() - 6);
      if (name.starts_with(kLimitFindPrefix))
        return {Verdict::Kind::Incomplete, Outcome{Reason::ServerLimit, name.substr(kLimitFindPrefix.size())}};
      return {Verdict::Kind::Infected, {Reason::Found, name}};
    }
  }
  return {Verdict::Kind::Failed, Outcome{Reason::ServerUnreadable, text}};
}

}  // namespace korax::scanner
