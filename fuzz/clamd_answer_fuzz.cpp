// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for what a clamd server sends back for one request: the
// bytes as they come off the socket, up to and past the answer's NUL.
// Beyond the sanitizers: only the two answers clamd gives for a file it
// judged clean ("stream: OK", "fd[N]: OK", after the session's number or
// not) read as clean, so that an answer cut short, garbled or padded never
// does; an answer cut before its NUL is no answer yet; what a server says
// reaches the report and the screen without a control character; a
// refusal of the stream's size is never a verdict on the file.  A greeting
// is read for its database's date as well.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include "fuzz/check.h"
#include "scanner/engine/database.h"
#include "scanner/report/outcome.h"
#include "scanner/servers/clamd_answers.h"
#include "scanner/servers/clamd_connection.h"

namespace {

using korax::fuzz::check;
using korax::scanner::Reply;
using korax::scanner::Verdict;

bool saysClean(const std::string& answer) {
  static const std::regex kClean("([0-9]+: )?(stream|fd\\[[0-9]+\\]): OK");
  return std::regex_match(answer, kClean);
}

bool printable(const std::string& text) {
  for (const char ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string received(reinterpret_cast<const char*>(data), size);
  const std::optional<Reply> reply = korax::scanner::answerIn(received);
  // Whatever came before the NUL, or before too much came, is still being
  // waited for.
  const std::size_t decided = std::min(received.find('\0'), received.size());
  for (const std::size_t cut : {decided / 2, decided > 0 ? decided - 1 : 0}) {
    const std::optional<Reply> cut_short = korax::scanner::answerIn(received.substr(0, cut));
    check(!cut_short || cut_short->kind == Reply::Kind::Untrusted);
  }
  if (!reply) {
    check(decided == received.size());
    return 0;
  }
  if (reply->kind != Reply::Kind::Answer) {
    check(reply->kind == Reply::Kind::Untrusted && reply->text.empty());
    return 0;
  }
  const std::string& answer = reply->text;
  check(answer.find('\0') == std::string::npos && answer.size() + 1 == received.size());

  const Verdict verdict = korax::scanner::verdictOfAnswer(answer);
  check((verdict.kind == Verdict::Kind::Clean) == saysClean(answer));
  check(verdict.kind != Verdict::Kind::NotScanned);
  if (verdict.kind == Verdict::Kind::Infected) check(!verdict.why.name.empty());
  check(printable(verdict.why.name));
  check(printable(korax::scanner::outcomeText(verdict.why)));
  if (korax::scanner::refusesSize(answer)) {
    check(verdict.kind == Verdict::Kind::Incomplete);
    check(!korax::scanner::refusesFile(answer));
  }
  if (korax::scanner::refusesFile(answer)) check(verdict.kind == Verdict::Kind::Failed);
  // A greeting, as the report's head shows it, with the age of the
  // server's database from it.
  const std::string shown = korax::scanner::printable(answer);
  check(printable(shown) && shown.size() == answer.size());
  if (const std::optional<std::time_t> built = korax::scanner::clamdDatabaseTime(shown))
    for (const std::string& line : korax::scanner::oldDatabaseLines(*built, std::time(nullptr), "/run/clamd.ctl"))
      check(printable(line));
  return 0;
}
