// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/dos_name.h"

#include "platform/dos/cp437.h"

namespace korax::scanner {

std::string dosNameOf(const std::string& host_name) {
  if (auto name = cp437::fromUtf8(host_name)) return *name;
  std::string name;
  for (const char byte : host_name) name += static_cast<unsigned char>(byte) < 0x80 ? byte : '?';
  return name;
}

}  // namespace korax::scanner
