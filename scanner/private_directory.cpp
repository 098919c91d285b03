/*
 * Makes a directory with mkdtemp(), which fills in the X's of the pattern in place, and keeps the
 * path only on success, so that the destructor removes nothing it did not make; errors there are
 * ignored.
 */
#include "scanner/private_directory.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace korax::scanner {
namespace {

std::string temporaryBase() {
  if (const char* base = std::getenv("TMPDIR"); base != nullptr && *base != '\0') return base;
  if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

}  // namespace

PrivateDirectory::PrivateDirectory() {
  std::string pattern = temporaryBase() + "/korax-scan-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

PrivateDirectory::~PrivateDirectory() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace korax::scanner
