#include "platform/dos/command_interpreter.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/dos/errors.h"

extern char** environ;

namespace korax {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFoundMessage = "Befehl oder Dateiname nicht gefunden";
constexpr std::string_view kTooLongMessage = "Befehlszeile zu lang";
constexpr std::string_view kUnbalancedQuoteMessage = "Anf\x81hrungszeichen ohne Gegenst\x81" "ck in der Befehlszeile";

bool isExecutableFile(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  constexpr fs::perms kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & kAnyExecute) != fs::perms::none;
}

bool namesDosPath(std::string_view name) {
  const auto is_letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
  const bool has_drive = name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
  return has_drive || name.find_first_of("\\/") != std::string_view::npos;
}

// The entry of `directory` that `dos_name` names: the exact name if it
// exists, else the first name (in byte order) that differs only in case.
std::optional<fs::path> entryNamed(const fs::path& directory, std::string_view dos_name) {
  const fs::path exact = directory / cp437::toUtf8(dos_name);
  std::error_code error;
  if (fs::exists(fs::symlink_status(exact, error))) return exact;

  const std::string wanted = cp437::toUpper(dos_name);
  std::optional<std::string> first_match;
  fs::directory_iterator entry(directory, error);
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::string host_name = entry->path().filename().string();
    const std::optional<std::string> dos_form = cp437::fromUtf8(host_name);
    if (dos_form && cp437::toUpper(*dos_form) == wanted && (!first_match || host_name < *first_match)) {
      first_match = std::move(host_name);
    }
  }
  if (!first_match) return std::nullopt;
  return directory / *first_match;
}

// The absolute directories of the host PATH.  Empty and relative entries
// are left out: they would name places relative to KORAX's own host working
// directory, which is not the DOS current directory the user sees.
std::vector<fs::path> hostSearchDirectories() {
  std::vector<fs::path> directories;
  const char* search_path = std::getenv("PATH");
  if (search_path == nullptr) return directories;
  std::string_view rest = search_path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const fs::path directory(rest.substr(0, colon));
    if (directory.is_absolute()) directories.push_back(directory);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return directories;
}

// KORAX's environment with CMDLINE and KORAX_PREFIX set for the program.
std::vector<std::string> childEnvironment(std::string_view command_line, const fs::path& prefix) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (variable.starts_with("CMDLINE=") || variable.starts_with("KORAX_PREFIX=")) continue;
    environment.emplace_back(variable);
  }
  environment.push_back("CMDLINE=" + cp437::toUtf8(command_line));
  environment.push_back("KORAX_PREFIX=" + prefix.string());
  return environment;
}

// The NULL-terminated pointer array exec expects; it points into `strings`.
std::vector<char*> execArray(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int exitStatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return CommandInterpreter::kNotStarted;
}

// The terminal belongs to the program from construction to destruction.
class TerminalHandover {
 public:
  explicit TerminalHandover(ChildConsole& console) : console_(console) { console_.handOver(); }
  ~TerminalHandover() { console_.takeBack(); }
  TerminalHandover(const TerminalHandover&) = delete;
  TerminalHandover& operator=(const TerminalHandover&) = delete;

 private:
  ChildConsole& console_;
};

// Ctrl+C and Ctrl+\ go to the whole foreground process group; while a
// program runs they are meant for it alone, so KORAX ignores them.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInterrupt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &savedInterrupt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

// SIGTERM and SIGHUP that come while a program runs are meant for the whole
// session: the program gets them too, KORAX waits for it and then ends by
// the signal as it would have (its own handler gives the terminal back).
volatile sig_atomic_t g_runningProgram = 0;  // its process id, 0: none yet
volatile sig_atomic_t g_endingSignal = 0;    // the signal that came meanwhile, 0: none

extern "C" void passOnToProgram(int signal_number) {
  g_endingSignal = signal_number;
  if (const pid_t program = g_runningProgram; program > 0) kill(program, signal_number);
}

class EndingSignalsPassedOn {
 public:
  EndingSignalsPassedOn() {
    g_runningProgram = 0;
    g_endingSignal = 0;
    struct sigaction pass_on {};
    pass_on.sa_handler = passOnToProgram;
    sigemptyset(&pass_on.sa_mask);
    pass_on.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < kSignals.size(); ++index) {
      sigaction(kSignals[index], nullptr, &saved_[index]);
      // One that KORAX ignores (nohup) is none for the program either.
      if (saved_[index].sa_handler != SIG_IGN) sigaction(kSignals[index], &pass_on, nullptr);
    }
  }
  ~EndingSignalsPassedOn() { restore(); }
  EndingSignalsPassedOn(const EndingSignalsPassedOn&) = delete;
  EndingSignalsPassedOn& operator=(const EndingSignalsPassedOn&) = delete;

  // One that came before the program's id was known reaches it now.
  void programStarted(pid_t program) {
    g_runningProgram = program;
    if (const int signal_number = g_endingSignal; signal_number != 0) kill(program, signal_number);
  }

  // After the program: KORAX's own handlers back, and a signal that came
  // meanwhile taken as KORAX's own.
  void programEnded() {
    restore();
    if (const int signal_number = g_endingSignal; signal_number != 0) raise(signal_number);
  }

 private:
  static constexpr std::array<int, 2> kSignals = {SIGTERM, SIGHUP};

  void restore() {
    if (restored_) return;
    restored_ = true;
    g_runningProgram = 0;
    for (std::size_t index = 0; index < kSignals.size(); ++index) sigaction(kSignals[index], &saved_[index], nullptr);
  }

  std::array<struct sigaction, kSignals.size()> saved_{};
  bool restored_ = false;
};

// Waits for the program to end.  One that stops (Ctrl+Z where no shell takes
// it, SIGSTOP) is continued: KORAX has no job control to offer, and its wait
// would never end.
int waitForProgram(pid_t program) {
  for (;;) {
    int wait_status = 0;
    if (waitpid(program, &wait_status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return CommandInterpreter::kNotStarted;
    }
    if (!WIFSTOPPED(wait_status)) return exitStatusOf(wait_status);
    kill(program, SIGCONT);
  }
}

// How the program is started: every signal at its default and none blocked,
// whatever KORAX has set for itself, and in `working_directory` (empty: stay).
class SpawnSettings {
 public:
  explicit SpawnSettings(const fs::path& working_directory) {
    posix_spawnattr_init(&attributes_);
    sigset_t all_signals;
    sigfillset(&all_signals);
    posix_spawnattr_setsigdefault(&attributes_, &all_signals);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    posix_spawnattr_setsigmask(&attributes_, &no_signals);
    posix_spawnattr_setflags(&attributes_, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
    posix_spawn_file_actions_init(&actions_);
    if (!working_directory.empty()) posix_spawn_file_actions_addchdir_np(&actions_, working_directory.c_str());
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

std::vector<std::string> splitCommandLine(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // also true for a word that is only a pair of quotes
  bool quoted = false;
  for (const char ch : command_line) {
    if (ch == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (ch == ' ' || ch == '\t')) {
      if (in_word) words.push_back(std::exchange(word, {}));
      in_word = false;
    } else {
      word += ch;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool hasUnbalancedQuote(std::string_view command_line) {
  return std::count(command_line.begin(), command_line.end(), '"') % 2 != 0;
}

std::string commandLineWord(std::string_view path) {
  if (path.find_first_of(" \t") == std::string_view::npos) return std::string(path);
  return "\"" + std::string(path) + "\"";
}

CommandInterpreter::CommandInterpreter(DosFileSystem& file_system, ChildConsole& console)
    : fileSystem_(file_system), console_(console) {}

std::optional<fs::path> CommandInterpreter::findProgram(std::string_view name) const {
  // A NUL would cut the host name short and so name another file.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;

  // A bare name is a DOS path too, relative to the current directory.
  try {
    const fs::path in_dos = fileSystem_.resolveExisting(name);
    if (isExecutableFile(in_dos)) return in_dos;
  } catch (const DosError&) {
  }
  if (namesDosPath(name)) return std::nullopt;

  for (const fs::path& directory : hostSearchDirectories()) {
    const std::optional<fs::path> candidate = entryNamed(directory, name);
    if (candidate && isExecutableFile(*candidate)) return candidate;
  }
  return std::nullopt;
}

CommandInterpreter::Result CommandInterpreter::run(std::string_view command_line) {
  if (hasUnbalancedQuote(command_line)) {
    console_.printLine(kUnbalancedQuoteMessage);
    const Result refused;
    if (observer_) observer_(command_line, refused);
    return refused;
  }
  const std::vector<std::string> words = splitCommandLine(command_line);
  if (words.empty()) return Result{false, 0};

  Start outcome;
  if (const std::optional<fs::path> program = findProgram(words.front())) {
    outcome = start(*program, command_line, words);
  }
  const Result& result = outcome.result;
  if (!result.started) console_.printLine(outcome.spawnError == E2BIG ? kTooLongMessage : kNotFoundMessage);
  if (observer_) observer_(command_line, result);
  return result;
}

CommandInterpreter::Start CommandInterpreter::start(const fs::path& program, std::string_view command_line,
                                                    const std::vector<std::string>& words) {
  std::vector<std::string> arguments{program.filename().string()};
  for (std::size_t index = 1; index < words.size(); ++index) arguments.push_back(cp437::toUtf8(words[index]));
  // Both paths must hold in the program's own working directory.  Where
  // KORAX's own working directory is gone they stay as they are.
  std::error_code no_working_directory;
  fs::path program_path = fs::absolute(program, no_working_directory);
  if (no_working_directory) program_path = program;
  fs::path prefix = fs::absolute(fileSystem_.prefix(), no_working_directory);
  if (no_working_directory) prefix = fileSystem_.prefix();
  std::vector<std::string> environment = childEnvironment(command_line, prefix);
  const std::vector<char*> argv = execArray(arguments);
  const std::vector<char*> envp = execArray(environment);
  const SpawnSettings settings(workingDirectory());

  const TerminalHandover handover(console_);
  const InterruptsIgnored interrupts_ignored;
  EndingSignalsPassedOn ending_signals;
  pid_t child = 0;
  // posix_spawn, unlike posix_spawnp and execvp, never falls back to a shell
  // for a file that is not a binary or a #! script.
  const int spawn_error =
      posix_spawn(&child, program_path.c_str(), settings.actions(), settings.attributes(), argv.data(), envp.data());
  if (spawn_error != 0) return Start{Result{}, spawn_error};
  ending_signals.programStarted(child);
  const int exit_status = waitForProgram(child);
  ending_signals.programEnded();
  return Start{Result{true, exit_status}, 0};
}

// The host directory of the DOS current directory, else the current drive's
// root, else (empty) KORAX's own working directory.
fs::path CommandInterpreter::workingDirectory() const {
  const std::string candidates[] = {fileSystem_.currentDirectory(), std::string{fileSystem_.currentDrive(), ':', '\\'}};
  for (const std::string& dos_directory : candidates) {
    try {
      fs::path host_directory = fileSystem_.resolveExisting(dos_directory);
      std::error_code error;
      if (fs::is_directory(host_directory, error)) return host_directory;
    } catch (const DosError&) {
    }
  }
  return {};
}

}  // namespace korax
