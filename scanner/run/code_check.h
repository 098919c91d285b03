// SPDX-License-Identifier: GPL-2.0-or-later
// The validation codes of a run, beside the virus check: the digest of
// every file checked stored in a code file (/AF Dn) or attached to the
// file (/AV), checked against them later (/CF Dn, /CV), or taken away
// (/RF Dn, /RV).  A file counts only as it was read in full and did not
// change while it was read: its digest is then of the bytes on disk.
// What a check finds goes into a line of its own and into the summary:
// changed, new (no code), and, after the walk, gone.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_filesystem.h"
#include "scanner/command_line/switches.h"
#include "scanner/integrity/code_book.h"
#include "scanner/report/report.h"
#include "scanner/run/job_queue.h"
#include "scanner/walk/targets.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

class RunState;

// Whether the request asks for codes: then every file is read and hashed,
// whatever /FAST would spare.
bool wantsCodes(const ScanRequest& request);

class CodeCheck {
 public:
  // The code files of the request, read (one for /AF that is not there
  // yet is new); none without codes.  A code file that cannot be used
  // ends the run before it starts (SetupFailure).
  static std::unique_ptr<CodeCheck> forRun(const ScanRequest& request, const DosFileSystem& dos);

  // A file read in full, unchanged while it was read, with the digest of
  // its bytes.  An infected file is checked, but gets no code and keeps
  // the one it has: an action on it must find it as it was scanned.
  void fileRead(RunState& state, const Job& job, int descriptor, const FileIdentity& identity,
                const ContentDigest& digest, bool infected);
  // After the walk: the gone files of a walk that went everywhere it was
  // to go, and the code file written.
  void finish(RunState& state, const DosFileSystem& dos, const std::vector<Target>& targets, bool walked_all);

 private:
  struct CodeFile {
    std::string given;  // as the command line has it (code page 437)
    std::filesystem::path host;
    CodeBook book;
  };
  static CodeFile openCodeFile(const std::string& given, const DosFileSystem& dos, bool may_be_new);

  void attachedCodes(RunState& state, const Job& job, int descriptor, const ContentDigest& digest, bool infected);
  // Once for each file system that keeps no user attributes.
  void noAttributes(RunState& state, const Job& job, dev_t device);
  void finding(RunState& state, const std::string& dos_path, const std::string& words,
               std::uint64_t RunSummary::*count);

  explicit CodeCheck(const ScanRequest& request) : request_(request) {}

  const ScanRequest& request_;
  std::optional<CodeFile> checked_;  // /CF
  std::optional<CodeFile> updated_;  // /AF or /RF
  std::mutex mutex_;
  std::set<std::string> met_;  // the files of the checked code file met
  std::set<dev_t> withoutAttributes_;
  std::set<std::string> codeFiles_;  // the code files' own names, which change by the run
};

}  // namespace korax::scanner
