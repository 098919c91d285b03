// SPDX-License-Identifier: GPL-2.0-or-later
// A forms run time on the headless screen over a small DOS prefix of its
// own: C: with \TOOLS\SUB and \Daten, D: empty, A: a drive without a disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/forms/forms.h"
#include "platform/screen/headless_backend.h"
#include "platform/screen/platform.h"
#include "tests/test_directory.h"

namespace korax::forms {

class FormsFixture : public ::testing::Test {
 protected:
  FormsFixture() : backend(&clock), platform(backend, clock, makePrefix()), runtime(platform) {}

  std::filesystem::path makePrefix() {
    namespace fs = std::filesystem;
    prefix_ = directory_ / "prefix";
    fs::create_directories(prefix_ / "drive_c" / "TOOLS" / "SUB");
    fs::create_directories(prefix_ / "drive_c" / "Daten");
    fs::create_directories(prefix_ / "drive_d");
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    fs::create_directory_symlink("../drive_d", prefix_ / "dosdevices" / "d:");
    fs::create_directory_symlink("../missing", prefix_ / "dosdevices" / "a:");
    return prefix_;
  }

  TestDirectory directory_;
  std::filesystem::path prefix_;
  ManualClock clock;
  HeadlessBackend backend;
  Platform platform;
  Runtime runtime;
};

}  // namespace korax::forms
