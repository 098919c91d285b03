// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/file_check.h"

#include <optional>
#include <string>

#include "scanner/engine/content_type.h"
#include "scanner/engine/file_in_memory.h"
#include "scanner/engine/member_chain.h"
#include "scanner/report/outcome.h"
#include "scanner/report/report.h"
#include "scanner/report/system_error_text.h"
#include "scanner/walk/dos_name.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {
namespace {

std::string cleanLine(const std::string& where, bool from_cache) {
  return where + (from_cache ? dosText(": ok (früher geprüft)") : std::string(": ok"));
}

// What the JSON report says of a file, its verdict and reason filled in.
FileFacts factsOf(FileFacts facts, FileVerdict verdict, std::string reason = {}) {
  facts.verdict = verdict;
  facts.reason = std::move(reason);
  return facts;
}

FileFacts factsOf(const WalkEntry& entry) { return {entry.host, entry.dosPath}; }

// The action /DEL or /MOVE asks for a find, as the JSON report names it.
const char* actionAsked(const ScanRequest& request) {
  if (request.remove) return "delete";
  if (request.moveDirectory) return "move";
  if (request.quarantine) return "quarantine";
  return "none";
}

// Judged in full and clean, but broken for its format (with /RPTCOR).
void reportDamaged(RunState& state, std::size_t sequence, const std::string& where, const Outcome& why,
                   const FileFacts& facts) {
  state.count(&RunSummary::damaged);
  state.add(ReportEntry::Kind::Damaged, sequence, where + ": " + dosNameOf(outcomeText(why)), true,
            factsOf(facts, FileVerdict::Damaged, outcomeText(why)));
}

// Why a file is passed over.
enum class PassedOver { NoProgram, Document };

void reportPassedOver(RunState& state, std::size_t sequence, const FileFacts& facts,
                      PassedOver why = PassedOver::NoProgram) {
  state.count(&RunSummary::passedOver);
  const char* const reason = why == PassedOver::Document ? ": übergangen (Dokument)" : ": übergangen (kein Programm)";
  state.add(ReportEntry::Kind::File, sequence, facts.dosPath + dosText(reason), false,
            factsOf(facts, FileVerdict::PassedOver, why == PassedOver::Document ? "Dokument" : "kein Programm"));
}

void reportCleanFromTheWalk(RunState& state, const WalkEntry& entry, std::size_t sequence, bool from_cache) {
  RunSummary so_far;
  state.changeSummary([&](RunSummary& summary) {
    ++summary.files;
    summary.bytes += static_cast<std::uint64_t>(entry.state->size);
    if (from_cache) ++summary.fromCache;
    so_far = summary;
  });
  state.screen.progress(so_far.files, so_far.bytes, so_far.infected, entry.dosPath);
  FileFacts facts = factsOf(entry);
  facts.fromCache = from_cache;
  state.add(ReportEntry::Kind::File, sequence, cleanLine(entry.dosPath, from_cache), false, std::move(facts));
}

}  // namespace

bool answeredByTheWalk(RunState& state, Judge& judge, const WalkEntry& entry, std::size_t sequence) {
  if (!entry.state) {
    judge.fileToJudgeAhead();
    return false;
  }
  const std::string name = entry.host.filename().string();
  // Nothing to find in no bytes (clamscan calls such a file clean too): no
  // engine is loaded for it.  Without /ALL it is judged for its name alone.
  if (entry.state->size == 0) {
    // Its code is still to be taken from the file itself, with no engine.
    if (state.codes) return false;
    if (state.request.allFiles || isProgramDocumentOrArchive({}, name))
      reportCleanFromTheWalk(state, entry, sequence, false);
    else
      reportPassedOver(state, sequence, factsOf(entry));
    return true;
  }
  const VerdictCache* cache = judge.cache();
  const std::optional<VerdictCache::Known> known = cache != nullptr ? cache->lookUp(*entry.state) : std::nullopt;
  // Without /ALL a file is judged for its contents or for its name.
  const bool to_judge = !known || state.request.allFiles || known->programContents || hasProgramExtension(name);
  if (to_judge && !(known && known->clean)) judge.fileToJudgeAhead();
  // Only /FAST takes a file's state for its contents, and not for codes,
  // which are of the bytes on disk.
  if (!known || !state.request.fast || state.codes) return false;
  if (!to_judge) {
    reportPassedOver(state, sequence, factsOf(entry));
    return true;
  }
  if (!known->clean) return false;
  reportCleanFromTheWalk(state, entry, sequence, true);
  return true;
}

FileFacts factsOf(const Job& job) {
  // The run's copy of standard input is no path of the user's.
  if (job.standardInput) return {{}, job.dosPath};
  FileFacts facts(job.host, job.dosPath);
  facts.processId = job.processId;
  return facts;
}

std::string whereOf(const Job& job) {
  if (job.processId == 0) return job.dosPath;
  return dosText("Im Speicher: ") + job.dosPath + " (Prozess " + std::to_string(job.processId) + ")";
}

void checkFile(RunState& state, const Judge& judge, InfectedFileActions& actions, const Job& job,
               std::size_t connection) {
  if (state.stopRequested) {
    state.leftUndone();
    return;
  }
  const RunSummary so_far = state.summary();
  state.screen.progress(so_far.files, so_far.bytes, so_far.infected, job.dosPath);
  // The run's copy of standard input is gone after the run: nothing to
  // keep of its state.
  VerdictCache* const cache = job.standardInput ? nullptr : judge.cache();
  FileInMemory::KnownClean cache_knows_clean;
  if (state.request.fast && cache != nullptr && !state.codes) {
    cache_knows_clean = [cache](const FileIdentity& identity) { return cache->knowsClean(identity); };
  }
  FileInMemory file(job.host, job.processId != 0, cache_knows_clean, judge.reading(),
                    state.request.keepAccessTimes ? FileInMemory::AccessTime::Kept : FileInMemory::AccessTime::Moved);
  if (file.notRegular()) return;
  if (!file.usable()) {
    // A running program this user may not read is simply not checked.
    if (job.processId != 0) return;
    state.count(&RunSummary::unreadable);
    state.add(ReportEntry::Kind::Error, job.sequence,
              job.dosPath + dosText(": nicht lesbar (") + dosText(germanErrorText(file.error())) + ")", true,
              factsOf(factsOf(job), FileVerdict::Unreadable, germanErrorText(file.error())));
    return;
  }
  // With /NODOC a document is not judged, whatever else picks files; its
  // state is not recorded either, so that /FAST says the same of it.
  if (job.processId == 0 && state.request.noDocuments && isDocument(file.head())) {
    reportPassedOver(state, job.sequence, factsOf(job), PassedOver::Document);
    return;
  }
  // Standard input is judged whatever it holds: it was handed over to be.
  if (job.processId == 0 && !job.standardInput && !state.request.allFiles &&
      !isProgramDocumentOrArchive(file.head(), job.host.filename().string())) {
    if (file.putBackAccessTime() && cache != nullptr) cache->recordPassedOver(file.descriptor(), file.identity());
    reportPassedOver(state, job.sequence, factsOf(job));
    return;
  }
  // Known clean by /FAST from the file's state, else by the digest of what
  // it holds now; that digest is also what the judgement is checked against.
  std::optional<ContentDigest> digest;
  bool known_clean = file.knownClean();
  if (!known_clean && (cache != nullptr || state.codes)) {
    digest = file.contentsDigest();
    known_clean = digest && cache != nullptr && cache->knowsCleanContents(*digest);
  }
  const FileJudgement judgement =
      known_clean ? FileJudgement{}
                  : judge.judgeFile(connection, file, job.host.string(), !state.request.noUnpacking, digest);
  const Verdict& verdict = judgement.verdict;
  // Every read of it is done: what is kept of its state is the state after.
  file.putBackAccessTime();
  const std::string where = whereOf(job);
  if (verdict.kind == Verdict::Kind::NotScanned) {
    state.notScanned(job.sequence, where, verdict.why, factsOf(job));
    return;
  }
  // What was read is not the file as it is: a find in it is still a find,
  // but neither a clean result nor a file to act on.
  const bool changed = file.changedSinceOpened();
  if (changed && verdict.kind != Verdict::Kind::Infected) {
    state.count(&RunSummary::changed);
    state.add(ReportEntry::Kind::Notice, job.sequence,
              where + dosText(": während der Prüfung verändert, nicht geprüft"), true,
              factsOf(factsOf(job), FileVerdict::Changed, "während der Prüfung verändert"));
    return;
  }
  if (state.codes && job.processId == 0 && digest && !changed)
    state.codes->fileRead(state, job, file.descriptor(), file.identity(), *digest,
                          verdict.kind == Verdict::Kind::Infected);
  if (verdict.kind == Verdict::Kind::Incomplete) {
    state.stoppedShort(job.sequence, where, outcomeText(verdict.why), factsOf(job));
    return;
  }
  state.changeSummary([&](RunSummary& summary) {
    if (verdict.kind == Verdict::Kind::Failed) {
      ++summary.errors;
    } else if (job.processId != 0) {
      ++summary.programsInMemory;
    } else {
      ++summary.files;
      summary.bytes += file.size();
      // Of the files checked, as the summary's line says: running programs
      // are counted apart.
      if (known_clean) ++summary.fromCache;
    }
    if (verdict.kind == Verdict::Kind::Infected) ++summary.infected;
    if (changed) ++summary.changed;
  });
  switch (verdict.kind) {
    case Verdict::Kind::Clean: {
      if (verdict.why.reason == Reason::EngineDamaged) {
        reportDamaged(state, job.sequence, where, verdict.why, factsOf(job));
        break;
      }
      // Only the very bytes judged are known clean from now on.
      if (cache != nullptr && !known_clean && judgement.judged)
        cache->recordClean(file.descriptor(), file.identity(), isProgramDocumentOrArchive(file.head(), ""),
                           *judgement.judged);
      FileFacts facts = factsOf(job);
      facts.fromCache = known_clean;
      state.add(ReportEntry::Kind::File, job.sequence, cleanLine(where, known_clean), false, std::move(facts));
      break;
    }
    case Verdict::Kind::Infected: {
      FileFacts facts = factsOf(factsOf(job), FileVerdict::Infected);
      facts.signature = verdict.why.name;
      facts.members = verdict.members;
      facts.action = changed ? "none" : actionAsked(state.request);
      facts.actionResult = changed ? dosText("während der Prüfung verändert, nicht verändert")
                                   : actions.actOn(job, file, verdict);
      std::string line =
          where + afterPath(verdict.members) + ": " + dosNameOf(outcomeText(verdict.why)) + " - " + facts.actionResult;
      state.add(ReportEntry::Kind::Find, job.sequence, std::move(line), true, std::move(facts));
      break;
    }
    case Verdict::Kind::Failed:
      state.add(ReportEntry::Kind::Error, job.sequence,
                where + dosText(": nicht geprüft (") + dosNameOf(outcomeText(verdict.why)) + ")", true,
                factsOf(factsOf(job), FileVerdict::Failed, outcomeText(verdict.why)));
      break;
    case Verdict::Kind::Incomplete:
    case Verdict::Kind::NotScanned:
      break;
  }
}

}  // namespace korax::scanner
