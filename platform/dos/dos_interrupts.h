// SPDX-License-Identifier: GPL-2.0-or-later
// The few DOS and CD-ROM extension services KORAX calls as interrupts, on
// top of the DOS drives of the host.  A caller fills a register block, puts
// any string it hands over into the emulated DOS memory and points DS:DX at it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_filesystem.h"

namespace korax {

struct RegisterBlock {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0, ds = 0, es = 0;
};

inline constexpr std::uint16_t kCarryFlag = 0x0001;

struct FarPointer {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// One 64 KiB segment of DOS memory, handed out from the bottom up.
class DosMemory {
 public:
  static constexpr std::uint16_t kSegment = 0x2000;
  static constexpr std::size_t kSize = 0x10000;

  // Places `bytes` and a closing NUL; throws DosError(Overflow) when the
  // segment is full.
  FarPointer store(std::string_view bytes);
  // The zero-terminated string at `pointer`; nullopt when it lies outside
  // this memory or runs past its end without a NUL.
  std::optional<std::string> readString(FarPointer pointer) const;
  // Gives all of the memory back.
  void clear() { used_ = 0; }

 private:
  std::array<char, kSize> bytes_{};
  std::size_t used_ = 0;
};

class DosInterrupts {
 public:
  DosInterrupts(DosFileSystem& file_system, DosMemory& memory) : fileSystem_(file_system), memory_(memory) {}

  // INT 21h AX=4301h (set file attributes) and INT 2Fh AX=1500h / 150Bh (the
  // CD-ROM extension).  Any other call leaves the registers as they came,
  // as when nothing is installed.  Never throws: a failure sets the carry
  // flag with the DOS error code in AX.
  void call(std::int16_t interrupt_number, const RegisterBlock& in, RegisterBlock& out);

 private:
  void setFileAttributes(const RegisterBlock& in, RegisterBlock& out);
  void cdRomExtension(const RegisterBlock& in, RegisterBlock& out);

  DosFileSystem& fileSystem_;
  DosMemory& memory_;
};

}  // namespace korax
