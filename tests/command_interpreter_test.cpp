// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/command_interpreter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/screen/platform.h"
#include "tests/test_directory.h"

namespace korax {
namespace {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

TEST(SplitCommandLine, SplitsAtBlanksAndGroupsByQuotes) {
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"scan", {"scan"}},
      {"  scan   C:\\ \t/X\t", {"scan", "C:\\", "/X"}},
      {"\"a b\"c", {"a bc"}},
      {"a\"\"b", {"ab"}},
      // A pair of quotes alone is an empty word, so an empty argument can be given.
      {"scan \"\" x", {"scan", "", "x"}},
      {"\"\"", {""}},
      {"scan \"unclosed  \trest", {"scan", "unclosed  \trest"}},
      {"scan x\"", {"scan", "x"}},
      {"a;b|c&d $(e) `f` ~ * >g", {"a;b|c&d", "$(e)", "`f`", "~", "*", ">g"}},
      {"scan \x81" "ber", {"scan", "\x81" "ber"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.words) << "line: " << c.line;
}

// Sets an environment variable for the lifetime of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Records the handover of the terminal and whether `watched` existed at
// each step, which shows whether the program had run by then.
class RecordingBackend final : public Backend {
 public:
  void present(const Frame&) override {}
  std::optional<InputEvent> waitForInput(std::chrono::milliseconds) override { return std::nullopt; }
  void bell() override {}
  void tone(int, double) override {}
  void suspendForChild() override { record("suspend"); }
  void resumeAfterChild() override { record("resume"); }
  void shutdown(const Frame&) override {}

  fs::path watched;
  std::vector<std::string> events;

 private:
  void record(const std::string& what) {
    events.push_back(what + (fs::exists(watched) ? " after run" : " before run"));
  }
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms permissions) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, permissions);
}

constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kPlain = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read;

// A prefix of its own with drive C: and the program `scan` in C:\, which
// writes what it was given into <prefix>/out.
class CommandInterpreterTest : public ::testing::Test {
 protected:
  fs::path makePrefix() {
    const fs::path prefix = korax::makePrefix(directory_ / "prefix");
    fs::create_directories(prefix / "out");
    return prefix;
  }

  void SetUp() override {
    writeProgram("drive_c/scan",
                 "out='" + out_.string() + "'\n"
                 ": > \"$out/argv\"\n"
                 "for word in \"$@\"; do printf '%s\\n' \"$word\" >> \"$out/argv\"; done\n"
                 "printf '%s' \"$CMDLINE\" > \"$out/cmdline\"\n"
                 "printf '%s' \"$KORAX_PREFIX\" > \"$out/prefix\"\n"
                 "printf '%s' \"$KORAX_TEST_MARK\" > \"$out/mark\"\n"
                 "printf '%s' \"$(pwd -P)\" > \"$out/cwd\"\n");
    backend_.watched = out_ / "argv";
  }

  void writeProgram(const std::string& relative_path, const std::string& body) {
    writeFile(prefix_ / relative_path, "#!/bin/sh\n" + body, kExecutable);
  }

  Words recordedArguments() const {
    Words words;
    std::istringstream lines(readFile(out_ / "argv"));
    for (std::string line; std::getline(lines, line);) words.push_back(line);
    return words;
  }

  std::string screenRow(int row) const {
    std::string text;
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      text += static_cast<char>(screen_.cell(0, row, column).character);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  TestDirectory directory_;
  const fs::path prefix_ = makePrefix();
  const fs::path out_ = prefix_ / "out";
  DosFileSystem files_{prefix_};
  RecordingBackend backend_;
  TextScreen screen_;
  ScreenConsole console_{backend_, screen_};
  CommandInterpreter interpreter_{files_, console_};
};

TEST_F(CommandInterpreterTest, FindsProgramsByDosPathThenCurrentDirectoryThenPath) {
  writeProgram("drive_c/Scanner/scan", "");
  writeFile(prefix_ / "drive_c/data.txt", "", kPlain);
  writeProgram("bin1/scan", "");
  writeProgram("bin1/MiXed", "");
  writeProgram("bin1/Case", "");
  writeProgram("bin1/case", "");
  writeProgram("bin1/\xC3\x9C" "ber", "");  // "Über" in UTF-8
  writeFile(prefix_ / "bin1/plain", "#!/bin/sh\n", kPlain);
  fs::create_directories(prefix_ / "bin1/adir");
  writeProgram("bin2/plain", "");
  writeProgram("bin2/adir", "");
  writeProgram("bin2/tool", "");
  writeProgram("bin2/data.txt", "");
  // Empty entries of PATH are left out rather than taken as KORAX's own directory.
  const ScopedVariable path("PATH", (prefix_ / "bin1").string() + "::" + (prefix_ / "bin2").string() + ":");
  const std::string host_path_of_tool = (prefix_ / "bin2/tool").string();

  struct Case {
    const char* currentDirectory;
    const char* name;
    const char* expected;  // below the prefix; "" for none
  };
  const Case cases[] = {
      {"C:\\", "scan", "drive_c/scan"},  // the current directory comes before PATH
      {"C:\\", "SCAN", "drive_c/scan"},
      {"C:\\SCANNER", "scan", "drive_c/Scanner/scan"},
      {"C:\\", "tool", "bin2/tool"},
      {"C:\\", "mixed", "bin1/MiXed"},
      {"C:\\", "case", "bin1/case"},  // the exact name first
      {"C:\\", "CASE", "bin1/Case"},  // else the first in byte order
      {"C:\\", "\x81" "BER", "bin1/\xC3\x9C" "ber"},
      {"C:\\", "plain", "bin2/plain"},        // not executable: skipped
      {"C:\\", "adir", "bin2/adir"},          // a directory: skipped
      {"C:\\", "data.txt", "bin2/data.txt"},  // not executable in the current directory
      {"C:\\", "C:\\SCANNER\\SCAN", "drive_c/Scanner/scan"},
      {"C:\\", "C:scanner\\scan", "drive_c/Scanner/scan"},
      {"C:\\", "C:/Scanner/scan", "drive_c/Scanner/scan"},
      {"C:\\", "scanner/scan", "drive_c/Scanner/scan"},
      {"C:\\SCANNER", "\\scan", "drive_c/scan"},
      {"C:\\SCANNER", "..\\scan", "drive_c/scan"},
      // A path is always a DOS path, never one of the host.
      {"C:\\", "/bin/sh", ""},
      {"C:\\", host_path_of_tool.c_str(), ""},
      {"C:\\", "C:\\tool", ""},
      {"C:\\", "C:\\data.txt", ""},
      {"C:\\", "C:\\SCANNER", ""},
      {"C:\\", "D:\\scan", ""},
      {"C:\\", "nothere", ""},
      {"C:\\", "", ""},
  };
  for (const Case& c : cases) {
    files_.changeDirectory(c.currentDirectory);
    const std::optional<fs::path> found = interpreter_.findProgram(c.name);
    if (*c.expected == '\0') {
      EXPECT_EQ(found, std::nullopt) << "name: " << c.name;
    } else {
      EXPECT_EQ(found, prefix_ / c.expected) << "name: " << c.name << " in " << c.currentDirectory;
    }
  }
}

TEST_F(CommandInterpreterTest, PassesTheWordsAsPlainArguments) {
  // Were a shell involved, it would find work here: keep it harmless.
  const fs::path home = prefix_ / "home";
  fs::create_directories(home);
  const ScopedVariable home_variable("HOME", home.string());

  struct Case {
    std::string line;
    Words arguments;
  };
  const Case cases[] = {
      {"scan C:\\ /X; rm -rf ~", {"C:\\", "/X;", "rm", "-rf", "~"}},
      {"scan $(touch pwned) `touch pwned`", {"$(touch", "pwned)", "`touch", "pwned`"}},
      {"scan >pwned | touch pwned & touch pwned", {">pwned", "|", "touch", "pwned", "&", "touch", "pwned"}},
      {"scan \"a  b\"c \"\" *", {"a  bc", "", "*"}},
      {"SCAN \x81" "ber\t\tC:\\DATEN", {"\xC3\xBC" "ber", "C:\\DATEN"}},
  };
  for (const Case& c : cases) {
    fs::remove(out_ / "argv");
    const CommandInterpreter::Result result = interpreter_.run(c.line);
    EXPECT_TRUE(result.started) << c.line;
    EXPECT_EQ(result.exitStatus, 0) << c.line;
    EXPECT_EQ(recordedArguments(), c.arguments) << c.line;
    // The line exactly as given, blanks and tabs included.
    EXPECT_EQ(readFile(out_ / "cmdline"), cp437::toUtf8(c.line));
    EXPECT_FALSE(fs::exists(prefix_ / "drive_c/pwned")) << c.line;
    EXPECT_TRUE(fs::exists(home)) << c.line;
  }
}

TEST_F(CommandInterpreterTest, GivesTheProgramKoraxEnvironmentWithCommandLineAndPrefix) {
  const ScopedVariable mark("KORAX_TEST_MARK", "kept");
  const ScopedVariable stale_line("CMDLINE", "stale");
  const ScopedVariable stale_prefix("KORAX_PREFIX", "/stale");
  interpreter_.run("scan  a");
  EXPECT_EQ(readFile(out_ / "mark"), "kept");
  EXPECT_EQ(readFile(out_ / "cmdline"), "scan  a");
  EXPECT_EQ(readFile(out_ / "prefix"), prefix_.string());
}

TEST_F(CommandInterpreterTest, RunsInTheHostDirectoryOfTheDosCurrentDirectory) {
  fs::create_directories(prefix_ / "drive_c/Work");
  fs::create_directories(prefix_ / "drive_c/Gone");
  struct Case {
    const char* currentDirectory;
    bool removeIt;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\WORK", false, "drive_c/Work"},
      // A current directory that vanished leaves the drive's root.
      {"C:\\GONE", true, "drive_c"},
  };
  for (const Case& c : cases) {
    files_.changeDirectory(c.currentDirectory);
    if (c.removeIt) fs::remove(files_.resolveExisting(c.currentDirectory));
    EXPECT_TRUE(interpreter_.run("C:\\SCAN").started);
    EXPECT_EQ(readFile(out_ / "cwd"), fs::canonical(prefix_ / c.expected).string()) << c.currentDirectory;
  }
}

void recordSignal(int) {}

TEST_F(CommandInterpreterTest, KeepsTheExitStatusAndLeavesInterruptsToTheProgram) {
  // KORAX's own handling of Ctrl+C must neither reach the program nor be lost.
  struct sigaction own {};
  own.sa_handler = recordSignal;
  sigemptyset(&own.sa_mask);
  struct sigaction saved_interrupt {};
  struct sigaction saved_quit {};
  sigaction(SIGINT, &own, &saved_interrupt);
  sigaction(SIGQUIT, &own, &saved_quit);
  sigset_t interrupt_only;
  sigemptyset(&interrupt_only);
  sigaddset(&interrupt_only, SIGINT);
  sigset_t saved_mask;
  pthread_sigmask(SIG_BLOCK, &interrupt_only, &saved_mask);

  struct Case {
    const char* body;
    int exitStatus;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"kill -TERM $$", 128 + SIGTERM},
      // Default disposition and unblocked in the program, although KORAX ignores it meanwhile.
      {"kill -INT $$\nexit 3", 128 + SIGINT},
  };
  for (const Case& c : cases) {
    writeProgram("drive_c/status", std::string(c.body) + "\n");
    const CommandInterpreter::Result result = interpreter_.run("status");
    EXPECT_TRUE(result.started) << c.body;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.body;
  }

  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, recordSignal);
  sigaction(SIGQUIT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, recordSignal);

  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGINT, &saved_interrupt, nullptr);
  sigaction(SIGQUIT, &saved_quit, nullptr);
}

TEST_F(CommandInterpreterTest, HandsTheTerminalOverWhileTheProgramRuns) {
  std::vector<std::string> observed;
  interpreter_.setRunObserver([&](std::string_view line, const CommandInterpreter::Result& result) {
    observed.push_back(std::string(line) + (result.started ? " started" : " not started"));
  });
  interpreter_.run("scan x");
  interpreter_.run("nothere y");
  EXPECT_EQ(backend_.events, (Words{"suspend before run", "resume after run"}));
  EXPECT_EQ(observed, (Words{"scan x started", "nothere y not started"}));
}

TEST_F(CommandInterpreterTest, ReportsProgramsThatCannotRun) {
  writeFile(prefix_ / "drive_c/plain", "#!/bin/sh\ntouch pwned\n", kPlain);
  // Executable but neither a binary nor a #! script: no shell may take it.
  writeFile(prefix_ / "drive_c/noshebang", "touch pwned\n", kExecutable);
  const ScopedVariable path("PATH", (prefix_ / "out").string());

  struct Case {
    const char* line;
    bool handedOver;  // found, but the start failed
  };
  const Case cases[] = {
      {"nothere a", false},  {"C:\\nothere", false}, {"/bin/sh -c true", false},
      {"plain", false},      {"\"\" x", false},      {"noshebang", true},
  };
  for (const Case& c : cases) {
    screen_.clear();
    backend_.events.clear();
    const CommandInterpreter::Result result = interpreter_.run(c.line);
    EXPECT_FALSE(result.started) << c.line;
    EXPECT_EQ(result.exitStatus, CommandInterpreter::kNotStarted) << c.line;
    EXPECT_EQ(screenRow(0), "Befehl oder Dateiname nicht gefunden") << c.line;
    EXPECT_EQ(screen_.cursorRow(), 2) << c.line;
    EXPECT_EQ(backend_.events.size(), c.handedOver ? 2u : 0u) << c.line;
    EXPECT_FALSE(fs::exists(prefix_ / "drive_c/pwned")) << c.line;
  }
}

TEST_F(CommandInterpreterTest, RefusesALineWithAnUnbalancedQuote) {
  std::vector<std::string> observed;
  interpreter_.setRunObserver([&](std::string_view line, const CommandInterpreter::Result& result) {
    observed.push_back(std::string(line) + (result.started ? " started" : " refused"));
  });
  // Where the missing quote would go nobody can tell: the words the line
  // would split into are not what its maker meant.
  for (const char* line : {"scan \"C:\\MEIN KORAX", "scan C:\\A\" D: /DEL", "\"scan", "scan \"a\" \"b c"}) {
    screen_.clear();
    backend_.events.clear();
    observed.clear();
    const CommandInterpreter::Result result = interpreter_.run(line);
    EXPECT_FALSE(result.started) << line;
    EXPECT_EQ(screenRow(0), "Anf\x81hrungszeichen ohne Gegenst\x81" "ck in der Befehlszeile") << line;
    EXPECT_TRUE(backend_.events.empty()) << line;
    EXPECT_FALSE(fs::exists(out_ / "argv")) << line;
    EXPECT_EQ(observed, Words{std::string(line) + " refused"});
  }
}

TEST_F(CommandInterpreterTest, ReportsALineTooLongForTheSystem) {
  // One word beyond what the system takes for a single argument.
  const std::string line = "scan " + std::string(200000, 'x');
  const CommandInterpreter::Result result = interpreter_.run(line);
  EXPECT_FALSE(result.started);
  EXPECT_EQ(screenRow(0), "Befehlszeile zu lang");
  EXPECT_FALSE(fs::exists(out_ / "argv"));
}

// Polls for up to ten seconds whether `done` holds.
template <typename Condition>
bool pollFor(Condition done) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// True when the process has ended: gone, or a zombie that its new parent
// has not reaped yet (not every container's first process reaps).
bool hasEnded(pid_t process) {
  if (kill(process, 0) != 0 && errno == ESRCH) return true;
  const std::string status = readFile("/proc/" + std::to_string(process) + "/stat");
  const std::size_t after_name = status.rfind(')');
  return after_name != std::string::npos && status.compare(after_name, 3, ") Z") == 0;
}

volatile sig_atomic_t g_endingSignal = 0;

// The process ids a program noted, one a line.
std::vector<pid_t> pidsIn(const fs::path& file) {
  std::vector<pid_t> pids;
  std::istringstream lines(readFile(file));
  for (std::string line; std::getline(lines, line);) pids.push_back(std::atoi(line.c_str()));
  return pids;
}

TEST_F(CommandInterpreterTest, ContinuesAProgramThatStops) {
  const fs::path pid_file = out_ / "pid";
  writeProgram("drive_c/stops", "echo $$ > '" + pid_file.string() + "'\nkill -STOP $$\nexit 4\n");
  // Should the wait hang on the stopped program, the program is killed
  // after a while, and the test fails instead of hanging.
  std::atomic<bool> ended = false;
  std::thread watchdog([&] {
    if (pollFor([&] { return ended.load(); })) return;
    if (const pid_t stuck = std::atoi(readFile(pid_file).c_str()); stuck > 0) kill(stuck, SIGKILL);
  });
  const CommandInterpreter::Result result = interpreter_.run("stops");
  ended = true;
  watchdog.join();
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitStatus, 4);
}

// An ending signal that reaches KORAX while a program runs reaches the
// program too; KORAX waits for it, killing one that does not end within a
// few seconds, and then ends by that signal itself.
TEST_F(CommandInterpreterTest, PassesEndingSignalsOnToTheProgramThenEndsByThem) {
  const std::string got = (out_ / "got").string();
  const std::string pid_file = (out_ / "pid").string();
  // The program sends the signal to KORAX itself, so that it comes while
  // KORAX waits, from outside, as a kill from elsewhere would.
  // Its sleep starts before the signal is sent, so that the trap always
  // has it to end, and holds none of the test's output open.
  const auto handles = [&](const char* name) {
    return "sleep 30 </dev/null >/dev/null 2>&1 &\n"
           "trap 'echo " + std::string(name) + " > \"" + got + "\"; kill $!; exit 7' " + name + "\n"
           "kill -" + name + " $PPID\n"
           "wait\n";
  };
  const struct {
    int signal_number;
    std::string program;
    const char* program_got;  // what its trap wrote; nullptr: it has none
  } cases[] = {
      {SIGTERM, handles("TERM"), "TERM\n"},
      {SIGHUP, handles("HUP"), "HUP\n"},
      {SIGUSR1, handles("USR1"), "USR1\n"},
      // Left at its default, it ends KORAX alone; the program is not told
      // and ends by itself soon after.
      {SIGUSR2, "kill -USR2 $PPID\nexec sleep 1\n", nullptr},
      // One that ignores it is killed after a while.
      {SIGTERM, "trap '' TERM\nkill -TERM $PPID\nexec sleep 30\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    fs::remove(got);
    writeProgram("drive_c/waits", "echo $$ > '" + pid_file + "'\n" + c.program);
    EXPECT_EXIT(
        {
          signal(c.signal_number, SIG_DFL);
          interpreter_.run("waits");
          std::exit(0);  // not ended by the signal
        },
        ::testing::KilledBySignal(c.signal_number), "");
    if (c.program_got != nullptr) {
      EXPECT_EQ(readFile(got), c.program_got);
    }
    // Nothing is left running.
    const pid_t program = std::atoi(readFile(pid_file).c_str());
    ASSERT_GT(program, 0);
    const bool gone = pollFor([&] { return hasEnded(program); });
    EXPECT_TRUE(gone);
    if (!gone) kill(program, SIGKILL);
  }
}

void noteEndingSignal(int signal_number) { g_endingSignal = signal_number; }

// The program leads a process group of its own, so that signals reach all
// it started; a run is over when the program ends, and what it left
// running in its group, deaf to signals or not, ends with it.  An ending
// signal that KORAX gets meanwhile goes to the whole group, which is
// killed when it does not end; KORAX's own handler here takes the place of
// its end.
TEST_F(CommandInterpreterTest, RunsTheProgramInAGroupOfItsOwnThatEndsWithIt) {
  struct sigaction noting {};
  noting.sa_handler = noteEndingSignal;
  sigemptyset(&noting.sa_mask);
  struct sigaction saved_termination {};
  sigaction(SIGTERM, &noting, &saved_termination);
  const std::string pid_file = (out_ / "pid").string();
  const std::string group_file = (out_ / "group").string();
  const auto leaves = [&](const char* traps) {
    return std::string(traps) + "sleep 30 </dev/null >/dev/null 2>&1 &\necho $! >> '" + pid_file + "'\n";
  };
  const struct {
    const char* name;
    std::string program;
    int exitStatus;
    int endingSignal;  // that reached KORAX after the program, 0: none
  } cases[] = {
      {"alone", "exit 5\n", 5, 0},
      {"leaving a child behind", leaves("") + "exit 0\n", 0, 0},
      {"leaving a child deaf to TERM and HUP", leaves("trap '' TERM HUP\n") + "exit 0\n", 0, 0},
      {"killed, leaving a child", leaves("") + "kill -KILL $$\n", 128 + SIGKILL, 0},
      {"deaf to SIGTERM, with a child deaf to it too", leaves("trap '' TERM\n") + "kill -TERM $PPID\nexec sleep 30\n",
       128 + SIGKILL, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_endingSignal = 0;
    writeProgram("drive_c/group",
                 "echo $$ > '" + pid_file + "'\n"
                 "awk '{ print $5 }' /proc/$$/stat > '" + group_file + "'\n" + c.program);
    const CommandInterpreter::Result result = interpreter_.run("group");
    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(g_endingSignal, c.endingSignal);
    const std::vector<pid_t> processes = pidsIn(pid_file);
    ASSERT_FALSE(processes.empty());
    EXPECT_EQ(std::atoi(readFile(group_file).c_str()), processes.front());
    EXPECT_NE(processes.front(), getpgrp());
    for (const pid_t process : processes) {
      const bool gone = pollFor([&] { return hasEnded(process); });
      EXPECT_TRUE(gone) << process;
      if (!gone) kill(process, SIGKILL);
    }
  }
  sigaction(SIGTERM, &saved_termination, nullptr);
}

TEST_F(CommandInterpreterTest, IgnoresLinesWithoutWords) {
  bool observed = false;
  interpreter_.setRunObserver([&](std::string_view, const CommandInterpreter::Result&) { observed = true; });
  for (const char* line : {"", " \t "}) {
    const CommandInterpreter::Result result = interpreter_.run(line);
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.exitStatus, 0);
  }
  EXPECT_TRUE(backend_.events.empty());
  EXPECT_FALSE(observed);
  EXPECT_EQ(screenRow(0), "");
}

}  // namespace
}  // namespace korax
