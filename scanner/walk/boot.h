// SPDX-License-Identifier: GPL-2.0-or-later
// The boot sectors under a drive: the first sector of the block device that
// holds the drive's directory and, when that is a partition, the master boot
// sector of its disk.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "scanner/report/outcome.h"

namespace korax::scanner {

struct BootSector {
  std::string what;             // "Bootsektor" or "Master-Boot-Sektor" (UTF-8)
  std::filesystem::path device;  // /dev/block/MAJOR:MINOR or the like
};

// The sectors to read, or why there are none.
std::variant<std::vector<BootSector>, Outcome> bootSectorsUnder(const std::filesystem::path& directory);

struct SectorRead {
  std::string bytes;  // the first 512 bytes of the device
  Outcome error;      // when it cannot be read
};
SectorRead readBootSector(const std::filesystem::path& device);

}  // namespace korax::scanner
