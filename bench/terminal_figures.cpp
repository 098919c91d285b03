// SPDX-License-Identifier: GPL-2.0-or-later
// Figures of the real program in a terminal of its own (a pseudo terminal,
// 80 x 25): the time from its start to the first full menu, the bytes it
// sends for each tick of the clock while the menu waits, and the processor
// time it takes meanwhile.  Writes them as JSON to standard output.
//
//   korax_terminal_figures PROGRAM PREFIX [--idle-seconds N] [--starts N] [--term TYPE]
//
// PREFIX is a ready installation (demo/make-demo-prefix.sh); the program
// runs in its drive C:.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Output that stops for this long is a finished picture (the program then
// waits for input); the clock ticks a second apart.
constexpr auto kQuiet = 100ms;
// Text on the first full menu: its last button.
constexpr std::string_view kMenuText = "BEENDEN";

struct Options {
  std::string program;
  std::string prefix;
  int idleSeconds = 60;
  int starts = 15;
  std::string term = "xterm-256color";
};

// The program in a pseudo terminal of 80 x 25.
class Run {
 public:
  Run(const Options& options) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    started_ = Clock::now();
    pid_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      const std::string drive_c = options.prefix + "/drive_c";
      if (chdir(drive_c.c_str()) != 0) _exit(126);
      setenv("TERM", options.term.c_str(), 1);
      setenv("KORAX_PREFIX", options.prefix.c_str(), 1);
      execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Run() {
    kill(pid_, SIGTERM);
    // Read on so that the program can write its last picture and end.
    while (read(Clock::now() + 2s)) {
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    close(terminal_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Reads what comes until `deadline`; false at the end of the output or
  // when the time is up.
  bool read(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd output{terminal_, POLLIN, 0};
    if (left.count() <= 0 || poll(&output, 1, static_cast<int>(left.count())) <= 0) return false;
    char bytes[65536];
    const ssize_t count = ::read(terminal_, bytes, sizeof bytes);
    if (count <= 0) return false;
    received.append(bytes, static_cast<std::size_t>(count));
    lastByte = Clock::now();
    return true;
  }

  // Reads until the output has stopped for kQuiet; false when nothing came.
  bool readPicture(Clock::time_point deadline) {
    const std::size_t before = received.size();
    while (Clock::now() < deadline && read(std::min(deadline, received.size() > before ? lastByte + kQuiet : deadline))) {
    }
    return received.size() > before;
  }

  // Processor time the program has taken so far.
  std::chrono::nanoseconds processorTime() const {
    std::ifstream schedule("/proc/" + std::to_string(pid_) + "/schedstat");
    long long on_processor = 0;
    if (schedule >> on_processor) return std::chrono::nanoseconds(on_processor);
    throw std::runtime_error("no /proc/PID/schedstat");
  }

  Clock::time_point started() const { return started_; }

  std::string received;
  Clock::time_point lastByte;

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;
  Clock::time_point started_;
};

// The text of the output with the escape sequences taken out.
std::string plainText(const std::string& output) {
  std::string text;
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] != '\033') {
      text += output[at];
      continue;
    }
    if (at + 1 < output.size() && output[at + 1] == '[') {
      at += 2;
      while (at < output.size() && (output[at] < 0x40 || output[at] > 0x7E)) ++at;
    } else {
      at += 2;  // ESC ( B and the like
    }
  }
  return text;
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// From the start to the end of the first picture that holds the menu.
double startUpMilliseconds(const Options& options) {
  Run run(options);
  const Clock::time_point deadline = Clock::now() + 10s;
  while (run.readPicture(deadline)) {
    if (plainText(run.received).find(kMenuText) != std::string::npos) return milliseconds(run.lastByte - run.started());
  }
  throw std::runtime_error("the menu did not show within 10 s");
}

struct Idle {
  double processorPercent = 0;
  std::vector<std::size_t> tickBytes;
};

// The menu left alone: what each clock tick sends, and the processor time.
Idle idleMenu(const Options& options) {
  Run run(options);
  while (plainText(run.received).find(kMenuText) == std::string::npos) {
    if (!run.readPicture(Clock::now() + 10s)) throw std::runtime_error("the menu did not show within 10 s");
  }
  Idle idle;
  const std::chrono::nanoseconds processor_before = run.processorTime();
  const Clock::time_point from = Clock::now();
  const Clock::time_point until = from + std::chrono::seconds(options.idleSeconds);
  while (Clock::now() < until) {
    const std::size_t before = run.received.size();
    if (run.readPicture(until)) idle.tickBytes.push_back(run.received.size() - before);
  }
  const auto processor = run.processorTime() - processor_before;
  idle.processorPercent = 100.0 * std::chrono::duration<double>(processor).count() /
                          std::chrono::duration<double>(Clock::now() - from).count();
  return idle;
}

template <typename T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Options parse(int argc, char** argv) {
  if (argc < 3) throw std::runtime_error("usage: korax_terminal_figures PROGRAM PREFIX [--idle-seconds N] [--starts N] [--term TYPE]");
  Options options;
  options.program = argv[1];
  options.prefix = argv[2];
  for (int at = 3; at + 1 < argc; at += 2) {
    const std::string name = argv[at];
    const std::string value = argv[at + 1];
    if (name == "--idle-seconds") {
      options.idleSeconds = std::max(1, std::stoi(value));
    } else if (name == "--starts") {
      options.starts = std::max(1, std::stoi(value));
    } else if (name == "--term") {
      options.term = value;
    } else {
      throw std::runtime_error("unknown option " + name);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    std::vector<double> starts;
    for (int run = 0; run < options.starts; ++run) starts.push_back(startUpMilliseconds(options));
    const Idle idle = idleMenu(options);
    if (idle.tickBytes.empty()) throw std::runtime_error("the clock did not tick");
    std::size_t total = 0;
    for (const std::size_t bytes : idle.tickBytes) total += bytes;

    std::printf("{\n");
    std::printf("  \"term\": \"%s\",\n", options.term.c_str());
    std::printf("  \"start_up_to_full_menu_ms\": {\"median\": %.2f, \"min\": %.2f, \"max\": %.2f, \"runs\": %zu, \"goal_below\": 30},\n",
                median(starts), *std::min_element(starts.begin(), starts.end()),
                *std::max_element(starts.begin(), starts.end()), starts.size());
    std::printf("  \"bytes_per_clock_tick\": {\"mean\": %.2f, \"max\": %zu, \"ticks\": %zu, \"goal_at_most\": 24},\n",
                static_cast<double>(total) / static_cast<double>(idle.tickBytes.size()),
                *std::max_element(idle.tickBytes.begin(), idle.tickBytes.end()), idle.tickBytes.size());
    std::printf("  \"idle_menu_cpu_percent_of_a_core\": {\"value\": %.4f, \"seconds\": %d, \"goal_below\": 0.5}\n",
                idle.processorPercent, options.idleSeconds);
    std::printf("}\n");
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korax_terminal_figures: %s\n", error.what());
    return 1;
  }
}
