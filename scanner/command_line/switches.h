// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of scan: targets (DOS paths, drives) and switches in
// any letter case, as the command interpreter passes them word by word.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korax::scanner {

struct ScanRequest {
  std::vector<std::string> targets;  // DOS paths in code page 437, as given
  bool standardInput = false;        // "-": what standard input holds, as one file
  bool subdirectories = false;       // /SUB
  bool allFiles = false;             // /ALL
  bool noMemoryCheck = false;        // /NOMEM
  bool bootOnly = false;             // /BOOT
  bool noUnpacking = false;          // /NOCOMP
  bool noDocuments = false;          // /NODOC: office files and PDF passed over, left unparsed in archives
  bool keepAccessTimes = false;      // /PLAD: the files' access times left as they were
  bool noEms = false;                // /NOEMS: accepted, nothing to do on Linux
  bool noDda = false;                // /NODDA: likewise; disks are read through the host
  bool allLocalDrives = false;       // /ADL
  bool allNetworkDrives = false;     // /ADN
  bool clean = false;                // /CLEAN
  bool remove = false;               // /DEL
  std::optional<std::string> moveDirectory;  // /MOVE dir
  std::optional<std::string> reportFile;     // /REPORT file
  std::optional<std::string> jsonFile;       // /JSON file: the run as JSON lines, for programs
  bool append = false;                       // /APPEND
  bool reportAll = false;                    // /RPTALL
  bool reportErrors = false;                 // /RPTERR
  std::optional<std::string> excludeFile;    // /EXCLUDE file
  bool many = false;                         // /MANY
  bool pause = false;                        // /PAUSE
  std::optional<std::string> databaseDirectory;  // /DATABASE dir (a host or DOS path)
  std::optional<std::string> server;             // /SERVER address: in place of those of SCAN.INI
  bool noCache = false;                          // /NOCACHE: the verdict cache neither read nor written
  bool fast = false;  // /FAST: a file in the state the cache knows it in is clean unread
  std::optional<std::string> optionsFile;  // /LOAD file (a host or DOS path): words before the command line's
  // Validation codes (file names are host or DOS paths).
  std::optional<std::string> addCodesFile;     // /AF file: the codes of the files checked stored in it
  std::optional<std::string> checkCodesFile;   // /CF file: the files checked against its codes
  std::optional<std::string> removeCodesFile;  // /RF file: the codes of the files checked taken out of it
  bool attachCodes = false;                    // /AV: each file's code in an extended attribute
  bool checkAttachedCodes = false;             // /CV: the files checked against their attached codes
  bool removeAttachedCodes = false;            // /RV: the attached codes removed
  bool reportModified = false;                 // /RPTMOD: changed, new and gone files (with /REPORT)
  bool reportDamaged = false;                  // /RPTCOR: damaged files (with /REPORT)
  // The log of runs.
  bool log = false;                      // /LOG: this run kept in the user's log
  bool showLog = false;                  // /SHOWLOG: the last check of the targets, with /LOG the last runs
  std::optional<std::string> frequency;  // /FREQUENCY hours, as given
  unsigned frequencyHours = 0;           // its number: no run when the targets were checked in full since
  bool virusList = false;                // /VIRLIST: the names of the database's signatures
  bool lock = false;                     // /LOCK: the run stops at the first find
  // The quarantine.
  bool quarantine = false;                  // /QUARANTINE: infected files into the user's quarantine
  bool quarantineList = false;              // /QLIST: its entries shown
  std::optional<std::string> restoreEntry;  // /RESTORE n, as given: entry n put back
  std::optional<std::string> deleteEntry;   // /QDELETE n, as given: entry n removed
  unsigned long entryNumber = 0;            // the n of either
  bool update = false;                   // /UPDATE: the database brought up to date first
  // Every switch as given (code page 437), with its argument, for the JSON
  // report's head.
  std::vector<std::string> switchesGiven;
  bool help = false;                       // /HELP, /?, --help or -h
  bool version = false;                    // --version
};

// The longest /FREQUENCY: a year.
inline constexpr unsigned kMaxFrequencyHours = 24 * 366;

// A command line that cannot be used: one German line for the user.
struct SwitchError {
  std::string message;
  std::string unknownSwitch = {};  // the word taken for a switch that is none, as given
};

// Adds the words (UTF-8, as the host passes them) to `request`; a switch
// given again replaces what it said before.  Checks that need the whole
// line are left to parseCommandLine.
std::optional<SwitchError> takeWords(ScanRequest& request, const std::vector<std::string>& words);
// The request of a whole line, or why it cannot be used.
std::variant<ScanRequest, SwitchError> checkedRequest(ScanRequest request);

// Takes the words after the program name (UTF-8, as the host passes them).
// A line without a target is taken: the run reports it, in its report too,
// since KORAX can build such a line (all drives with neither kind chosen).
std::variant<ScanRequest, SwitchError> parseCommandLine(const std::vector<std::string>& words);

// The German help text of /HELP and /? (UTF-8, for the screen).
std::string helpText();

}  // namespace korax::scanner
