// The German words for every outcome a module reports, in one table.
#include <string_view>

#include "scanner/report/outcome.h"
#include "scanner/report/system_error_text.h"

namespace korax::scanner {
namespace {

// A size as clamd.conf writes it: "25M", "512K", bytes.
std::string clamdSize(std::uint64_t size) {
  if (size % (1 << 20) == 0) return std::to_string(size >> 20) + "M";
  if (size % (1 << 10) == 0) return std::to_string(size >> 10) + "K";
  return std::to_string(size);
}

// In the words, "%" stands for the outcome's name (for a limit: the
// limit's own words), "%1" and "%2" for its numbers.
constexpr struct {
  Reason reason;
  std::string_view words;
} kWords[] = {
    {Reason::AnswerWrongNumber, "Antwort mit falscher Nummer"},
    {Reason::AnswerUnreadable, "unverständliche Antwort"},
    {Reason::AnswerBeforeEnd, "Antwort vor dem Ende der Datei"},
    {Reason::AnswerUnasked, "Antwort ohne Anfrage"},
    {Reason::AnswerSeveral, "mehr als eine Antwort"},
    {Reason::AnswerTooLong, "überlange Antwort"},
    {Reason::ServerError, "Server: %"},
    {Reason::ServerUnreadable, "unverständliche Antwort des Servers: %"},
    {Reason::ServerLimit, "Grenze des Servers: %"},
    {Reason::ServerArchiveUnknown, "Grenze des Servers: ein Archiv, und ob AlertExceedsMax an ist, ist nicht bekannt"},
    {Reason::ServerArchive, "Grenze des Servers: ein Archiv (MaxRecursion %1, MaxFiles %2), und AlertExceedsMax ist aus"},
    {Reason::NoServer, "kein Server erreichbar"},
};

// What a server's limit, by clamd's name for it, kept from the file; a
// limit it names that is not known here is shown by its name alone.
constexpr struct {
  std::string_view name;
  std::string_view what;
} kServerLimits[] = {
    {"MaxFileSize", "Datei zu groß"},       {"StreamMaxLength", "Datei zu groß"},
    {"MaxScanSize", "zu viel zu prüfen"},   {"MaxRecursion", "zu tief verschachtelt"},
    {"MaxFiles", "zu viele Dateien darin"}, {"MaxScanTime", "Prüfung dauerte zu lange"},
};

std::string serverLimitWords(const Outcome& outcome) {
  for (const auto& known : kServerLimits)
    if (outcome.name == known.name)
      return std::string(known.what) + ", " + outcome.name +
             (outcome.numbers.empty() ? "" : " " + clamdSize(outcome.numbers.front()));
  return outcome.name;
}

// The words with the outcome's name and numbers put in; what is put in is
// not read again, so a server's "%" stays as it is.
std::string filledIn(std::string_view words, const std::string& name, const std::vector<std::uint64_t>& numbers) {
  std::string text;
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at] != '%') {
      text += words[at];
      continue;
    }
    const std::size_t which = at + 1 < words.size() ? static_cast<std::size_t>(words[at + 1] - '1') : numbers.size();
    if (which < numbers.size()) {
      text += std::to_string(numbers[which]);
      ++at;
    } else {
      text += name;
    }
  }
  return text;
}

}  // namespace

std::string outcomeText(const Outcome& outcome) {
  if (outcome.reason == Reason::SystemError) return germanErrorText(outcome.error);
  const std::string name = outcome.reason == Reason::ServerLimit ? serverLimitWords(outcome) : outcome.name;
  for (const auto& entry : kWords)
    if (entry.reason == outcome.reason) return filledIn(entry.words, name, outcome.numbers);
  return name;
}

}  // namespace korax::scanner
