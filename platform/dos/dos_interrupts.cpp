// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/dos_interrupts.h"

#include <algorithm>

#include "platform/dos/errors.h"

namespace korax {
namespace {

// DOS error codes returned in AX with the carry flag.
constexpr std::uint16_t kDosFileNotFound = 2;
constexpr std::uint16_t kDosPathNotFound = 3;
constexpr std::uint16_t kDosAccessDenied = 5;
constexpr std::uint16_t kDosInvalidDrive = 15;
constexpr std::uint16_t kDosNotReady = 21;

// What the CD-ROM extension answers in AX for a CD-ROM drive, and in BX to
// show it is installed.
constexpr std::uint16_t kCdRomDriveAnswer = 0x5AD8;
constexpr std::uint16_t kCdRomSignature = 0xADAD;

// Codes without a case of their own, DeviceIoError for one, end as access denied.
std::uint16_t dosErrorFor(ErrorCode code) {
  switch (code) {
    case ErrorCode::FileNotFound: return kDosFileNotFound;
    case ErrorCode::PathNotFound:
    case ErrorCode::BadFileName: return kDosPathNotFound;
    case ErrorCode::DiskNotReady: return kDosNotReady;
    default: return kDosAccessDenied;
  }
}

}  // namespace

FarPointer DosMemory::store(std::string_view bytes) {
  // The test is >= so that one byte stays free for the NUL: into an empty segment 65535 bytes fit
  // and 65536 throw. As used_ never passes kSize, the subtraction cannot wrap, and the offset
  // below fits 16 bits.
  if (bytes.size() >= kSize - used_) throw DosError(ErrorCode::Overflow, "DOS memory full");
  const auto offset = static_cast<std::uint16_t>(used_);
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(used_));
  bytes_[used_ + bytes.size()] = '\0';
  used_ += bytes.size() + 1;
  return {kSegment, offset};
}

std::optional<std::string> DosMemory::readString(FarPointer pointer) const {
  // Works on the linear address, so different pairs can name one byte: 2001:0000 and 2000:0010
  // both give 16.
  const long linear = pointer.segment * 16L + pointer.offset - kSegment * 16L;
  if (linear < 0 || linear >= static_cast<long>(kSize)) return std::nullopt;
  const auto begin = bytes_.begin() + linear;
  const auto end = std::find(begin, bytes_.end(), '\0');
  if (end == bytes_.end()) return std::nullopt;
  return std::string(begin, end);
}

void DosInterrupts::call(std::int16_t interrupt_number, const RegisterBlock& in, RegisterBlock& out) {
  // Starting from a copy is what hands the registers of an unhandled call back unchanged.
  out = in;
  try {
    if (interrupt_number == 0x21 && in.ax == 0x4301) setFileAttributes(in, out);
    if (interrupt_number == 0x2F) cdRomExtension(in, out);
  } catch (...) {
    // The drives could not be looked at: answer as a DOS would on a failing disk.
    out = in;
    // Only INT 21h reports through the carry flag; a failed INT 2Fh looks as if no extension were
    // installed.
    if (interrupt_number == 0x21) {
      out.flags = static_cast<std::uint16_t>(in.flags | kCarryFlag);
      out.ax = kDosAccessDenied;
    }
  }
}

void DosInterrupts::setFileAttributes(const RegisterBlock& in, RegisterBlock& out) {
  const auto fail = [&out](std::uint16_t dos_error) {
    out.flags = static_cast<std::uint16_t>(out.flags | kCarryFlag);
    out.ax = dos_error;
  };
  const auto dos_path = memory_.readString({in.ds, in.dx});
  if (!dos_path) return fail(kDosPathNotFound);
  try {
    const std::string full = fileSystem_.fullPath(*dos_path);
    if (!fileSystem_.drive(full[0])) return fail(kDosInvalidDrive);
    fileSystem_.setAttributes(full, in.cx);
    // The copy of the caller's flags may hold a set carry, so success has to clear it.
    out.flags = static_cast<std::uint16_t>(out.flags & ~kCarryFlag);
  } catch (const DosError& error) {
    // Exceptions other than DosError go on to call(), which answers access denied.
    fail(dosErrorFor(error.code()));
  }
}

void DosInterrupts::cdRomExtension(const RegisterBlock& in, RegisterBlock& out) {
  if (in.ax == 0x1500) {
    const auto drives = fileSystem_.drives();
    const auto isCdRom = [](const DriveInfo& info) { return info.type == DriveType::CdRom; };
    const auto cd_roms = std::count_if(drives.begin(), drives.end(), isCdRom);
    // BX keeps the caller's value here, so a caller that sent 0 reads a count of 0.
    if (cd_roms == 0) return;
    const auto first = std::find_if(drives.begin(), drives.end(), isCdRom);
    out.bx = static_cast<std::uint16_t>(cd_roms);
    // Drives count from A as 0: with CD-ROM drives D and F, in that order, BX is 2 and CX is 3.
    out.cx = static_cast<std::uint16_t>(first->letter - 'A');
  } else if (in.ax == 0x150B) {
    // The bound keeps the letter within A to Z; a higher number counts as no drive and gets AX 0,
    // with the signature still in BX.
    const auto info = in.cx < 26 ? fileSystem_.drive(static_cast<char>('A' + in.cx)) : std::nullopt;
    out.ax = info && info->type == DriveType::CdRom ? kCdRomDriveAnswer : 0;
    out.bx = kCdRomSignature;
  }
}

}  // namespace korax
