// SPDX-License-Identifier: GPL-2.0-or-later
// scan: the virus scanner that comes with KORAX, on libclamav.  It takes the
// command lines KORAX builds (DOS paths through the drives of KORAX_PREFIX,
// switches in any letter case) and writes the report KORAX shows.
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/dos/command_interpreter.h"
#include "platform/dos/cp437.h"
#include "platform/dos/dos_filesystem.h"
#include "platform/dos/errors.h"
#include "scanner/command_line/options_file.h"
#include "scanner/command_line/switches.h"
#include "scanner/engine/engine.h"
#include "scanner/report/report.h"
#include "scanner/run/scan_run.h"
#include "scanner/walk/targets.h"

namespace {

using namespace korax::scanner;

void stopOnSignal(int) { requestStop(); }

// The command line for the report: as the command interpreter built it
// (CMDLINE), else the words joined.
std::string commandLineOf(int argc, char** argv) {
  std::string line;
  if (const char* given = std::getenv("CMDLINE"); given != nullptr && *given != '\0') {
    line = given;
  } else {
    for (int index = 0; index < argc; ++index) line += (index > 0 ? " " : "") + std::string(argv[index]);
  }
  if (auto dos = korax::cp437::fromUtf8(line)) return *dos;
  return line;
}

// The directory of the program as it was started, links not followed: in
// a prefix C:\SCANNER, where its link to the installed program lies, else
// where the program itself is.
std::filesystem::path startedFrom(const std::filesystem::path& working_directory) {
  std::error_code error;
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started != nullptr && *started != '\0')
    return (working_directory / started).parent_path();
  return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
}

// A host path typed as a target reads as a switch: the line that says how
// to write it with a drive.
std::string hostPathHint(const std::string& word) {
  std::error_code error;
  if (word.size() < 2 || !std::filesystem::exists(word, error)) return {};
  // Without a prefix the run sees the host's files as drive Z:.
  std::optional<std::string> dos_path = "Z:" + word;
  std::replace(dos_path->begin(), dos_path->end(), '/', '\\');
  const std::optional<std::filesystem::path> prefix = korax::DosFileSystem::defaultPrefix();
  if (prefix && std::filesystem::exists(*prefix, error)) dos_path = korax::DosFileSystem(*prefix).dosPathOf(word);
  if (!dos_path) return "scan: " + word + " ist ein Pfad des Rechners, den kein Laufwerk zeigt.\n";
  return "scan: " + word + " ist ein Pfad des Rechners: als Ziel " + korax::cp437::toUtf8(*dos_path) + " schreiben.\n";
}

// The exit status of a request that asks for the help or the version, which
// are all it does.
std::optional<int> answeredAlone(const ScanRequest& request) {
  if (request.help) {
    std::fputs(helpText().c_str(), stdout);
    return kExitNothingFound;
  }
  if (request.version) {
    std::printf("scan (KORAX) %s\nlibclamav %s\nLizenz: GPL-2.0-or-later\n", KORAX_VERSION,
                Engine::libraryVersion().c_str());
    return kExitNothingFound;
  }
  return std::nullopt;
}

// The request with the words of its /LOAD file before those of the
// command line.  A host path names the file itself; a DOS path goes
// through the drives of the prefix.
std::variant<ScanRequest, SwitchError> withOptionsFile(const ScanRequest& request,
                                                       const std::vector<std::string>& words,
                                                       const RunEnvironment& environment) {
  const std::string& name = *request.optionsFile;
  const SwitchError refused{"/LOAD " + name + ": "};
  std::filesystem::path file = korax::cp437::toUtf8(name);
  if (!name.starts_with('/')) {
    std::error_code error;
    if (!std::filesystem::exists(environment.prefix, error))
      return SwitchError{refused.message + "ohne Laufwerke nur als Pfad des Rechners (/...)."};
    try {
      korax::DosFileSystem dos(environment.prefix);
      dos.enterHostDirectory(environment.workingDirectory);
      file = dos.resolveExisting(name);
    } catch (const korax::DosError& failure) {
      return SwitchError{refused.message + dosText(outcomeText(outcomeOf(failure)))};
    }
  }
  std::ifstream lines(file, std::ios::binary);
  if (!lines) return SwitchError{refused.message + dosText(outcomeText(systemError(errno)))};
  return parseWithOptionsFile(lines, name, words);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command_line = commandLineOf(argc, argv);
  // A quote left open, as a command interpreter never passes it: which
  // words were meant is unknown, and a switch such as /DEL must not act on
  // a target nobody named.
  if (korax::hasUnbalancedQuote(command_line)) {
    std::fputs("scan: Anf\u00FChrungszeichen ohne Gegenst\u00FCck in der Befehlszeile\n", stderr);
    return kExitError;
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  auto parsed = parseCommandLine(words);
  if (const auto* error = std::get_if<SwitchError>(&parsed)) {
    std::fprintf(stderr, "scan: %s\n%s", korax::cp437::toUtf8(error->message).c_str(),
                 hostPathHint(error->unknownSwitch).c_str());
    return kExitError;
  }
  if (const std::optional<int> status = answeredAlone(std::get<ScanRequest>(parsed))) return *status;

  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  sigemptyset(&action.sa_mask);
  // A closed output (scan ... | head) ends the run the same way, so that
  // its temporary directory goes too.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal_number, &action, nullptr);

  std::error_code error;
  RunEnvironment environment;
  environment.programDirectory = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  const std::optional<std::filesystem::path> prefix = korax::DosFileSystem::defaultPrefix();
  if (!prefix) {
    // As korax does: a prefix that is not an absolute path names no drives.
    std::fputs("scan: KORAX_PREFIX muss ein absoluter Pfad sein\n", stderr);
    return kExitError;
  }
  environment.prefix = *prefix;
  environment.workingDirectory = std::filesystem::current_path(error);
  environment.commandLine = command_line;
  environment.terminal = ::isatty(STDOUT_FILENO) == 1;
  if (std::get<ScanRequest>(parsed).optionsFile) {
    parsed = withOptionsFile(std::get<ScanRequest>(parsed), words, environment);
    if (const auto* refused = std::get_if<SwitchError>(&parsed)) {
      std::fprintf(stderr, "scan: %s\n", korax::cp437::toUtf8(refused->message).c_str());
      return kExitError;
    }
    if (const std::optional<int> status = answeredAlone(std::get<ScanRequest>(parsed))) return *status;
  }
  const ScanRequest& request = std::get<ScanRequest>(parsed);

  // A settings file that cannot be used stops the run as a wrong switch
  // does: scanning elsewhere than the user set would be worse.
  auto settings = readScannerSettings(startedFrom(environment.workingDirectory));
  if (const auto* failure = std::get_if<SettingsError>(&settings)) {
    std::fprintf(stderr, "scan: %s\n", korax::cp437::toUtf8(failure->message).c_str());
    return kExitError;
  }
  environment.settings = std::move(std::get<ScannerSettings>(settings));
  if (request.server) {
    const std::optional<ServerAddress> address = parseServerAddress(korax::cp437::toUtf8(*request.server));
    if (!address) {
      std::fprintf(stderr, "scan: /SERVER %s: keine Server-Adresse (Socket-Pfad oder Rechner:Port)\n",
                   korax::cp437::toUtf8(*request.server).c_str());
      return kExitError;
    }
    useOnlyServer(environment.settings, *address);
  }
  return runScan(request, environment);
}
