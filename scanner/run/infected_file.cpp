// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/infected_file.h"

#include "scanner/actions/actions.h"
#include "scanner/engine/member_chain.h"
#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/run/scan_run.h"
#include "scanner/walk/dos_name.h"
#include "scanner/walk/targets.h"

namespace korax::scanner {
namespace {

// Why an action failed, and where the file is when it is not under its own
// name.
std::string failureText(const ActionOutcome& outcome) {
  // left tells where the file lies when the action failed halfway; with no reason in it, the cause
  // alone is the whole text.
  if (outcome.left.reason == Reason::None) return outcomeText(outcome.why);
  return outcomeText(outcome.why) + ", " + outcomeText(outcome.left);
}

}  // namespace

// move_directory is moved in, so moveDirectory() is where the run reads it from afterwards.
InfectedFileActions::InfectedFileActions(RunState& state, const DosFileSystem& dos,
                                         std::optional<MoveDirectory> move_directory)
    : state_(state), dos_(dos), moveDirectory_(std::move(move_directory)) {
  // Opened once for the whole run. A failed open leaves its error number in the variant, so
  // quarantine_ is set either way and each find then reports why it was not put aside.
  if (state_.request.quarantine) quarantine_.emplace(Quarantine::open(Quarantine::userDirectory(), true));
}

bool InfectedFileActions::firstFindUnderLock() {
  // exchange sets the flag and gives its old value in one step: when two threads find something at
  // once, just one sees false and goes on.
  if (locked_.exchange(true)) return false;
  state_.notice(dosText("Beim ersten Fund angehalten (/LOCK): nichts weiter geprüft oder verändert."));
  requestStop();
  return true;
}

std::string InfectedFileActions::actOn(const Job& job, const FileInMemory& file, const Verdict& verdict) {
  // Finds judged in other threads meanwhile are said, not acted on.
  if (state_.request.lock && !firstFindUnderLock()) return dosText("nicht verändert (/LOCK)");
  // These two refusals come before any action is looked at, so no switch can move or delete a
  // running program's file or the run's copy of standard input.
  if (job.processId != 0) return dosText("laufendes Programm, nicht verändert");
  if (job.standardInput) return dosText("Standardeingabe, nicht verändert");
  // True as well when the quarantine could not be opened, since quarantine_ then holds the error
  // number.
  const bool acting = moveDirectory_ || state_.request.remove || quarantine_;
  // Looked up before actionText runs, which may move or delete the very file the link leads to.
  const std::optional<std::string> elsewhere = acting ? linkTarget(job.dosPath, job.host, dos_) : std::nullopt;
  return actionText(job, file, verdict) + wholeFileNote(verdict.members, acting) +
         (elsewhere ? dosText(" (Ziel der Verknüpfung: ") + *elsewhere + ")" : "");
}

std::string InfectedFileActions::quarantineText(const Job& job, const FileInMemory& file, const Verdict& verdict) {
  // Needs quarantine_ to be set, as actionText checks before calling; the pointer is null when the
  // variant holds the error number.
  const auto* quarantine = std::get_if<Quarantine>(&*quarantine_);
  if (quarantine == nullptr) {
    state_.count(&RunSummary::actionsFailed);
    return dosText("nicht in Quarantäne: ") +
           dosText(outcomeText(systemError(std::get<int>(*quarantine_), Reason::NoTargetDirectory)));
  }
  // put gets the identity and the open descriptor of the file that was judged, not just its path,
  // which could name another file by now.
  const auto outcome =
      quarantine->put(job.host, job.dosPath, verdict.why.name, file.identity(), file.descriptor(), leftovers_);
  if (const auto* number = std::get_if<std::uint64_t>(&outcome)) {
    state_.count(&RunSummary::moved);
    return dosText("in Quarantäne (Nr. ") + std::to_string(*number) + ")";
  }
  state_.count(&RunSummary::actionsFailed);
  return dosText("nicht in Quarantäne: ") + dosText(failureText(std::get<ActionOutcome>(outcome)));
}

// At most one action is tried: quarantine goes before moving, moving before deleting. A failed one
// is counted and reported, and the next is not tried in its place.
std::string InfectedFileActions::actionText(const Job& job, const FileInMemory& file, const Verdict& verdict) {
  const ScanRequest& request = state_.request;
  // Put before each result below, because cleaning is not done here whichever other action is
  // asked for.
  const std::string cleaning = request.clean ? dosText("nicht säuberbar, ") : std::string();
  if (quarantine_) return cleaning + quarantineText(job, file, verdict);
  if (moveDirectory_) {
    const ActionOutcome outcome =
        moveInfected(job.host, file.identity(), file.descriptor(), moveDirectory_->host, leftovers_);
    if (outcome.kind == ActionOutcome::Kind::Moved) {
      state_.count(&RunSummary::moved);
      // A root already ends in a backslash: "C:\" gives "C:\X.COM", while "C:\VIR" needs one added
      // to give "C:\VIR\X.COM".
      const std::string separator = moveDirectory_->dos.ends_with('\\') ? "" : "\\";
      // The name is read from where the file ended up, not from the job's path.
      return cleaning + "bewegt nach " + moveDirectory_->dos + separator +
             dosNameOf(outcome.destination.filename().string());
    }
    state_.count(&RunSummary::actionsFailed);
    return cleaning + "nicht bewegt: " + dosText(failureText(outcome));
  }
  if (request.remove) {
    const ActionOutcome outcome = deleteInfected(job.host, file.identity(), leftovers_);
    if (outcome.kind == ActionOutcome::Kind::Deleted) {
      state_.count(&RunSummary::deleted);
      return cleaning + dosText("gelöscht");
    }
    state_.count(&RunSummary::actionsFailed);
    return cleaning + dosText("nicht gelöscht: ") + dosText(failureText(outcome));
  }
  if (request.clean) return dosText("nicht säuberbar (diese Engine repariert nicht), nicht verändert");
  return dosText("nicht verändert");
}

}  // namespace korax::scanner
