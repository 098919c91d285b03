// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/command_interpreter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/dos/ending_signals.h"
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

// Of a program that has ended, as waitid tells it.
int exitStatusOf(const siginfo_t& ended) {
  if (ended.si_code == CLD_EXITED) return ended.si_status;
  return 128 + ended.si_status;  // killed, with or without a core dump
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

// Ctrl+C and Ctrl+\ go to the terminal's foreground process group, which
// is the program's while it runs; one that reaches KORAX meanwhile all the
// same (sent to it alone, or where KORAX could not hand the terminal over)
// is meant for the program, not for KORAX, so KORAX ignores them.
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

// The terminal's foreground while a program runs.  The program's process
// group gets it, where KORAX's own group holds it, so that the keys that
// send signals (Ctrl+C, Ctrl+\, Ctrl+Z) and reads of the terminal go to
// the program and everything it started; KORAX takes it back once the
// program has ended or been killed, whatever ended the run.
class TerminalForeground {
 public:
  TerminalForeground() : terminal_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~TerminalForeground() {
    takeBack();
    if (terminal_ >= 0) close(terminal_);
  }
  TerminalForeground(const TerminalForeground&) = delete;
  TerminalForeground& operator=(const TerminalForeground&) = delete;

  // Without a controlling terminal, or in the background of a shell, there
  // is nothing KORAX may hand over.
  void giveTo(pid_t group) {
    if (terminal_ < 0 || tcgetpgrp(terminal_) != getpgrp()) return;
    given_ = setForeground(group);
  }
  void takeBack() {
    if (given_) setForeground(getpgrp());
    given_ = false;
  }
  bool given() const { return given_; }
  // The controlling terminal, -1: none.
  int terminal() const { return terminal_; }

 private:
  // A process outside the foreground group that sets it is stopped by
  // SIGTTOU, unless it holds that signal back: KORAX does so when it takes
  // the terminal back from the program.
  bool setForeground(pid_t group) const {
    sigset_t terminal_output;
    sigemptyset(&terminal_output);
    sigaddset(&terminal_output, SIGTTOU);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &terminal_output, &saved);
    const bool set = tcsetpgrp(terminal_, group) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return set;
  }

  int terminal_;
  bool given_ = false;
};

// A program that stops is continued: KORAX has no job control of its own to
// offer, and its wait would never end.  Ctrl+Z stops the program's group,
// which holds the terminal: KORAX then stops with it, so that a shell with
// job control takes the terminal as it would from KORAX itself, and once
// the shell continues KORAX, the program gets the terminal back and goes on.
// Where no shell continues KORAX, the system drops KORAX's stop, and the
// program goes on at once.
void continueStopped(pid_t program, int stop_signal, TerminalForeground& foreground) {
  if (stop_signal == SIGTSTP && foreground.given()) {
    foreground.takeBack();
    raise(SIGTSTP);
    foreground.giveTo(program);
  }
  kill(-program, SIGCONT);
}

// Every ending signal that comes while a program runs (SIGTERM, SIGHUP,
// SIGUSR1, ...) is meant for the whole session: the program gets it too,
// KORAX waits for it and then ends by the signal as it would have (its own
// handler gives the terminal back).  A program that has not ended a few
// seconds after it is killed, with all its group: KORAX must not be kept
// waiting for good.
// Ctrl+C and Ctrl+\ stay with the program alone (InterruptsIgnored), and
// the signals of a fault are KORAX's own.
//
// A terminal closed while the program runs hangs up the program's group,
// which holds its foreground, and no longer KORAX: the wait takes the
// hangup for the SIGHUP that KORAX would have had.
//
// The signals are held back for the time of the run and taken one by one
// by the wait for the program, so that none is lost between two looks and
// none ends KORAX before the program has ended.
class ProgramWait {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kGrace{3};

  ProgramWait() {
    sigemptyset(&waited_);
    sigaddset(&waited_, SIGCHLD);
    for (const int signal_number : endingSignals()) {
      if (isFaultSignal(signal_number)) continue;
      struct sigaction current {};
      sigaction(signal_number, nullptr, &current);
      // One that KORAX ignores (nohup, or Ctrl+C meanwhile) is none for the
      // program either.
      if (current.sa_handler != SIG_IGN) sigaddset(&waited_, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &waited_, &savedMask_);
    // An ignored SIGCHLD would have the program reaped unseen.
    struct sigaction child_default {};
    child_default.sa_handler = SIG_DFL;
    sigemptyset(&child_default.sa_mask);
    sigaction(SIGCHLD, &child_default, &savedChild_);
  }
  ~ProgramWait() { restore(); }
  ProgramWait(const ProgramWait&) = delete;
  ProgramWait& operator=(const ProgramWait&) = delete;

  // Waits for the program to end and gives its exit status.  The program
  // leads a process group of its own: signals go to the whole group, and
  // what the program leaves running there is killed when it ends.
  int waitFor(pid_t program, TerminalForeground& foreground) {
    std::optional<Clock::time_point> kill_at;
    bool killed = false;
    bool hung_up = false;
    for (;;) {
      siginfo_t state{};
      // Looked at, not yet reaped: until it is, the group's number stays the
      // program's, and no other group that took the number over is hit.
      if (waitid(P_PID, program, &state, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        return CommandInterpreter::kNotStarted;
      }
      if (state.si_pid == program) {
        // A run is over when its program ends.  What it left behind would go
        // on in the terminal's background, writing over KORAX's screen, or
        // stop for good at its first read of the terminal.
        kill(-program, SIGKILL);
        while (waitid(P_PID, program, &state, WEXITED) != 0 && errno == EINTR) {
        }
        return exitStatusOf(state);
      }
      siginfo_t stop{};
      if (waitid(P_PID, program, &stop, WSTOPPED | WNOHANG) == 0 && stop.si_pid == program) {
        continueStopped(program, stop.si_status, foreground);
        continue;
      }

      // Once SIGHUP has come, or where KORAX ignores it, the terminal has
      // nothing more to tell.
      const bool hangup_wanted = !hung_up && sigismember(&waited_, SIGHUP) == 1;
      const Wakeup wakeup = nextWakeup(hangup_wanted ? foreground.terminal() : -1, killed ? std::nullopt : kill_at);
      if (wakeup.timeUp) {
        kill(-program, SIGKILL);
        killed = true;
        continue;
      }
      if (wakeup.signal == SIGHUP) hung_up = true;
      if (wakeup.signal == 0 || wakeup.signal == SIGCHLD) continue;
      if (endingSignal_ == 0) endingSignal_ = wakeup.signal;
      kill(-program, wakeup.signal);
      if (!kill_at) kill_at = Clock::now() + kGrace;
    }
  }

  // After the program: KORAX's own mask and handlers back, and a signal that
  // came meanwhile taken as KORAX's own.
  void programEnded() {
    restore();
    if (endingSignal_ != 0) raise(endingSignal_);
  }

 private:
  void restore() {
    if (restored_) return;
    restored_ = true;
    sigaction(SIGCHLD, &savedChild_, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
  }

  struct Wakeup {
    int signal = 0;  // a held signal, SIGHUP for the terminal's hangup; 0: none
    bool timeUp = false;  // the deadline has passed
  };

  // Waits for a held signal (SIGCHLD among them), the hangup of `terminal`
  // (-1: none watched) or `deadline`.  The wait looks again at least once a
  // second: a hangup comes as no signal to KORAX, and a SIGCHLD may go to
  // another thread that does not hold it back, where it is lost.
  Wakeup nextWakeup(int terminal, std::optional<Clock::time_point> deadline) const {
    constexpr std::chrono::seconds kLookAgain{1};
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = deadline ? std::min(*deadline, now + kLookAgain) : now + kLookAgain;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(until - now, {})).count();
    const timespec wait_time{static_cast<time_t>(nanoseconds / 1'000'000'000),
                             static_cast<long>(nanoseconds % 1'000'000'000)};
    const int signal_number = sigtimedwait(&waited_, nullptr, &wait_time);
    if (signal_number > 0) return {signal_number, false};
    // No events asked of the terminal: poll tells of a hangup all the same.
    pollfd watched{terminal, 0, 0};
    if (terminal >= 0 && poll(&watched, 1, 0) == 1) return {SIGHUP, false};
    return {0, deadline && Clock::now() >= *deadline};
  }

  sigset_t waited_{};
  sigset_t savedMask_{};
  struct sigaction savedChild_ {};
  int endingSignal_ = 0;
  bool restored_ = false;
};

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
    // A process group of its own, led by the program, so that all it
    // starts can be given the terminal, signalled and killed together.
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(&attributes_,
                             static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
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
  ProgramWait wait;
  // Given back before the terminal is taken back, whose modes a process
  // outside the foreground group cannot set.
  TerminalForeground foreground;
  pid_t child = 0;
  // posix_spawn, unlike posix_spawnp and execvp, never falls back to a shell
  // for a file that is not a binary or a #! script.
  const int spawn_error =
      posix_spawn(&child, program_path.c_str(), settings.actions(), settings.attributes(), argv.data(), envp.data());
  if (spawn_error != 0) return Start{Result{}, spawn_error};
  // A program that touches the terminal before it has it is stopped, and
  // continued by the wait once it has.
  foreground.giveTo(child);
  const int exit_status = wait.waitFor(child, foreground);
  // KORAX may end by a signal that came meanwhile: the terminal is its own
  // again first.
  foreground.takeBack();
  wait.programEnded();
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
