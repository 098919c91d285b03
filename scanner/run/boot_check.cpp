// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/boot_check.h"

#include <set>
#include <string>

#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/walk/boot.h"
#include "scanner/walk/dos_name.h"

namespace korax::scanner {

// Takes the drive letter of each target, looks up the boot sectors under the first target of each
// letter, and reads and judges them one by one. Every outcome ends in a count, a report line or a
// notice on the shared run state, and a failure skips only its own sector or drive, so the rest
// are still checked.
void checkBootSectors(RunState& state, const Judge& judge, const std::vector<Target>& targets) {
  std::set<char> drives;
  for (const Target& target : targets) {
    const char letter = target.dosPath.front();
    // With targets C:\A and C:\B the second insert fails, so C: is looked up once, through the
    // host path of C:\A.
    if (!drives.insert(letter).second) continue;
    const std::string drive{letter, ':'};
    const auto sectors = bootSectorsUnder(target.host);
    if (const auto* why = std::get_if<Outcome>(&sectors)) {
      // Counts once for the whole drive, as no list of sectors was had; below, each unreadable
      // sector counts by itself.
      state.count(&RunSummary::unreadable);
      state.notice(dosText("Bootsektor von ") + drive + dosText(" kann nicht gelesen werden: ") + dosText(outcomeText(*why)));
      continue;
    }
    for (const BootSector& sector : std::get<std::vector<BootSector>>(sectors)) {
      const std::string what = dosText(sector.what) + " von " + drive + " (" + dosNameOf(sector.device.string()) + ")";
      const SectorRead read = readBootSector(sector.device);
      if (read.error.reason != Reason::None) {
        state.count(&RunSummary::unreadable);
        state.notice(what + dosText(" kann nicht gelesen werden: ") + dosText(outcomeText(read.error)));
        continue;
      }
      const Verdict verdict = judge.judge(0, read.bytes.data(), read.bytes.size(), -1, sector.device.string(), false);
      if (verdict.kind == Verdict::Kind::NotScanned) {
        state.notScanned(state.nextSequence(), what, verdict.why);
        continue;
      }
      if (verdict.kind == Verdict::Kind::Incomplete) {
        state.stoppedShort(state.nextSequence(), what, outcomeText(verdict.why));
        continue;
      }
      // An infected sector counts here as checked and again below as infected; a failed one counts
      // only as an error.
      if (verdict.kind != Verdict::Kind::Failed) state.count(&RunSummary::bootSectors);
      if (verdict.kind == Verdict::Kind::Infected) {
        state.count(&RunSummary::infected);
        // The variable what is already DOS text, so only the words added to it are converted.
        state.add(ReportEntry::Kind::Find, state.nextSequence(),
                  what + ": " + dosNameOf(outcomeText(verdict.why)) + dosText(" - nicht verändert"), true);
      } else if (verdict.kind == Verdict::Kind::Failed) {
        state.count(&RunSummary::errors);
        state.error(state.nextSequence(), what + dosText(": nicht geprüft (") + dosNameOf(outcomeText(verdict.why)) + ")");
      } else {
        state.notice(what + ": sauber");
      }
    }
  }
}

}  // namespace korax::scanner
