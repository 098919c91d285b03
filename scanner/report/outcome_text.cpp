// SPDX-License-Identifier: GPL-2.0-or-later
// The German words for every outcome a module reports, in one table.
#include <string_view>

#include "platform/dos/errors.h"
#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/report/system_error_text.h"

namespace korax::scanner {
namespace {

using Shown = std::string (*)(std::uint64_t);

std::string decimal(std::uint64_t value) { return std::to_string(value); }

// A size as clamd.conf writes it: "25M", "512K", bytes.
std::string clamdSize(std::uint64_t size) {
  if (size % (1 << 20) == 0) return std::to_string(size >> 20) + "M";
  if (size % (1 << 10) == 0) return std::to_string(size >> 10) + "K";
  return std::to_string(size);
}

// Whole megabytes, rounded up, as SCAN.INI sets the engine's sizes.
std::string wholeMegabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1 << 20;
  return groupedNumber((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

// In the words, "%" stands for the outcome's name (for a limit: the
// limit's own words), "%1" and "%2" for its numbers, each as `shown`, and
// "%e" for the host's error.
struct Words {
  Reason reason;
  std::string_view words;
  Shown shown = decimal;
};

constexpr Words kWords[] = {
    {Reason::SystemError, "%e"},
    {Reason::Found, "%"},
    {Reason::EngineLimit, "Grenze: %"},
    {Reason::EngineReadFailure, "Engine: %"},
    {Reason::EngineError, "%"},
    {Reason::EngineDamaged, "beschädigt (%)"},
    {Reason::EngineNotStarted, "libclamav startet nicht: %"},
    {Reason::EngineNoMemory, "libclamav: kein Speicher für die Engine"},
    {Reason::EngineTemporaryDirectory, "Temporäres Verzeichnis: %"},
    {Reason::EngineLimitsRefused, "Grenzen der Engine: %"},
    {Reason::DatabaseNotLoaded, "Datenbank kann nicht geladen werden: %"},
    {Reason::DatabaseEmpty, "Datenbank enthält keine Signaturen"},
    {Reason::DatabaseNotCompiled, "Datenbank kann nicht übersetzt werden: %"},
    {Reason::ReadFailure, "%"},
    {Reason::EngineEnded, "die Engine ist bei dieser Datei abgebrochen"},
    {Reason::RequestIncomplete, "Anfrage unvollständig"},
    {Reason::AnswerGarbled, "?"},
    {Reason::TooLargeForServers, "größer als %1, für die Server", megabytes},
    {Reason::Vanished, "Datei inzwischen verschwunden"},
    {Reason::Replaced, "an ihrer Stelle steht jetzt eine andere Datei"},
    {Reason::ChangedSinceScan, "seit der Prüfung verändert, nicht angerührt"},
    {Reason::NoHoldingDirectory, "kein eigenes Verzeichnis daneben: %e"},
    {Reason::NoTargetDirectory, "Zielverzeichnis: %e"},
    {Reason::NoFreeName, "kein freier Name im Zielverzeichnis"},
    {Reason::InTargetDirectory, "liegt schon im Zielverzeichnis, bleibt dort"},
    {Reason::PutBackAs, "zurückgelegt als %"},
    {Reason::LeftIn, "liegt nun in %"},
    {Reason::ClamdSocketNotRooted, "LocalSocket ist kein absoluter Pfad: %"},
    {Reason::ClamdTcpUnusable, "TCPSocket/TCPAddr unbrauchbar: %"},
    {Reason::ClamdNoAddress, "weder LocalSocket noch TCPSocket"},
    {Reason::NotAFile, "keine Datei"},
    {Reason::NoBlockDevice, "kein Blockgerät darunter (%)"},
    {Reason::DosError, "%"},
    {Reason::DriveNotReady, "Laufwerk % nicht bereit"},
    {Reason::NoDriveReady, "Kein Laufwerk bereit."},
    {Reason::NoNetworkDriveReady, "Kein Netzlaufwerk bereit."},
    {Reason::NotFileNorDirectory, "weder Datei noch Verzeichnis, nicht geprüft"},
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
    {Reason::Stopped, "abgebrochen"},
};

// A limit by the name libclamav and clamd give it: what was too much; for
// the engine with its value and the SCAN.INI key that moves it, for a
// server with clamd.conf's name and the size scan held the file to.  A
// limit not known here is shown by its name alone.
struct LimitWords {
  std::string_view name;
  std::string_view words;
  Shown shown = decimal;
};

constexpr LimitWords kEngineLimits[] = {
    {"MaxFileSize", "Datei größer als %1, maxfilesize", wholeMegabytes},
    {"MaxScanSize", "mehr als %1 entpackt, maxscansize", wholeMegabytes},
    {"MaxRecursion", "mehr als %1 Ebenen verschachtelt, maxrecursion", groupedNumber},
    {"MaxFiles", "mehr als %1 Dateien darin, maxfiles", groupedNumber},
    {"MaxScanTime", "länger als %1 s, maxscantime", groupedNumber},
};

constexpr LimitWords kServerLimits[] = {
    {"MaxFileSize", "Datei zu groß, MaxFileSize %1", clamdSize},
    {"StreamMaxLength", "Datei zu groß, StreamMaxLength %1", clamdSize},
    {"MaxScanSize", "zu viel zu prüfen, MaxScanSize %1", clamdSize},
    {"MaxRecursion", "zu tief verschachtelt, MaxRecursion %1", clamdSize},
    {"MaxFiles", "zu viele Dateien darin, MaxFiles %1", clamdSize},
    {"MaxScanTime", "Prüfung dauerte zu lange, MaxScanTime %1", clamdSize},
};

// The words with the name and numbers put in; a number the outcome does
// not have leaves out its place and the space before it.  What is put in
// is not read again, so a server's "%" stays as it is.
std::string filledIn(std::string_view words, const std::string& name, const Outcome& outcome, Shown shown) {
  const std::vector<std::uint64_t>& numbers = outcome.numbers;
  std::string text;
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at] != '%') {
      text += words[at];
      continue;
    }
    if (at + 1 < words.size() && words[at + 1] == 'e') {
      text += germanErrorText(outcome.error);
      ++at;
      continue;
    }
    if (at + 1 < words.size() && (words[at + 1] == '1' || words[at + 1] == '2')) {
      const std::size_t which = static_cast<std::size_t>(words[++at] - '1');
      if (which < numbers.size()) text += shown(numbers[which]);
      else if (text.ends_with(' ')) text.pop_back();
      continue;
    }
    text += name;
  }
  return text;
}

template <std::size_t count>
std::string limitWords(const LimitWords (&limits)[count], const Outcome& outcome) {
  for (const LimitWords& known : limits)
    if (outcome.name == known.name) return filledIn(known.words, outcome.name, outcome, known.shown);
  return outcome.name;
}

// A failing DOS operation by its error code.
std::string dosErrorWords(const Outcome& outcome) {
  const std::uint64_t code = outcome.numbers.empty() ? 0 : outcome.numbers.front();
  const struct {
    ErrorCode code;
    std::string_view words;
  } known[] = {
      {ErrorCode::FileNotFound, "nicht gefunden"},     {ErrorCode::PathNotFound, "Pfad nicht gefunden"},
      {ErrorCode::DiskNotReady, "Laufwerk nicht bereit"}, {ErrorCode::BadFileName, "ungültiger Name"},
      {ErrorCode::PermissionDenied, "Zugriff verweigert"},
  };
  for (const auto& entry : known)
    if (code == static_cast<std::uint64_t>(entry.code)) return std::string(entry.words);
  return "Fehler " + std::to_string(code);
}

}  // namespace

std::string outcomeText(const Outcome& outcome) {
  std::string name = outcome.name;
  if (outcome.reason == Reason::EngineLimit) name = limitWords(kEngineLimits, outcome);
  if (outcome.reason == Reason::ServerLimit) name = limitWords(kServerLimits, outcome);
  if (outcome.reason == Reason::DosError) name = dosErrorWords(outcome);
  for (const Words& entry : kWords)
    if (entry.reason == outcome.reason) return filledIn(entry.words, name, outcome, entry.shown);
  return name;
}

std::string outcomeText(const std::filesystem::path& file, const Outcome& outcome) {
  return file.empty() ? outcomeText(outcome) : file.string() + ": " + outcomeText(outcome);
}

}  // namespace korax::scanner
