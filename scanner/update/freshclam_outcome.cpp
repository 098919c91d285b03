// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/update/freshclam_outcome.h"

#include <cctype>
#include <string>

namespace korax::scanner {
namespace {

using Kind = UpdateOutcome::Kind;

// The words of freshclam (and of curl and the system beneath it) that name
// a cause.  The first line that names one wins: a name that cannot be
// resolved is followed by "Connection failed", a 404 by "HTTP GET failed".
struct CauseWords {
  std::string_view words;
  Kind kind;
};

// Searched from the top for each line, anywhere in it and with case counting: where one line holds
// the words of two entries, the upper one decides.
constexpr CauseWords kCauseWords[] = {
    {"Couldn't resolve host", Kind::NameNotResolved},
    {"Could not resolve host", Kind::NameNotResolved},
    {"Couldn't resolve proxy", Kind::NameNotResolved},
    {"Couldn't connect to server", Kind::NoNetwork},
    {"Timeout was reached", Kind::NoNetwork},
    {"Network is unreachable", Kind::NoNetwork},
    {"error code 403", Kind::Refused},
    {"Forbidden", Kind::Refused},
    {"error code 429", Kind::RateLimited},
    {"on cool-down", Kind::RateLimited},
    {"file not found:", Kind::NotFound},
    // curl's words for a write that failed: the download fills the disk.
    {"Failed writing received data", Kind::DiskFull},
    {"No space left on device", Kind::DiskFull},
    {"Disk quota exceeded", Kind::DiskFull},
    {"Database test FAILED", Kind::CheckFailed},
    {"Failed to load new database", Kind::CheckFailed},
    {"Verification:", Kind::CheckFailed},
    {"Can't create temporary directory", Kind::NotWritable},
    {"must be writable", Kind::NotWritable},
};

constexpr std::string_view kUnexpectedResponse = "Unexpected response (";
constexpr std::string_view kErrorPrefix = "ERROR: ";

}  // namespace

// Fed every line in the order it came. The first line with a known cause fixes failure_ for the
// run, and later lines can no longer change it; anyUpdated_ and lastError_ go on being kept, which
// is why they are set before the early return.
void FreshclamReading::take(std::string_view line) {
  if (line.find(" updated (version") != std::string_view::npos) anyUpdated_ = true;
  // Each further error replaces the one before, so outcome() reports the last one, without its
  // prefix.
  if (line.starts_with(kErrorPrefix)) lastError_ = std::string(line.substr(kErrorPrefix.size()));
  if (failureSeen_) return;
  for (const CauseWords& cause : kCauseWords) {
    if (line.find(cause.words) == std::string_view::npos) continue;
    failureSeen_ = true;
    failure_ = cause.kind;
    return;
  }
  // Tried only when no entry of the table matched, so a status with a kind of its own keeps it if
  // the line also names it in those words.
  if (const std::size_t at = line.find(kUnexpectedResponse); at != std::string_view::npos) {
    std::string code;
    // Takes up to three digits right after the bracket: "Unexpected response (503)" leaves "503"
    // in detail_. The cast matters because std::isdigit is undefined for negative char values.
    for (std::size_t i = at + kUnexpectedResponse.size(); i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) &&
                                                           code.size() < 3;
         ++i)
      code += line[i];
    failureSeen_ = true;
    failure_ = Kind::HttpError;
    detail_ = code;
  }
}

// A cause seen along the way counts only if the run failed in the end: after "Timeout was reached"
// and status 0 the result is Updated or Current. Refused and RateLimited stand even with status 0.
UpdateOutcome FreshclamReading::outcome(int status) const {
  // A rate limit is a failure whatever freshclam's status says.
  if (failureSeen_ && (status != 0 || failure_ == Kind::RateLimited || failure_ == Kind::Refused))
    return {failure_, detail_, status};
  // No line named a known cause, so the last error text, perhaps empty, has to explain the status.
  if (status != 0) return {Kind::Failed, lastError_, status};
  return {anyUpdated_ ? Kind::Updated : Kind::Current, {}, status};
}

std::string updateOutcomeText(const UpdateOutcome& outcome) {
  switch (outcome.kind) {
    case Kind::Updated: return "Datenbank aktualisiert";
    case Kind::Current: return "Datenbank schon aktuell, nichts Neues";
    case Kind::NoFreshclam: return "freshclam fehlt (Paket clamav-freshclam installieren)";
    case Kind::NameNotResolved: return "kein Netz: der Name des Servers lässt sich nicht auflösen";
    case Kind::NoNetwork: return "kein Netz: der Server ist nicht zu erreichen";
    case Kind::Refused: return "der Server verweigert das Laden (HTTP 403)";
    case Kind::RateLimited:
      return "der Server lässt so oft nicht laden (HTTP 429); in einigen Stunden noch einmal versuchen";
    case Kind::NotFound: return "der Server hat die Datei nicht (HTTP 404)";
    case Kind::HttpError: return "der Server antwortet mit HTTP " + outcome.detail;
    case Kind::DiskFull: return "die Platte ist voll";
    case Kind::CheckFailed: return "die geladene Datenbank besteht ihre Prüfung nicht; die bisherige bleibt";
    case Kind::NotWritable: return "das Verzeichnis der Datenbank ist nicht beschreibbar";
    // Leaves the switch for the general text below, which is built from status and detail, such as
    // "freshclam endet mit Status 2 (...)".
    case Kind::Failed: break;
  }
  std::string text = "freshclam endet mit Status " + std::to_string(outcome.status);
  if (!outcome.detail.empty()) text += " (" + outcome.detail + ")";
  return text;
}

}  // namespace korax::scanner
