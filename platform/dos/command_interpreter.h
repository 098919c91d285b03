// SPDX-License-Identifier: GPL-2.0-or-later
// The command interpreter of KORAX: a command line names a host program
// (by a DOS path, or by a bare name found in the DOS current directory or
// on the host PATH) and runs it with the remaining words as arguments.  No
// host shell is ever involved, so no character of the line has a meaning
// beyond splitting it into words.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_filesystem.h"

namespace korax {

// Splits a command line into words at blanks and tabs.  Double quotes group
// a word and are removed (`"a b"c` is `a bc`); a pair of quotes alone gives
// an empty word; an unclosed quote runs to the end of the line.  Every other
// character is a plain character of its word.
std::vector<std::string> splitCommandLine(std::string_view command_line);

// True when the line holds an odd number of double quotes: the interpreter
// does not run such a line, whose words nobody can tell apart.
bool hasUnbalancedQuote(std::string_view command_line);

// A path as one word of a command line: in double quotes when it holds a
// blank or a tab, else as it is.
std::string commandLineWord(std::string_view path);

// Where a run meets the user: the terminal handed to the program and taken
// back, and the text screen for the interpreter's own messages.  The screen
// layer provides it; a program without a screen passes its own.
class ChildConsole {
 public:
  virtual ~ChildConsole() = default;
  virtual void handOver() = 0;
  virtual void takeBack() = 0;
  // A line of code page 437 text, ended by a line end.
  virtual void printLine(std::string_view text) = 0;
};

class CommandInterpreter {
 public:
  // The exit status of a run that could not start.
  static constexpr int kNotStarted = -1;

  struct Result {
    bool started = false;        // the program was found and ran
    int exitStatus = kNotStarted;  // its exit code, or 128 + the signal that ended it
  };
  // Sees every command line that was run (found or not) and how it ended.
  using RunObserver = std::function<void(std::string_view command_line, const Result& result)>;

  CommandInterpreter(DosFileSystem& file_system, ChildConsole& console);

  // Runs a command line (code page 437) and waits for the program.  The
  // program leads a process group of its own, which is the terminal's
  // foreground group for the time it runs (where KORAX has a terminal and
  // holds its foreground), so that Ctrl+C reaches the program and all it
  // started, never KORAX; every other signal that would end KORAX (SIGTERM,
  // SIGHUP, SIGUSR1, ...) reaches the program's group too, and once the
  // program has ended, KORAX; a group still running a few seconds after
  // such a signal is killed.  What the program leaves running in its group
  // is killed when it ends.  A program that stops is continued; one stopped
  // by Ctrl+Z stops KORAX too, for a shell to take the terminal.  A line
  // without words does nothing.  A line with an unbalanced double quote is
  // not run.  That, a program that is not found or cannot be started, or a
  // line too long for the system, is reported on the text screen.
  Result run(std::string_view command_line);

  // The host path of the program `name` (code page 437) denotes: a name
  // with a drive, `\` or `/` is a DOS path; a bare name is looked for in the
  // DOS current directory, then in each absolute directory of the host PATH.
  // Only a regular file with an execute bit counts.
  std::optional<std::filesystem::path> findProgram(std::string_view name) const;

  void setRunObserver(RunObserver observer) { observer_ = std::move(observer); }

 private:
  struct Start {
    Result result;
    int spawnError = 0;  // why it did not start (errno), 0: it did, or it was not found
  };
  Start start(const std::filesystem::path& program, std::string_view command_line,
              const std::vector<std::string>& words);
  std::filesystem::path workingDirectory() const;

  DosFileSystem& fileSystem_;
  ChildConsole& console_;
  RunObserver observer_;
};

}  // namespace korax
