// SPDX-License-Identifier: GPL-2.0-or-later
// A stop of the real scan (Ctrl+C, SIGTERM, SIGHUP) while the engine or a
// server holds a file: the run ends at once instead of waiting up to
// maxscantime or the server's timeout, says the file was not checked, and
// leaves no process behind, not even when it is killed outright.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scanner/run/job_queue.h"
#include "tests/scanner/clamd_stand_in.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

using namespace std::chrono_literals;
using testing::ClamdStandIn;
using testing::has;
using testing::StandInPlan;
using testing::writeFile;
namespace fs = std::filesystem;

// Far longer than a stop may take, far shorter than what it would wait for
// without ending the work: the engine's maxscantime (600 s) or the
// server's timeout set below.
constexpr auto kPromptly = 20s;

bool within(std::chrono::steady_clock::duration limit, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A process's stat line, empty once it is gone: a process can end between
// the open and the read, which then fails.
std::string statOf(const fs::path& process_directory) {
  const int file = ::open((process_directory / "stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  char buffer[1024];
  const ssize_t count = ::read(file, buffer, sizeof buffer);
  ::close(file);
  return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

// The state letter of a process in /proc ('R', 'S', 'T', 'Z', ...), or
// none once it is gone.
std::optional<char> processState(pid_t process) {
  const std::string stat = statOf("/proc/" + std::to_string(process));
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return std::nullopt;
  return stat[name_end + 2];
}

bool ended(pid_t process) {
  const std::optional<char> state = processState(process);
  return !state || *state == 'Z' || *state == 'X';
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = statOf(entry.path());
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    // After the name: the state, then the parent's id.
    if (std::stoi(stat.substr(name_end + 4)) == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// Whether `process` has `file` open.
bool holdsOpen(pid_t process, const fs::path& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == file) return true;
  }
  return false;
}

class RunStop : public testing::ScanProgram {
 protected:
  // Small programs enough for the run to judge them in its engine workers,
  // and a large one, sparse, that the engine reads for seconds.
  void buildTreeWithLargeFile() {
    for (int index = 0; index < 80; ++index)
      writeFile(tree() / ("P" + std::to_string(index) + ".COM"), "MZ Programm " + std::to_string(index));
    writeFile(large(), "");
    fs::resize_file(large(), std::uintmax_t{1} << 30);
  }
  fs::path large() const { return tree() / "GROSS.COM"; }

  // The worker of `scan` that holds the large file, stopped there, so that
  // the engine takes as long over it as a stop would have to wait: the
  // worker's id, or 0 when none took the file.
  pid_t freezeWorkerHoldingLargeFile(pid_t scan) {
    pid_t holder = 0;
    within(60s, [&] {
      for (const pid_t child : childrenOf(scan))
        if (holdsOpen(child, large())) holder = child;
      return holder != 0 || ended(scan);
    });
    if (holder == 0) return 0;
    ::kill(holder, SIGSTOP);
    return holdsOpen(holder, large()) ? holder : 0;
  }

  // Whatever the test left running ends with it.
  void killLeftOver(pid_t scan, const std::vector<pid_t>& workers) {
    for (const pid_t worker : workers)
      if (!ended(worker)) ::kill(worker, SIGKILL);
    if (!ended(scan)) ::kill(scan, SIGKILL);
  }
};

// The run's own directories for the engine's temporary files left in the
// test's TMPDIR.
std::vector<fs::path> privateDirectoriesIn(const fs::path& directory) {
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(directory))
    if (entry.path().filename().string().starts_with("korax-scan-")) left.push_back(entry.path());
  return left;
}

// Each way a run is stopped, on each road that can hold a file long: the
// run ends at once, the file held is "nicht geprüft (abgebrochen)" and
// counted among the files not checked, the summary says the run was
// stopped, and neither a worker nor the engine's directory is left.
TEST_F(RunStop, AStopEndsTheWorkOnTheFilesHeldAtOnce) {
  enum class Road { EngineWorker, EngineHere, Server };
  struct Case {
    std::string name;
    int signal;
    Road road;
  };
  const std::vector<Case> cases = {
      {"SIGTERM, an engine worker", SIGTERM, Road::EngineWorker},
      {"Ctrl+C (SIGINT), an engine worker", SIGINT, Road::EngineWorker},
      {"SIGHUP, an engine worker", SIGHUP, Road::EngineWorker},
      // A run over one file judges it in the process, where libclamav
      // cannot be cut short.
      {"SIGTERM, the engine in the process", SIGTERM, Road::EngineHere},
      {"SIGTERM, a server that does not answer", SIGTERM, Road::Server},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(tree());
    fs::remove_all(drive() / "SCANNER");
    fs::remove(drive() / "KORAXREP.DAT");
    std::optional<ClamdStandIn> server;
    pid_t scan = 0;
    std::string held;
    std::vector<pid_t> workers;
    if (test.road == Road::EngineWorker) {
      buildTreeWithLargeFile();
      scan = start({"C:\\TREE", "/NOCACHE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
      ASSERT_NE(scan, 0);
      const pid_t holder = freezeWorkerHoldingLargeFile(scan);
      workers = childrenOf(scan);
      if (holder == 0) {
        killLeftOver(scan, workers);
        finish(scan);
        FAIL() << "no engine worker took " << large();
      }
      held = "C:\\TREE\\GROSS.COM";
    } else if (test.road == Road::EngineHere) {
      writeFile(large(), "");
      fs::resize_file(large(), std::uintmax_t{1} << 30);
      scan = start({"C:\\TREE\\GROSS.COM", "/NOCACHE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
      ASSERT_NE(scan, 0);
      ASSERT_TRUE(within(60s, [&] { return holdsOpen(scan, large()) || ended(scan); }));
      held = "C:\\TREE\\GROSS.COM";
    } else {
      writeFile(tree() / "TOOL.COM", "\xb4\x4c\xcd\x21");
      StandInPlan silent;
      silent.hangAfter = 0;
      server.emplace(root_.path() / "clamd.sock", silent);
      ASSERT_TRUE(server->ready());
      const fs::path program = installWithSettings("server=" + server->address() + "\r\ntimeout=300\r\n");
      scan = start({"C:\\TREE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"}, false, program);
      ASSERT_NE(scan, 0);
      ASSERT_TRUE(within(60s, [&] { return server->streams() > 0 || ended(scan); }));
      held = "C:\\TREE\\TOOL.COM";
    }

    ::kill(scan, test.signal);
    const bool stopped = within(kPromptly, [&] { return ended(scan); });
    EXPECT_TRUE(stopped) << "scan still runs " << kPromptly.count() << " s after the stop";
    if (!stopped) killLeftOver(scan, workers);
    const testing::Result result = finish(scan);
    EXPECT_EQ(result.status, 2) << result.output << result.errors;
    EXPECT_TRUE(has(report(), held + ": nicht gepr\x81""ft (abgebrochen)\r\n")) << report();
    EXPECT_TRUE(has(report(), "  Nicht gepr\x81""ft:  ")) << report();
    EXPECT_TRUE(has(report(), "Abgebrochen: nicht alles wurde gepr\x81""ft.")) << report();
    // A stop is no failure of the server's.
    EXPECT_FALSE(has(report(), "f\x84llt aus")) << report();
    for (const pid_t worker : workers) EXPECT_TRUE(ended(worker)) << "worker " << worker << " left running";
    EXPECT_EQ(privateDirectoriesIn(root_.path()), std::vector<fs::path>{});
    killLeftOver(scan, workers);
  }
}

// Killed outright, scan cannot end its workers itself: they die with it.
TEST_F(RunStop, TheWorkersDieWithAKilledRun) {
  buildTreeWithLargeFile();
  const pid_t scan = start({"C:\\TREE", "/NOCACHE", "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT"});
  ASSERT_NE(scan, 0);
  const pid_t holder = freezeWorkerHoldingLargeFile(scan);
  const std::vector<pid_t> workers = childrenOf(scan);
  ::kill(scan, SIGKILL);
  finish(scan);
  ASSERT_NE(holder, 0) << "no engine worker took " << large();
  EXPECT_FALSE(workers.empty());
  for (const pid_t worker : workers)
    EXPECT_TRUE(within(kPromptly, [worker] { return ended(worker); })) << "worker " << worker << " outlived the run";
  killLeftOver(scan, workers);
}

// A stop while the walk waits for room in a full queue, whose threads the
// engine may all hold: the walk goes on at once, its job dropped, and the
// jobs queued come back to be said undone, none handed out any more.
TEST(StoppedJobQueue, LetsTheWalkGoAndHandsOutNoMore) {
  JobQueue queue;
  for (std::size_t sequence = 0; sequence < JobQueue::kLimit; ++sequence) queue.push({sequence, "/f", "C:\\F", 0, 1});
  std::optional<bool> queued;
  std::thread walk([&] { queued = queue.push({JobQueue::kLimit, "/big", "C:\\BIG", 0, 1000}); });
  const std::vector<Job> undone = queue.stop();
  walk.join();
  EXPECT_EQ(queued, false);
  EXPECT_EQ(undone.size(), JobQueue::kLimit);
  EXPECT_EQ(queue.pop(), std::nullopt);
}

}  // namespace
}  // namespace korax::scanner
