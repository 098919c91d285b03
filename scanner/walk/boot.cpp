// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/boot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/dos/descriptor.h"

namespace korax::scanner {
namespace fs = std::filesystem;

namespace {

// Finds the device numbers behind a directory with stat and turns them into device nodes by way of
// sysfs. No block device is opened until readBootSector is given one of those nodes. Failed stat,
// open and read calls come back as an Outcome carrying the errno.
constexpr std::size_t kSectorSize = 512;

std::string deviceNumber(dev_t device) { return std::to_string(major(device)) + ":" + std::to_string(minor(device)); }

// The device node of a block device by number: the kernel's own name in
// /dev when it is there, else /dev/block/MAJOR:MINOR.
fs::path deviceNode(const fs::path& sys_entry, const std::string& number) {
  std::error_code error;
  // The sysfs entry is a link into the device tree whose last component is the kernel's name: 8:1
  // may lead to .../sda/sda1, giving "sda1".
  const fs::path kernel_name = fs::canonical(sys_entry, error).filename();
  if (!error && fs::exists("/dev" / kernel_name, error)) return "/dev" / kernel_name;
  return fs::path("/dev/block") / number;
}

}  // namespace

std::variant<std::vector<BootSector>, Outcome> bootSectorsUnder(const fs::path& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return systemError(errno);
  const std::string number = deviceNumber(status.st_dev);
  const fs::path sys_entry = fs::path("/sys/dev/block") / number;
  std::error_code error;
  // Linux gives major number 0 to file systems without a block device of their own, such as tmpfs
  // or network mounts.
  if (major(status.st_dev) == 0 || !fs::exists(sys_entry, error))
    return Outcome(Reason::NoBlockDevice, number);
  std::vector<BootSector> sectors{{"Bootsektor", deviceNode(sys_entry, number)}};
  if (fs::exists(sys_entry / "partition", error)) {
    // The disk is the partition's parent in the kernel's device tree.
    const fs::path disk = fs::canonical(sys_entry, error).parent_path();
    std::ifstream dev_file(disk / "dev");
    std::string disk_number;
    if (!error && dev_file >> disk_number)
      sectors.push_back({"Master-Boot-Sektor", deviceNode(fs::path("/sys/dev/block") / disk_number, disk_number)});
  }
  return sectors;
}

SectorRead readBootSector(const fs::path& device) {
  const Descriptor descriptor(::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!descriptor.valid()) return {{}, systemError(errno)};
  std::string sector(kSectorSize, '\0');
  const ssize_t got = ::pread(descriptor.get(), sector.data(), sector.size(), 0);
  const int error = errno;
  if (got < 0) return {{}, systemError(error)};
  // A device shorter than a sector gives fewer bytes, an empty one an empty string, both without
  // an error.
  sector.resize(static_cast<std::size_t>(got));
  return {sector, {}};
}

}  // namespace korax::scanner
