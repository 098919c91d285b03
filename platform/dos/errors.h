// SPDX-License-Identifier: GPL-2.0-or-later
// The error model of the run time: a failing operation throws a DosError
// carrying the error number an old BASIC would report.  A routine arms its
// single failure path with try/catch and resumes where its design says; the
// event loop catches whatever a handler lets escape, so no error ends the
// program.
#pragma once

#include <stdexcept>
#include <string>

namespace korax {

enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  BadFileNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEnd = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  PermissionDenied = 70,
  DiskNotReady = 71,
  PathFileAccessError = 75,
  PathNotFound = 76,
  InvalidPropertyValue = 380,
};

class DosError : public std::runtime_error {
 public:
  explicit DosError(ErrorCode code, const std::string& detail = {})
      : std::runtime_error("error " + std::to_string(static_cast<int>(code)) +
                           (detail.empty() ? std::string() : ": " + detail)),
        code_(code) {}

  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

// Runs one step of a routine that goes on after a failing step ("resume
// next"); tells whether the step succeeded.
template <typename Step>
bool attempt(Step&& step) {
  try {
    step();
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace korax
