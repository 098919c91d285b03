// SPDX-License-Identifier: GPL-2.0-or-later
// Which file systems keep change times that stand for a file's contents:
// those whose change time the kernel sets on every write and change of
// times, to the nanosecond.  Elsewhere (FAT keeps the creation time in its
// place, a network file system the server's clock) a file may change
// behind an unchanged state, and the cache keeps only its digest.
#pragma once

#include <sys/types.h>

#include <map>

namespace korax::scanner {

// The file systems met so far, each asked once.  Not for two threads at a
// time.
class TrustedFileSystems {
 public:
  // Whether the file system of `descriptor`, an open file on `device`,
  // keeps such change times.
  bool keepsChangeTimes(int descriptor, dev_t device);

 private:
  std::map<dev_t, bool> known_;
};

}  // namespace korax::scanner
