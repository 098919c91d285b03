// SPDX-License-Identifier: GPL-2.0-or-later
// Prints the DOS attributes that KORAX keeps on a host file (the extended
// attribute user.DOSATTRIB), or nothing when it has none.  Exit status 3:
// the file system keeps no extended attributes.
// Usage: dosattrib <file>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Aufruf: dosattrib <Datei>\n", stderr);
    return 2;
  }
  char value[64];
  const ssize_t length = ::getxattr(argv[1], "user.DOSATTRIB", value, sizeof value);
  if (length > 0) std::fwrite(value, 1, static_cast<std::size_t>(length), stdout);
  if (length < 0 && errno == ENOTSUP) return 3;
  return 0;
}
