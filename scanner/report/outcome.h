// SPDX-License-Identifier: GPL-2.0-or-later
// What happened, as the modules say it: a reason and the data it needs,
// never words.  The report's German for each is made in one place
// (outcomeText), so that a module decides what happened and the edge says
// it, as clamd decides deep inside and words its replies only at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korax::scanner {

enum class Reason : std::uint8_t {
  None,         // nothing went wrong
  SystemError,  // error: the host's errno
  Found,        // name: the virus, as the signature names it
  // What the engine said of a file.
  EngineLimit,        // name: libclamav's name of the limit; numbers: the limit's value
  EngineReadFailure,  // name: libclamav's words of a read from the file that failed
  EngineError,        // name: libclamav's words for its error
  EngineDamaged,      // name: libclamav's name of what it found broken ("Heuristics.Broken.Executable")
  // Why the engine would not load; name: libclamav's words for its error.
  EngineNotStarted,     // libclamav did not start
  EngineNoMemory,       // no memory for an engine
  EngineTemporaryDirectory,  // its directory for temporary files was refused
  EngineLimitsRefused,  // its limits were refused
  DatabaseNotLoaded,    // the signature database did not load
  DatabaseEmpty,        // it holds no signatures
  DatabaseNotCompiled,  // it did not compile
  ReadFailure,        // name: the host's own words for a read that failed
  EngineEnded,        // the engine's worker ended on the file
  RequestIncomplete,  // a worker was handed less than a request
  AnswerGarbled,      // a worker's answer makes no sense
  TooLargeForServers,  // numbers: the largest file scan hands a server
  // Why an infected file was not deleted or moved, and where it is then.
  Vanished,            // it is gone since the scan
  Replaced,            // another file stands in its place
  ChangedSinceScan,    // it was changed since the scan
  NoHoldingDirectory,  // error: why none could be made beside it
  NoTargetDirectory,   // error: why the directory to move to would not open
  NoFreeName,          // every name it could take there is taken
  InTargetDirectory,   // it lies in the directory to move to already
  PutBackAs,           // name: the name it went back under, its own being taken meanwhile
  LeftIn,              // name: the holding directory it stays in
  // What a clamd.conf names, when it names no address to use.
  ClamdSocketNotRooted,  // name: its LocalSocket
  ClamdTcpUnusable,      // name: its TCPAddr and TCPSocket
  ClamdNoAddress,        // neither
  NotAFile,              // what should be a file is not one
  NoBlockDevice,         // name: the device number a directory lies on, which is no block device
  // What became of a target as typed.
  DosError,             // numbers: the DOS error code of what failed
  DriveNotReady,        // name: the drive ("D:")
  NoDriveReady,         // of all local drives, or of local and network drives
  NoNetworkDriveReady,  // of all network drives
  NotFileNorDirectory,  // a pipe or a device, which holds no file to judge
  // A server's answer that cannot be trusted: the server is not asked again.
  AnswerWrongNumber,   // for another request of the session
  AnswerUnreadable,    // no request number, or one that makes no sense
  AnswerBeforeEnd,     // before the whole file was sent
  AnswerUnasked,       // when nothing was asked
  AnswerSeveral,       // more than one at a time
  AnswerTooLong,       // longer than any answer clamd gives
  // What a server said of a file.
  ServerError,         // name: the server's words
  ServerUnreadable,    // name: the answer, which makes no sense
  ServerLimit,         // name: clamd's name of the limit; numbers: the size scan held the file to, if any
  ServerArchiveUnknown,  // an archive, from a server that may say OK for what it did not unpack
  ServerArchive,       // the same, AlertExceedsMax off; numbers: its MaxRecursion and MaxFiles
  NoServer,            // no server left to ask
  Stopped,             // the run was stopped while the file was being judged
};
// The last of them, for a reason read back from bytes.
inline constexpr Reason kLastReason = Reason::Stopped;

struct Outcome {
  Outcome() = default;
  Outcome(Reason reason_of, std::string name_of = {}, std::vector<std::uint64_t> numbers_of = {})
      : reason(reason_of), name(std::move(name_of)), numbers(std::move(numbers_of)) {}

  Reason reason = Reason::None;
  std::string name;                    // what it is about: a virus, a limit, the words of a server
  std::vector<std::uint64_t> numbers;  // the values it names, in the order its words have them
  int error = 0;                       // the host's errno, where the reason has one

  bool operator==(const Outcome&) const = default;
};

// A failure of the host's, with its errno.
inline Outcome systemError(int error, Reason reason = Reason::SystemError) {
  Outcome outcome(reason);
  outcome.error = error;
  return outcome;
}

// The report's German for what happened (UTF-8).
std::string outcomeText(const Outcome& outcome);
// The same of a file, named first ("clamd.conf: keine Datei"); of no file,
// the words alone.
std::string outcomeText(const std::filesystem::path& file, const Outcome& outcome);

}  // namespace korax::scanner
