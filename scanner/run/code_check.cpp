// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/code_check.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/cp437.h"
#include "platform/dos/errors.h"
#include "scanner/integrity/code_attribute.h"
#include "scanner/report/system_error_text.h"
#include "scanner/run/run_state.h"
#include "scanner/walk/dos_name.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// Opens the code files before the walk, compares or updates codes as each file is read, and after
// the walk looks for gone files and writes the updated book. Files are matched by their host path
// as a string, so code file entries, jobs and targets must spell a path alike. File reads may come
// from several threads, so the books and sets they share are used under one mutex, which is let go
// before anything is reported.
std::string problemText(const CodeFileProblem& problem) {
  switch (problem.kind) {
    case CodeFileProblem::Kind::Unreadable:
      return germanErrorText(problem.error);
    case CodeFileProblem::Kind::NotCodeFile:
      return "keine Prüfcode-Datei von scan";
    case CodeFileProblem::Kind::GarbledLine:
      return "Zeile " + std::to_string(problem.line) + " unlesbar";
  }
  return {};
}

// A gone file's directory is most likely there still, and has a DOS path
// where the file's own name has none (a control character in it).
std::string dosPathOfHost(const DosFileSystem& dos, const std::string& host) {
  // The directory and the name are translated apart, so a name without a DOS path still gets a
  // readable line.
  const fs::path file(host);
  if (std::optional<std::string> directory = dos.dosPathOf(file.parent_path()))
    return (directory->ends_with('\\') ? *directory : *directory + "\\") + dosNameOf(file.filename().string());
  return dosNameOf(host);
}

}  // namespace

bool wantsCodes(const ScanRequest& request) {
  return request.addCodesFile || request.checkCodesFile || request.removeCodesFile || request.attachCodes ||
         request.checkAttachedCodes || request.removeAttachedCodes;
}

CodeCheck::CodeFile CodeCheck::openCodeFile(const std::string& given, const DosFileSystem& dos, bool may_be_new) {
  // The given name is in code page 437 already, so only the words around it are converted.
  const auto refuse = [&given](const std::string& reason) {
    return SetupFailure{dosText("Prüfcodes ") + given + ": " + dosText(reason)};
  };
  CodeFile file{given, {}, {}};
  try {
    // A leading slash marks a host path, which must become UTF-8 first; anything else is resolved
    // as a DOS name that need not exist yet.
    file.host = given.starts_with('/') ? fs::path(cp437::toUtf8(given)) : dos.resolveForCreate(given);
  } catch (const DosError& failure) {
    throw refuse(outcomeText(outcomeOf(failure)));
  }
  std::error_code error;
  // Links and dots are resolved so that the path can equal a job's host path. The weak form allows
  // for a file not there yet, and on an error the path stays as it was.
  if (fs::path real = fs::weakly_canonical(file.host, error); !error) file.host = std::move(real);
  auto read = readCodeFile(file.host);
  if (auto* book = std::get_if<CodeBook>(&read)) {
    file.book = std::move(*book);
    return file;
  }
  const CodeFileProblem& problem = std::get<CodeFileProblem>(read);
  // Only a missing file passes as new, with an empty book; one that is there but unreadable or
  // garbled is refused, or the later write would replace it.
  if (may_be_new && problem.kind == CodeFileProblem::Kind::Unreadable && problem.error == ENOENT) return file;
  throw refuse(problemText(problem));
}

std::unique_ptr<CodeCheck> CodeCheck::forRun(const ScanRequest& request, const DosFileSystem& dos) {
  if (!wantsCodes(request)) return nullptr;
  // The constructor is private, so make_unique could not call it.
  std::unique_ptr<CodeCheck> codes(new CodeCheck(request));
  // Checking and updating hold separate books even for the same file, so codes stored during the
  // run do not change what later files are compared with.
  if (request.checkCodesFile) codes->checked_ = openCodeFile(*request.checkCodesFile, dos, false);
  if (request.addCodesFile) codes->updated_ = openCodeFile(*request.addCodesFile, dos, true);
  if (request.removeCodesFile) codes->updated_ = openCodeFile(*request.removeCodesFile, dos, false);
  if (codes->checked_) codes->codeFiles_.insert(codes->checked_->host.string());
  if (codes->updated_) codes->codeFiles_.insert(codes->updated_->host.string());
  return codes;
}

// The member pointer picks the counter, so changed, new and missing files share this one way to a
// report line.
void CodeCheck::finding(RunState& state, const std::string& dos_path, const std::string& words,
                        std::uint64_t RunSummary::*count) {
  state.count(count);
  state.add(ReportEntry::Kind::Modified, state.nextSequence(), dos_path + dosText(": " + words), true);
}

void CodeCheck::fileRead(RunState& state, const Job& job, int descriptor, const FileIdentity& identity,
                         const ContentDigest& digest, bool infected) {
  const std::string name = job.host.string();
  // A code file is written at the end of the run, so a code taken of it now would be out of date
  // at once.
  if (codeFiles_.contains(name)) return;
  if (checked_) {
    std::optional<bool> same;  // none: not in the code file
    {
      const std::lock_guard lock(mutex_);
      if (const auto known = checked_->book.find(name); known != checked_->book.end()) {
        // Noted before the digests are compared, so that a changed file is not also reported as
        // gone.
        met_.insert(name);
        same = known->second.digest == digest;
      }
    }
    if (!same) finding(state, job.dosPath, "neu", &RunSummary::newFiles);
    else if (!*same) finding(state, job.dosPath, "verändert", &RunSummary::changedFiles);
  }
  if (updated_) {
    const std::lock_guard lock(mutex_);
    // Removal alters only the book and not the file, so it is done for an infected file too;
    // storing is not, and an older entry stays.
    if (request_.removeCodesFile)
      updated_->book.erase(name);
    else if (!infected)
      updated_->book[name] = {digest, identity.size, identity.modified, identity.changed};
  }
  if (request_.attachCodes || request_.checkAttachedCodes || request_.removeAttachedCodes)
    attachedCodes(state, job, descriptor, digest, infected);
}

void CodeCheck::attachedCodes(RunState& state, const Job& job, int descriptor, const ContentDigest& digest,
                              bool infected) {
  const auto failed = [&](const std::string& what, int error) {
    state.count(&RunSummary::errors);
    state.error(state.nextSequence(), job.dosPath + dosText(": Prüfcode " + what + " (" + germanErrorText(error) + ")"));
  };
  struct stat status {};
  // If fstat fails, device 0 stands in, and all such files share one notice about missing
  // attributes.
  const dev_t device = ::fstat(descriptor, &status) == 0 ? status.st_dev : 0;
  // The check comes before any attaching: with both asked for, a changed file is reported against
  // its old code and then gets the new one.
  if (request_.checkAttachedCodes) {
    const AttributeResult code = attachedCode(descriptor);
    switch (code.kind) {
      case AttributeResult::Kind::Done:
        if (code.digest != digest)
          finding(state, job.dosPath, "verändert (angehängter Prüfcode)", &RunSummary::changedFiles);
        break;
      case AttributeResult::Kind::None:
        finding(state, job.dosPath, "ohne Prüfcode", &RunSummary::newFiles);
        break;
      case AttributeResult::Kind::Foreign:
        finding(state, job.dosPath, "verändert (angehängter Prüfcode unlesbar)", &RunSummary::changedFiles);
        break;
      case AttributeResult::Kind::Unsupported:
        noAttributes(state, job, device);
        // Returns at once, since attaching or removing would meet the same lack of attributes.
        return;
      case AttributeResult::Kind::Failed:
        failed("nicht lesbar", code.error);
        break;
    }
  }
  // Everything above only reads the file; what follows writes to its attributes.
  if (infected) return;
  if (request_.removeAttachedCodes) {
    const AttributeResult removed = removeCode(descriptor);
    if (removed.kind == AttributeResult::Kind::Unsupported) noAttributes(state, job, device);
    if (removed.kind == AttributeResult::Kind::Failed) failed("nicht entfernt", removed.error);
  } else if (request_.attachCodes) {
    const AttributeResult attached = attachCode(descriptor, digest);
    if (attached.kind == AttributeResult::Kind::Unsupported) noAttributes(state, job, device);
    if (attached.kind == AttributeResult::Kind::Failed) failed("nicht angehängt", attached.error);
  }
}

void CodeCheck::noAttributes(RunState& state, const Job& job, dev_t device) {
  {
    const std::lock_guard lock(mutex_);
    // The insert under the lock lets one thread alone report a file system, so it counts as one
    // error however many files it holds.
    if (!withoutAttributes_.insert(device).second) return;
  }
  state.count(&RunSummary::errors);
  state.notice(job.dosPath + dosText(": das Dateisystem hat keine erweiterten Attribute, an seinen Dateien gibt "
                                     "es keine Prüfcodes"));
}

// Uses the books and the met files without the lock, so no fileRead may still be running.
void CodeCheck::finish(RunState& state, const DosFileSystem& dos, const std::vector<Target>& targets,
                       bool walked_all) {
  std::vector<CodeScope> scopes;
  for (const Target& target : targets) {
    std::error_code error;
    // A target that cannot be examined counts as no directory here, as the error is not looked at.
    scopes.push_back({target.host.string(), fs::is_directory(target.host, error),
                      target.wholeDrive || request_.subdirectories});
  }
  // A walk cut short has not met what it did not get to.
  if (checked_ && walked_all)
    for (const std::string& gone : goneFiles(checked_->book, scopes, met_))
      finding(state, dosPathOfHost(dos, gone), "fehlt", &RunSummary::missingFiles);
  if (!updated_) return;
  // Entries of gone files are dropped only after a full walk. The met files are not passed, as
  // they are gathered only by a check.
  if (request_.addCodesFile && walked_all)
    for (const std::string& gone : goneFiles(updated_->book, scopes, {})) updated_->book.erase(gone);
  // Written after a cut-short walk too, with the codes gathered so far; a failed write is counted
  // and noticed but does not throw.
  if (const std::optional<std::string> failure = writeCodeFile(updated_->host, updated_->book)) {
    state.count(&RunSummary::errors);
    state.notice(dosText("Fehler: Prüfcodes ") + updated_->given + ": " + dosText(*failure));
  }
}

}  // namespace korax::scanner
