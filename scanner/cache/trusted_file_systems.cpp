// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/cache/trusted_file_systems.h"

#include <sys/statfs.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace korax::scanner {
namespace {

constexpr std::uint32_t kTrustedFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0x794C7630,  // overlayfs (containers)
};

}  // namespace

bool TrustedFileSystems::keepsChangeTimes(int descriptor, dev_t device) {
  // One answer serves every file on the device; `descriptor` matters only the first time.
  if (const auto known = known_.find(device); known != known_.end()) return known->second;
  struct statfs status {};
  // A failed fstatfs counts as not keeping them. f_type may be a signed type, in which 0x9123683E
  // can come out negative; the cast makes both sides unsigned 32-bit values.
  const bool trusted = ::fstatfs(descriptor, &status) == 0 &&
                       std::find(std::begin(kTrustedFileSystems), std::end(kTrustedFileSystems),
                                 static_cast<std::uint32_t>(status.f_type)) != std::end(kTrustedFileSystems);
  // A failure is remembered as well, so that device stays at false for this object's life.
  known_[device] = trusted;
  return trusted;
}

}  // namespace korax::scanner
