// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a piece of a test without the rights that let a process past file
// permissions (CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH), so that a file or
// directory without read rights cannot be read even where the tests run as
// root, as they do on the build machines.
//
// The piece runs on a thread of its own: Linux keeps capabilities per
// thread, so the rest of the test keeps its rights and can give the rights
// back afterwards.  A program the piece starts inherits the thread's; the two
// are taken out of the bounding set too, so not even a program started as
// root gets them back.  For a user without them the piece simply runs.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace korax {

// Empty when the calling thread has lost the two rights for good, else why
// it has not.
inline std::string dropFileRightsOfThisThread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, sets) != 0) return std::string("capget: ") + std::strerror(errno);
  for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    // Root gets every capability of the bounding set back at each exec.
    if (::geteuid() == 0 && ::prctl(PR_CAPBSET_READ, capability) == 1 && ::prctl(PR_CAPBSET_DROP, capability) != 0)
      return std::string("PR_CAPBSET_DROP: ") + std::strerror(errno);
    __user_cap_data_struct& set = sets[CAP_TO_INDEX(capability)];
    set.effective &= ~CAP_TO_MASK(capability);
    set.permitted &= ~CAP_TO_MASK(capability);  // the ambient set follows
    set.inheritable &= ~CAP_TO_MASK(capability);
  }
  if (::syscall(SYS_capset, &header, sets) != 0) return std::string("capset: ") + std::strerror(errno);
  return {};
}

inline void withoutFileRights(const std::function<void()>& piece) {
  std::thread unprivileged([&piece] {
    if (const std::string failure = dropFileRightsOfThisThread(); !failure.empty()) {
      ADD_FAILURE() << "cannot give up the rights over file permissions: " << failure;
      return;
    }
    try {
      piece();
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "exception: " << failure.what();
    }
  });
  unprivileged.join();
}

}  // namespace korax
