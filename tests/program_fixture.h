// SPDX-License-Identifier: GPL-2.0-or-later
// The program as a user meets it, on the headless screen: a fixture that
// starts it in a small DOS prefix of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/all_forms.h"
#include "platform/dos/clock.h"
#include "platform/dos/cp437.h"
#include "platform/forms/forms.h"
#include "platform/screen/headless_backend.h"
#include "platform/screen/platform.h"
#include "tests/test_directory.h"

namespace korax {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using forms::ControlKind;

// A switch definition file whose captions are the design texts of the
// boxes they name, and whose switches name their fields.
inline constexpr std::string_view kSwitchFile =
    "KORAX3,1\r\n"
    "Alle Files,/ALL,-\r\n"
    "Kein Speichertest,/NOMEM,-\r\n"
    "&EMS nicht benutzen,/NOEMS,-\r\n"
    "LZEXE und &PKLITE nicht,/NOCOMP,-,-\r\n"
    "/BOOT,-,/SUB,-,/ADL,-,/ADN,-,-\r\n"
    "/CLEAN,-,/DEL,-,/MOVE\r\n";

// The program's clock: the test's manual clock, with a look at the program
// whenever it sleeps on it.
class WatchedClock final : public Clock {
 public:
  explicit WatchedClock(ManualClock& clock) : clock_(clock) {}
  std::chrono::milliseconds timeOfDay() const override { return clock_.timeOfDay(); }
  std::chrono::milliseconds monotonic() const override { return clock_.monotonic(); }
  void sleepFor(std::chrono::milliseconds duration) override {
    if (onSleep) onSleep(duration);
    clock_.sleepFor(duration);
  }
  std::function<void(std::chrono::milliseconds)> onSleep;

 private:
  ManualClock& clock_;
};

constexpr std::chrono::milliseconds kStartTime = 7h + 5min + 9s;

// A prefix with C: on drive_c (and C:\WORK, C:\UTIL in it), A: a floppy
// without a disk, and D: on a CD-ROM when a test maps it.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() : clock_(kStartTime), programClock_(clock_), backend_(&clock_) {}

  void SetUp() override {
    fs::create_directories(root_ / "drive_c" / "WORK");
    fs::create_directories(root_ / "drive_c" / "UTIL");
    fs::create_directories(root_ / "cdrom" / "TOOLS");
    mapDrive("c:", root_ / "drive_c");
    mapDrive("a:", root_ / "no-disk");
  }

  void mapDrive(const std::string& entry, const fs::path& target) { korax::mapDrive(root_ / "prefix", entry, target); }
  void mapCdRom() { mapDrive("d:", root_ / "cdrom"); }
  // A file under the test's root, written byte for byte.
  void writeFile(const fs::path& relative, std::string_view bytes) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  std::string readFile(const fs::path& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The program as `korax` makes it, from a host working directory, with
  // no form loaded yet.
  void makeProgram(const fs::path& working_directory) {
    runtime_.reset();
    platform_.reset();
    program_ = Program{};
    const fs::path cd_rom = fs::canonical(root_ / "cdrom");
    platform_ = std::make_unique<Platform>(backend_, programClock_, root_ / "prefix", [cd_rom](const fs::path& target) {
      std::error_code ignored;
      return fs::equivalent(target, cd_rom, ignored) ? DriveType::CdRom : DriveType::Fixed;
    });
    platform_->dos.enterHostDirectory(working_directory);
    runtime_ = std::make_unique<forms::Runtime>(*platform_);
    defineForms(*runtime_, program_);
  }
  // Starts the program and runs it until the queued input is used up.
  void startIn(const fs::path& working_directory) {
    makeProgram(working_directory);
    runtime_->run("start");
  }
  void start() { startIn(root_ / "drive_c"); }

  // Runs the queued input; false once the program has ended.
  bool run() { return runtime_->runUntilIdle(); }

  forms::Form& form(std::string_view name) { return runtime_->form(name); }
  bool visible(std::string_view name) const { return runtime_->isLoaded(name) && runtime_->form(name).visible(); }
  std::string focused(std::string_view name) {
    const forms::Control* control = form(name).focused();
    return control == nullptr ? "" : control->name();
  }
  // The controls of a form in the order Tab takes the focus round it,
  // from the one that has it.
  std::vector<std::string> focusRound(std::string_view name) {
    constexpr std::size_t kMostControls = 64;  // more: the focus never comes back
    std::vector<std::string> round = {focused(name)};
    while (round.size() < kMostControls) {
      backend_.pressKey(KeyCode::Tab);
      run();
      if (focused(name) == round.front()) break;
      round.push_back(focused(name));
    }
    return round;
  }
  // What the screen shows in a row from a column on, as UTF-8.
  std::string shown(int row, int column, int width) const { return backend_.text(row, column, width); }

  // The rows of the screen that a form covers, as UTF-8 text and as its
  // background colours (one hex digit a cell).
  std::vector<std::string> textOf(const forms::Form& f) const {
    std::vector<std::string> rows;
    for (int row = f.top(); row < f.top() + f.height(); ++row) rows.push_back(shown(row, f.left(), f.width()));
    return rows;
  }
  std::vector<std::string> backgroundsOf(const forms::Form& f) const {
    std::vector<std::string> rows;
    for (int row = f.top(); row < f.top() + f.height(); ++row) {
      std::string colours;
      for (int column = f.left(); column < f.left() + f.width(); ++column)
        colours += "0123456789abcdef"[backend_.cell(row, column).background];
      rows.push_back(colours);
    }
    return rows;
  }

  TestDirectory root_;
  ManualClock clock_;
  WatchedClock programClock_;
  HeadlessBackend backend_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<forms::Runtime> runtime_;
  Program program_;
};

inline std::string utf8(std::string_view cp437_text) { return cp437::toUtf8(cp437_text); }

}  // namespace korax
