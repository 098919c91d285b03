// SPDX-License-Identifier: GPL-2.0-or-later
// The program as the fuzz targets drive it: one DOS prefix in a temporary
// directory, made once per process, with C: on its drive_c and C:\KORAX as
// the program directory, and one run time on the headless screen with every
// form of the program defined.  Targets write the file under test into the
// prefix and then load the form that reads it, as the program does.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/all_forms.h"
#include "fuzz/check.h"
#include "platform/dos/clock.h"
#include "platform/forms/forms.h"
#include "platform/screen/headless_backend.h"
#include "platform/screen/platform.h"

namespace korax::fuzz {

// The program directory every target sets, as Pfadang.Text2 holds it.
inline constexpr std::string_view kProgramDirectory = "C:\\KORAX";

class ProgramHarness {
 public:
  // The one harness of the process; made at the first call.
  static ProgramHarness& instance();
  ProgramHarness(const ProgramHarness&) = delete;
  ProgramHarness& operator=(const ProgramHarness&) = delete;

  forms::Runtime& runtime() { return runtime_; }
  Platform& platform() { return platform_; }
  Program& program() { return program_; }
  const std::filesystem::path& root() const { return root_.path; }

  // Writes `bytes` to the host file of drive C: at `relative` (such as
  // "KORAX/KORAX3.PRG"), replacing what was there.
  void writeDriveC(const std::filesystem::path& relative, std::string_view bytes) const;
  // Unloads the named forms that are loaded, so that the next touch loads
  // them afresh with their design values and their Load runs again.
  void unload(std::initializer_list<const char*> forms);
  // Puts the 18 desktop settings back to what the run time began with.
  void resetDesktop();

 private:
  ProgramHarness();
  // The temporary directory, removed with all it holds once everything
  // that may use it has gone.
  struct TemporaryRoot {
    TemporaryRoot();
    ~TemporaryRoot();
    TemporaryRoot(const TemporaryRoot&) = delete;
    TemporaryRoot& operator=(const TemporaryRoot&) = delete;
    std::filesystem::path path;
  };

  TemporaryRoot root_;
  ManualClock clock_;
  HeadlessBackend backend_;
  Platform platform_;
  forms::Runtime runtime_;
  Program program_;
  std::array<std::int16_t, forms::kDesktopSettings> initialDesktop_{};
};

}  // namespace korax::fuzz
