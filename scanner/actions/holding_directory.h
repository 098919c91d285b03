// SPDX-License-Identifier: GPL-2.0-or-later
// A directory of the run's own, made for one action beside the file acted
// on: once the file has been renamed into it, no one else can put another
// file under its name, so what is checked there is what is then deleted or
// moved on.  Beside the file, because only there is it surely on the same
// mount (a rename goes no further), and it takes just the rights that
// removing the file takes anyway.  It lives for one action; a run that ends
// before it can clear one leaves it behind, and the next run that acts in
// that directory puts the files in it back under their names.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/descriptor.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

// Ours, and no one else's to enter: a directory of this user's that only
// this user may open.
bool isPrivateDirectory(int descriptor);

// The names in the directory open as `directory`, but "." and "..".
std::vector<std::string> namesIn(int directory);

// What holding directories of runs that ended early left in a directory
// goes back under its names (never over another file; one whose name is
// taken stays), the empty directory goes; one a live run holds locked is
// left alone.  Each directory is looked through once by a run: one of these
// lives as long as the run.
class LeftoverSearch {
 public:
  void putBackIn(int directory);

 private:
  std::mutex mutex_;
  std::set<FileIdentity> lookedThrough_;
};

class HoldingDirectory {
 public:
  // Names of holding directories begin with this.
  static constexpr const char* kNamePrefix = ".korax-scan-hold-";

  // Made in the directory open as `parent`, once the leftovers there are
  // back.
  HoldingDirectory(int parent, LeftoverSearch& leftovers);
  // Removed when empty; a file that could not go back stays in it for the
  // next run to put back.
  ~HoldingDirectory();
  HoldingDirectory(const HoldingDirectory&) = delete;
  HoldingDirectory& operator=(const HoldingDirectory&) = delete;

  bool made() const { return descriptor_.valid(); }
  int error() const { return error_; }  // why it was not made
  int descriptor() const { return descriptor_.get(); }
  const std::string& name() const { return name_; }

 private:
  int parent_;
  Descriptor descriptor_{-1};
  int error_ = 0;
  std::string name_;
};

}  // namespace korax::scanner
