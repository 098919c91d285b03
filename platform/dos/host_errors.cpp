// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/host_errors.h"

#include <cerrno>
#include <cstring>

namespace korax {

// Sorts errno values into the run time's error codes, on which throwErrno builds its exception; a
// value without a case of its own, such as EIO, becomes DeviceIoError.
ErrorCode errorFor(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::PermissionDenied;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyFiles;
    case ENOENT:
      return ErrorCode::FileNotFound;
    case ENOTDIR:
      return ErrorCode::PathNotFound;
    case ENAMETOOLONG:
      return ErrorCode::BadFileName;
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ELOOP:
      return ErrorCode::PathFileAccessError;
    default:
      return ErrorCode::DeviceIoError;
  }
}

[[noreturn]] void throwErrno(const std::filesystem::path& path) {
  // Copied first, because building the path text may allocate and change errno before it is used.
  const int error_number = errno;
  throw DosError(errorFor(error_number), path.string() + ": " + std::strerror(error_number));
}

}  // namespace korax
