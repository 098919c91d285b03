// SPDX-License-Identifier: GPL-2.0-or-later
#include "fuzz/program_harness.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace korax::fuzz {

namespace fs = std::filesystem;

ProgramHarness& ProgramHarness::instance() {
  static ProgramHarness harness;
  return harness;
}

// C: on drive_c, with the program directory in it.
ProgramHarness::TemporaryRoot::TemporaryRoot() {
  std::string pattern = (fs::temp_directory_path() / "korax-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory at " + pattern);
  path = pattern;
  fs::create_directories(path / "drive_c" / "KORAX");
  fs::create_directories(path / "prefix" / "dosdevices");
  fs::create_directory_symlink(path / "drive_c", path / "prefix" / "dosdevices" / "c:");
}

ProgramHarness::TemporaryRoot::~TemporaryRoot() {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

ProgramHarness::ProgramHarness()
    : backend_(&clock_), platform_(backend_, clock_, root_.path / "prefix"), runtime_(platform_) {
  platform_.dos.enterHostDirectory(root_.path / "drive_c");
  defineForms(runtime_, program_);
  for (int entry = 0; entry < forms::kDesktopSettings; ++entry)
    initialDesktop_[static_cast<std::size_t>(entry)] = runtime_.desktopSetting(entry);
  runtime_.form("Pfadang")["Text2"].setText(std::string(kProgramDirectory));
}

void ProgramHarness::writeDriveC(const fs::path& relative, std::string_view bytes) const {
  std::ofstream file(root_.path / "drive_c" / relative, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + relative.string());
}

// Back in the event loop afterwards, as the program is after a form
// closes: the run time lets go of the forms unloaded.
void ProgramHarness::unload(std::initializer_list<const char*> forms) {
  for (const char* name : forms)
    if (runtime_.isLoaded(name)) runtime_.form(name).unload();
  runtime_.runUntilIdle();
}

// Each change redraws the screen: only the entries that differ are set.
void ProgramHarness::resetDesktop() {
  for (int entry = 0; entry < forms::kDesktopSettings; ++entry) {
    const std::int16_t initial = initialDesktop_[static_cast<std::size_t>(entry)];
    if (runtime_.desktopSetting(entry) != initial) runtime_.setDesktopSetting(entry, initial);
  }
}

}  // namespace korax::fuzz
