// SPDX-License-Identifier: GPL-2.0-or-later
#include "shared/ready_installation.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/dos/errors.h"

namespace korax {
namespace fs = std::filesystem;

namespace {

// The settings file as KORAX writes it, with the design values of the
// forms but for the two directories.
constexpr std::string_view kSettingsFile =
    "C:\\SCANNER\r\n"
    "C:\\KORAX\r\n"
    " 0 \r\n"
    "-1 \r\n"
    " 0 \r\n"
    " 0 \r\n"
    " 0 \r\n"
    " 0 \r\n"
    " 0 \r\n"
    "/MANY /PAUSE\r\n"
    "C:\\TEMP\r\n"
    " 0 \r\n"
    " 0 \r\n"
    " 0 \r\n"
    " 0 \r\n";

bool writeWhole(const fs::path& file, std::string_view contents) {
  const fs::path temporary = file.string() + ".neu";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

}  // namespace

// Installed, the scanner is korax-scan on the PATH, a bare "scan" being too
// generic a name there; in the build tree it is scan.
fs::path scannerBesideProgram() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path installed = program.parent_path() / "korax-scan";
  return fs::exists(installed, error) ? installed : program.parent_path() / "scan";
}

void setUpReadyInstallation(DosFileSystem& dos, const fs::path& scanner) {
  fs::path drive_c;
  try {
    drive_c = dos.resolveExisting("C:\\");
  } catch (const DosError&) {
    return;
  }
  std::error_code error;
  if (fs::create_directories(drive_c / "KORAX", error); !error)
    writeWhole(drive_c / "KORAX" / "KORAX3.PRG", bundledSwitchDefinitionFile());
  if (fs::create_directories(drive_c / "SCANNER", error); !error && !scanner.empty())
    fs::create_symlink(scanner, drive_c / "SCANNER" / "scan", error);
  if (writeWhole(drive_c / "KORAX3.CFG", kSettingsFile))
    attempt([&dos] { dos.setAttributes("C:\\KORAX3.CFG", kAttributeHidden | kAttributeSystem); });
}

}  // namespace korax
