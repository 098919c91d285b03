// SPDX-License-Identifier: GPL-2.0-or-later
// The engine on files that change while they are read, and where the run
// keeps the engine's temporary files.
#include "scanner/engine/engine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scanner/engine/engine_workers.h"
#include "scanner/engine/file_in_memory.h"
#include "scanner/engine/private_directory.h"
#include "tests/scanner/scan_program.h"
#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::eicar;
using testing::readFile;
using testing::TemporaryDirectory;
using testing::writeFile;

// Loads a fresh engine with the test database for each test; a load that fails ends the test
// before its body runs.
class EngineOnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = Engine::load(SCAN_TEST_DATABASE, root_.path(), EngineLimits{});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Engine>>(loaded));
    engine_ = std::move(std::get<std::unique_ptr<Engine>>(loaded));
  }

  // Takes the way that fits how the file was opened: from memory when its contents were read
  // whole, otherwise through its descriptor.
  Verdict scan(const FileInMemory& file) const {
    if (file.data() != nullptr) return engine_->scan(file.data(), file.size(), "test", true);
    return engine_->scanDescriptor(file.descriptor(), file.size(), "test", true);
  }

  // Declared before the engine and so destroyed after it: the directory the engine was given
  // outlives it.
  TemporaryDirectory root_;
  std::unique_ptr<Engine> engine_;
};

// A file cut short or rewritten after it was opened: scanned without a
// fault, and known as changed.
TEST_F(EngineOnFiles, AFileThatChangesWhileItIsReadIsKnownAsChanged) {
  struct ChangeCase {
    std::string name;
    std::size_t size;
    std::function<void(const fs::path&)> change;
    bool changed;
  };
  const auto cut_to = [](std::uintmax_t size) { return [size](const fs::path& file) { fs::resize_file(file, size); }; };
  const auto touch = [](const fs::path& file) {
    const timespec times[2] = {{1, 0}, {1, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  };
  const std::vector<ChangeCase> cases = {
      {"a large file left alone", 4 << 20, [](const fs::path&) {}, false},
      {"a large file cut to nothing", 4 << 20, cut_to(0), true},
      {"a large file cut in half", 4 << 20, cut_to(2 << 20), true},
      {"a large file rewritten in place", 4 << 20, touch, true},
      {"a small file left alone", 100 << 10, [](const fs::path&) {}, false},
      {"a small file cut to nothing", 100 << 10, cut_to(0), true},
      {"a small file rewritten in place", 100 << 10, touch, true},
  };
  for (const ChangeCase& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path path = root_.path() / "DATEI.EXE";
    writeFile(path, eicar() + std::string(test.size - eicar().size(), 'x'));
    FileInMemory file(path, false);
    ASSERT_TRUE(file.usable());
    EXPECT_EQ(file.data() != nullptr, test.size < FileInMemory::kReadWholeSize);
    test.change(path);
    const Verdict verdict = scan(file);
    EXPECT_EQ(file.changedSinceOpened(), test.changed);
    if (!test.changed) {
      EXPECT_EQ(verdict.kind, Verdict::Kind::Infected) << outcomeText(verdict.why);
    }
  }
}

// An archive of many members of about `size` bytes in all, the one at
// `eicar_at` EICAR.
std::string archiveOf(std::size_t members, std::size_t size, std::optional<std::size_t> eicar_at) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (std::size_t member = 0; member < members; ++member) {
    std::string filler(size / members, '\0');
    for (std::size_t at = 0; at < filler.size(); ++at) filler[at] = static_cast<char>((at * 131 + member * 7) % 251);
    contents.emplace_back("teil" + std::to_string(member) + ".bin", std::move(filler));
  }
  if (eicar_at) contents[*eicar_at] = {"eicar.com", eicar()};
  return testing::storedZip(contents);
}

// A file the engine cannot read to its end is not checked, never clean:
// what libclamav says of it while it judges is that file's.
TEST_F(EngineOnFiles, AFileTheEngineCannotReadIsNotChecked) {
  EngineWorkers workers(*engine_, 1, root_.path());
  for (const std::size_t size : {std::size_t{100} << 10, std::size_t{4} << 20}) {
    SCOPED_TRACE(size);
    const fs::path path = root_.path() / "DATEI.ZIP";
    writeFile(path, archiveOf(20, size, std::nullopt));
    // Open for writing only: every read of it fails.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    if (size >= FileInMemory::kReadWholeSize) {
      const Verdict here = engine_->scanDescriptor(descriptor, size, "test", true);
      EXPECT_EQ(here.kind, Verdict::Kind::Failed) << outcomeText(here.why);
      EXPECT_TRUE(outcomeText(here.why).starts_with("Engine: ")) << outcomeText(here.why);
    }
    const Verdict there = workers.scanDescriptor(0, descriptor, size, "test", true);
    EXPECT_EQ(there.kind, Verdict::Kind::Failed) << outcomeText(there.why);
    ::close(descriptor);
  }
}

// The processes of a worker: the children of this process.
std::vector<pid_t> childProcesses() {
  // The main thread's number equals the process number, and the kernel lists here the children
  // which that thread forked. If the list can't be opened, the result is empty and the caller's
  // count fails.
  std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
  std::vector<pid_t> found;
  for (pid_t child = 0; children >> child;) found.push_back(child);
  return found;
}

// Workers judge as the engine in this process does, archives unpacked in
// their own directories too, large archives to their last member; a
// worker that ends leaves its file unjudged and the next ones to this
// process.
TEST_F(EngineOnFiles, WorkersJudgeAsTheEngineHere) {
  using Kind = Verdict::Kind;
  struct WorkerCase {
    std::string name;
    std::string contents;
    Kind kind;
  };
  const std::vector<WorkerCase> cases = {
      {"a clean file", "harmlos", Kind::Clean},
      {"EICAR", eicar(), Kind::Infected},
      {"EICAR in a zip file", testing::storedZip("eicar.com", eicar()), Kind::Infected},
      {"EICAR in zip files three deep",
       testing::storedZip("a.zip", testing::storedZip("b.zip", testing::storedZip("eicar.com", eicar()))),
       Kind::Infected},
      {"a large file with EICAR", eicar() + std::string(3 << 20, 'x'), Kind::Infected},
      {"a large archive with EICAR first", archiveOf(40, 3 << 20, 0), Kind::Infected},
      {"a large archive with EICAR in the middle", archiveOf(40, 3 << 20, 20), Kind::Infected},
      {"a large archive with EICAR last", archiveOf(40, 3 << 20, 39), Kind::Infected},
      {"a large clean archive", archiveOf(40, 3 << 20, std::nullopt), Kind::Clean},
  };
  EngineWorkers workers(*engine_, 2, root_.path());
  for (const WorkerCase& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path path = root_.path() / "DATEI.EXE";
    writeFile(path, test.contents);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const Verdict here = engine_->scanDescriptor(descriptor, test.contents.size(), "test", true);
    EXPECT_EQ(here.kind, test.kind) << outcomeText(here.why);
    for (std::size_t worker = 0; worker < 2; ++worker) {
      const Verdict there = workers.scanDescriptor(worker, descriptor, test.contents.size(), "test", true);
      EXPECT_EQ(there.kind, here.kind) << outcomeText(there.why);
      EXPECT_EQ(there.why, here.why);
      EXPECT_EQ(there.members, here.members) << "the members that hold a find come back too";
    }
    ::close(descriptor);
  }

  const std::vector<pid_t> children = childProcesses();
  ASSERT_EQ(children.size(), 2u);
  for (const pid_t child : children) ::kill(child, SIGKILL);
  writeFile(root_.path() / "EICAR.COM", eicar());
  const int descriptor = ::open((root_.path() / "EICAR.COM").c_str(), O_RDONLY | O_CLOEXEC);
  const Verdict lost = workers.scanDescriptor(0, descriptor, eicar().size(), "test", true);
  EXPECT_EQ(lost.kind, Verdict::Kind::Failed);
  const Verdict after = workers.scanDescriptor(0, descriptor, eicar().size(), "test", true);
  EXPECT_EQ(after.kind, Verdict::Kind::Infected) << outcomeText(after.why);
  ::close(descriptor);
}

// A worker is a fork of the whole engine: as many as the run can use.
TEST(EngineWorkers, AsManyAsTheRunCanUse) {
  TemporaryDirectory root;
  writeFile(root.path() / "A.COM", "a");
  writeFile(root.path() / "B.COM", "b");
  const Target file{root.path() / "A.COM", "C:\\A.COM"};
  const Target other{root.path() / "B.COM", "C:\\B.COM"};
  const Target directory{root.path(), "C:\\"};
  struct CountCase {
    std::string name;
    std::vector<Target> targets;
    bool runningPrograms;
    std::size_t workers;
  };
  // With four cores, six targets give four workers although they name only two files. A single
  // file gives none, unless running programs are to be scanned too.
  const std::vector<CountCase> cases = {
      {"one file is scanned here", {file}, false, 0},
      {"a worker for each file", {file, other}, false, 2},
      {"no more than cores", {file, other, file, other, file, other}, false, 4},
      {"a directory: every core", {file, directory}, false, 4},
      {"running programs: every core", {file}, true, 4},
  };
  for (const CountCase& test : cases) EXPECT_EQ(workersNeeded(test.targets, test.runningPrograms, 4), test.workers) << test.name;
}

// A load tells how far each of its steps has come, up to its end, and
// never goes back within a step.
TEST(EngineLoad, EachStepShownUpToItsEnd) {
  TemporaryDirectory root;
  std::vector<std::pair<std::string, unsigned>> shown;
  // The callback writes into "shown" by reference, so the list is complete once the load returns.
  auto loaded = Engine::load(SCAN_TEST_DATABASE, root.path(), EngineLimits{},
                             [&shown](const std::string& step, unsigned percent) { shown.emplace_back(step, percent); });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Engine>>(loaded));
  std::vector<std::string> steps;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const auto& [step, percent] = shown[at];
    // A new name begins a step, and its percentage may start low again. Within a step the report
    // before it exists and must not be higher; equal ones are allowed.
    if (steps.empty() || steps.back() != step) {
      steps.push_back(step);
    } else {
      EXPECT_GE(percent, shown[at - 1].second) << step;
    }
    EXPECT_LE(percent, 100u);
    // The last report of a step is the one before another name or before the end of the list. In
    // (A, 40), (A, 100), (B, 100) these are the second and the third.
    if (at + 1 == shown.size() || shown[at + 1].first != step) {
      EXPECT_EQ(percent, 100u) << step;
    }
  }
  // A step that came back after another would be listed twice and fail here, as would a wrong
  // order.
  EXPECT_EQ(steps, (std::vector<std::string>{"Signaturen werden geladen", "Signaturen werden \u00FCbersetzt"}));
}

TEST(PrivateDirectory, OnDiskNeverInMemory) {
  {
    const testing::ScopedVariable unset("TMPDIR", nullptr);
    EXPECT_EQ(PrivateDirectory::base(), "/var/tmp");
  }
  TemporaryDirectory root;
  const testing::ScopedVariable set("TMPDIR", root.path().c_str());
  const PrivateDirectory directory;
  ASSERT_FALSE(directory.path().empty());
  EXPECT_EQ(directory.path().parent_path(), root.path());
}

TEST(PrivateDirectory, LeftoversOfEndedRunsAreRemovedAndNothingElse) {
  TemporaryDirectory root;
  struct LeftoverCase {
    std::string name;
    std::string lock;  // the lock file's text; none: no lock file
    bool held;         // its lock held by a running run
    bool removed;
  };
  const std::vector<LeftoverCase> cases = {
      {"korax-scan-Ab12Cd", "4711\n", false, true},
      {"korax-scan-Ef34Gh", "4712\n", true, false},
      {"korax-scan-Ij56Kl", "", false, false},  // a run that is just starting
      {"korax-scan-Mn78Op", "-", false, false},
      {"korax-scan-test-Qr90St", "4713\n", false, false},
      {"korax-scan-Uv12W", "4714\n", false, false},
  };
  std::vector<int> held;
  for (const LeftoverCase& test : cases) {
    const fs::path directory = root.path() / test.name;
    writeFile(directory / "engine-temp", "x");
    if (test.lock != "-") writeFile(directory / "run.lock", test.lock);
    if (test.held) {
      held.push_back(::open((directory / "run.lock").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
    }
  }
  {
    const testing::ScopedVariable set("TMPDIR", root.path().c_str());
    const PrivateDirectory directory;
  }
  for (const LeftoverCase& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(fs::exists(root.path() / test.name), !test.removed);
  }
  for (const int descriptor : held) ::close(descriptor);
  // The run's own is gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(cases.size()) - 1);
}

}  // namespace
}  // namespace korax::scanner
