// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/quarantine_requests.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <variant>

#include "scanner/quarantine/quarantine.h"
#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/run/scan_run.h"

namespace korax::scanner {
namespace {

// A name from a record as the screen may show it: a control character,
// which could steer the terminal, as "?".
std::string shown(std::string text) {
  // The cast matters where char is signed: 0x81, a letter in code page 437, would be -127 there,
  // count as less than 0x20 and be replaced.
  for (char& byte : text)
    if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) byte = '?';
  return text;
}

// One line of the list. Signature and path pass through shown(), since both come from a record on
// disk.
std::string entryLine(const QuarantineEntry& entry) {
  char number[16];
  // Right-aligned to five places so that the columns line up: entry 7 becomes four blanks, the 7
  // and two blanks.
  std::snprintf(number, sizeof number, "%5llu  ", static_cast<unsigned long long>(entry.number));
  // An entry without a usable record is still listed by its number, which is what a request to
  // restore or delete names. Past this line the record may be dereferenced.
  if (!entry.record) return number + dosText("(Datensatz nicht lesbar oder nicht von diesem Benutzer allein)");
  char when[32] = "";
  const std::time_t time = entry.record->time;
  std::tm local{};
  // If the time cannot be converted, when stays empty and the line goes out without a date.
  if (::localtime_r(&time, &local) != nullptr) std::strftime(when, sizeof when, "%d.%m.%Y %H:%M", &local);
  return number + std::string(when) + "  " + shown(entry.record->signature) + "  " + shown(entry.record->dosPath);
}

// The words for what kept entry `number` from being put back or removed.
std::string failureLine(std::uint64_t number, const QuarantineResult& result) {
  // The common start of the messages; a missing entry gets a sentence of its own instead.
  const std::string entry = dosText("Eintrag ") + std::to_string(number) + ": ";
  // No default, so that a compiler checking switches over enums can point out a kind added later.
  // Callers come here only when the result is not Done.
  switch (result.kind) {
    case QuarantineResult::Kind::Done:
      break;
    case QuarantineResult::Kind::NoSuchEntry:
      return dosText("Kein Eintrag ") + std::to_string(number) + dosText(" in der Quarantäne.");
    case QuarantineResult::Kind::RecordUnusable:
      return entry + dosText("sein Datensatz ist nicht lesbar oder nicht von diesem Benutzer allein, nichts getan");
    case QuarantineResult::Kind::FileMissing:
      return entry + dosText("die Datei fehlt in der Quarantäne");
    case QuarantineResult::Kind::DigestDiffers:
      return entry + dosText("die Datei in der Quarantäne ist verändert (SHA-256), nicht zurückgelegt");
    case QuarantineResult::Kind::DirectoryGone:
      return entry + dosText("das Verzeichnis, aus dem sie kam, gibt es nicht mehr, nicht zurückgelegt");
    case QuarantineResult::Kind::NameTaken:
      return entry + dosText("an ihrem Platz steht wieder eine Datei, nicht zurückgelegt");
    case QuarantineResult::Kind::SystemError:
      // The one kind whose text depends on result.error.
      return entry + dosText(outcomeText(systemError(result.error)));
  }
  return entry;
}

int listEntries(RunState& state, const Quarantine& quarantine) {
  const std::vector<QuarantineEntry> entries = quarantine.entries();
  // An empty quarantine is a normal answer, with the same exit status as a list that was shown.
  if (entries.empty()) {
    state.notice(dosText("Die Quarantäne ist leer."));
    return kExitNothingFound;
  }
  state.notice(dosText("Die Quarantäne (Nummer, Datum, Fund, ursprünglicher Pfad):"));
  for (const QuarantineEntry& entry : entries) state.notice(entryLine(entry));
  return kExitNothingFound;
}

// Success gives the exit status of a scan that found nothing; any other kind is put into words by
// failureLine and ends in kExitError.
int restoreEntry(RunState& state, const Quarantine& quarantine, std::uint64_t number) {
  const QuarantineResult result = quarantine.restore(number);
  if (result.kind != QuarantineResult::Kind::Done) {
    state.notice(failureLine(number, result));
    return kExitError;
  }
  // The path comes from the result, so the message names the place the entry was put back to.
  state.notice(dosText("Eintrag ") + std::to_string(number) + dosText(" zurückgelegt: ") + shown(result.dosPath));
  return kExitNothingFound;
}

int removeEntry(RunState& state, const Quarantine& quarantine, std::uint64_t number) {
  const QuarantineResult result = quarantine.remove(number);
  if (result.kind != QuarantineResult::Kind::Done) {
    state.notice(failureLine(number, result));
    return kExitError;
  }
  state.notice(dosText("Eintrag ") + std::to_string(number) + dosText(" aus der Quarantäne gelöscht."));
  return kExitNothingFound;
}

}  // namespace

// Tests the three switches only; entryNumber says nothing by itself about whether a request was
// made.
bool asksOfQuarantine(const ScanRequest& request) {
  return request.quarantineList || request.restoreEntry || request.deleteEntry;
}

int carryOutQuarantineRequest(RunState& state) {
  const ScanRequest& request = state.request;
  // Opened with false, where InfectedFileActions passes true to have a place for its finds; a
  // quarantine that does not exist shows up below as ENOENT.
  std::variant<Quarantine, int> opened = Quarantine::open(Quarantine::userDirectory(), false);
  if (const int* error = std::get_if<int>(&opened)) {
    // One that was never made holds nothing.
    if (*error == ENOENT) {
      // Only a plain list may call a missing quarantine empty and succeed. A request to restore or
      // delete names an entry that cannot be there, so it fails with the same words as an unknown
      // number.
      if (request.quarantineList && !request.restoreEntry && !request.deleteEntry) {
        state.notice(dosText("Die Quarantäne ist leer."));
        return kExitNothingFound;
      }
      state.notice(failureLine(request.entryNumber, {QuarantineResult::Kind::NoSuchEntry, 0, {}}));
      return kExitError;
    }
    // Any other error means the quarantine may hold something that cannot be reached, so even a
    // list fails here.
    state.notice(dosText("Quarantäne: ") + dosText(outcomeText(systemError(*error))));
    return kExitError;
  }
  const Quarantine& quarantine = std::get<Quarantine>(opened);
  // Restoring goes before deleting and deleting before listing, so if several are set just one is
  // carried out.
  if (request.restoreEntry) return restoreEntry(state, quarantine, request.entryNumber);
  if (request.deleteEntry) return removeEntry(state, quarantine, request.entryNumber);
  return listEntries(state, quarantine);
}

}  // namespace korax::scanner
