// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/dos_interrupts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/dos/errors.h"
#include "tests/test_directory.h"

namespace korax {
namespace {

namespace fs = std::filesystem;

// Drive C: with a file and a directory, D: not ready, and CD-ROM drives at
// E: and F: when the test asks for them (told apart by the probe).
class DosInterruptsTest : public ::testing::Test {
 protected:
  // D: is linked to a directory that is never created, which is what the "drive not ready" case
  // relies on.
  void SetUp() override {
    // This also creates "c" itself, which must exist before File.txt is written: an ofstream that
    // cannot open its file fails without a word.
    fs::create_directories(root_ / "c" / "Dir");
    fs::create_directories(root_ / "cd");
    std::ofstream(root_ / "c" / "File.txt") << "x";
    link("c:", root_ / "c");
    link("d:", root_ / "gone");
  }

  void link(const std::string& entry, const fs::path& target) { mapDrive(root_ / "prefix", entry, target); }
  // Unmapping works on drives that were not mapped too, because fs::remove only returns false for
  // a missing entry; the first case starts that way.
  void mapCdRoms(bool mapped) {
    for (const char* entry : {"e:", "f:"}) {
      if (mapped) link(entry, root_ / "cd");
      else fs::remove(root_ / "prefix" / "dosdevices" / entry);
    }
  }
  DosFileSystem fileSystem() const {
    // The canonical path is captured by value, so the probe stays valid after this function has
    // returned.
    const fs::path cd = fs::canonical(root_ / "cd");
    return DosFileSystem(root_ / "prefix", [cd](const fs::path& target) {
      return target == cd ? DriveType::CdRom : DriveType::Fixed;
    });
  }

  TestDirectory root_;
};

struct Case {
  const char* name;
  bool with_cd_roms;
  std::int16_t interrupt_number;
  RegisterBlock in;
  const char* dos_path;  // placed at DS:DX when given
  RegisterBlock expected;
};

// The registers not named here keep RegisterBlock's defaults, in the input and in the expected
// block alike.
RegisterBlock registers(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, std::uint16_t flags = 0) {
  RegisterBlock block;
  block.ax = ax;
  block.bx = bx;
  block.cx = cx;
  block.flags = flags;
  return block;
}

// Comparing register by register makes a failure name the one that differs, and also catches a
// call that changes a register it should leave alone.
void expectSame(const RegisterBlock& actual, const RegisterBlock& expected) {
  EXPECT_EQ(actual.ax, expected.ax);
  EXPECT_EQ(actual.bx, expected.bx);
  EXPECT_EQ(actual.cx, expected.cx);
  EXPECT_EQ(actual.dx, expected.dx);
  EXPECT_EQ(actual.bp, expected.bp);
  EXPECT_EQ(actual.si, expected.si);
  EXPECT_EQ(actual.di, expected.di);
  EXPECT_EQ(actual.flags, expected.flags);
  EXPECT_EQ(actual.ds, expected.ds);
  EXPECT_EQ(actual.es, expected.es);
}

TEST_F(DosInterruptsTest, AnswersCdRomAndAttributeCallsThroughTheRegisters) {
  constexpr std::uint16_t kCarry = kCarryFlag;
  constexpr std::uint16_t kOtherFlags = 0x0200;  // interrupts enabled: must survive
  // Drives count from A: = 0 in CX, so two CD-ROMs from E: answer BX = 2 and CX = 4. The failing
  // 0x4301 calls put the DOS error in AX and set carry, leaving the other flags as they were.
  const Case cases[] = {
      {"no CD-ROM: BX stays 0", false, 0x2F, registers(0x1500, 0, 7), nullptr, registers(0x1500, 0, 7)},
      {"two CD-ROMs from E:", true, 0x2F, registers(0x1500, 0, 0), nullptr, registers(0x1500, 2, 4)},
      {"E: is a CD-ROM", true, 0x2F, registers(0x150B, 0, 4), nullptr, registers(0x5AD8, 0xADAD, 4)},
      {"C: is none", true, 0x2F, registers(0x150B, 0, 2), nullptr, registers(0, 0xADAD, 2)},
      {"no such drive number", true, 0x2F, registers(0x150B, 0, 300), nullptr, registers(0, 0xADAD, 300)},
      {"set attributes clears carry", false, 0x21, registers(0x4301, 0, 2, kCarry | kOtherFlags), "c:\\file.txt",
       registers(0x4301, 0, 2, kOtherFlags)},
      {"set attributes of a directory", false, 0x21, registers(0x4301, 0, 2), "C:\\DIR",
       registers(0x4301, 0, 2)},
      {"file not found", false, 0x21, registers(0x4301, 0, 2, kOtherFlags), "C:\\NONE.TXT",
       registers(2, 0, 2, kCarry | kOtherFlags)},
      {"path not found", false, 0x21, registers(0x4301, 0, 2), "C:\\NODIR\\FILE.TXT", registers(3, 0, 2, kCarry)},
      {"bad name", false, 0x21, registers(0x4301, 0, 2), "C:\\DIR\\\\FILE.TXT", registers(3, 0, 2, kCarry)},
      {"invalid drive", false, 0x21, registers(0x4301, 0, 2), "Q:\\FILE.TXT", registers(15, 0, 2, kCarry)},
      {"drive not ready", false, 0x21, registers(0x4301, 0, 2), "D:\\FILE.TXT", registers(21, 0, 2, kCarry)},
      {"other DOS function", false, 0x21, registers(0x4300, 1, 2, kCarry), "C:\\FILE.TXT",
       registers(0x4300, 1, 2, kCarry)},
      {"other interrupt", true, 0x13, registers(0x1500, 1, 2), nullptr, registers(0x1500, 1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The drives are mapped before the file system is built over the prefix.
    mapCdRoms(c.with_cd_roms);
    DosFileSystem dos = fileSystem();
    DosMemory memory;
    RegisterBlock in = c.in;
    RegisterBlock expected = c.expected;
    if (c.dos_path != nullptr) {
      // The pointer goes into the expected block as well, so the call must hand DS:DX back
      // unchanged.
      const FarPointer name = memory.store(c.dos_path);
      in.ds = expected.ds = name.segment;
      in.dx = expected.dx = name.offset;
    }
    RegisterBlock out;
    DosInterrupts(dos, memory).call(c.interrupt_number, in, out);
    expectSame(out, expected);
    if (c.with_cd_roms) mapCdRoms(false);
  }
}

TEST(DosMemoryTest, StoresStringsAndRejectsPointersOutsideIt) {
  DosMemory memory;
  // The sixteen characters before "C:" fill exactly one segment step, so segment + 1 with the same
  // offset points at the "C".
  const FarPointer first = memory.store("0123456789abcdefC:\\A.TXT");
  // The literal is split because a hex escape takes in all hex digits that follow: "\x81ber" would
  // read "be" as part of the number.
  const FarPointer second = memory.store("\x81" "ber");
  EXPECT_EQ(memory.readString(first), "0123456789abcdefC:\\A.TXT");
  EXPECT_EQ(memory.readString(second), "\x81" "ber");
  // The same bytes reached through another segment:offset pair.
  EXPECT_EQ(memory.readString({static_cast<std::uint16_t>(first.segment + 1), first.offset}), "C:\\A.TXT");
  EXPECT_FALSE(memory.readString({0, 0}));
  // 0x1000 segments are 64 KB, which puts this pointer past the memory's end, as 0:0 lies before
  // its start.
  EXPECT_FALSE(memory.readString({static_cast<std::uint16_t>(DosMemory::kSegment + 0x1000), 0}));
  EXPECT_THROW(memory.store(std::string(DosMemory::kSize, 'x')), DosError);
  memory.clear();
  // After clear() storing begins at offset 0 again.
  EXPECT_EQ(memory.store("x").offset, 0);
}

TEST_F(DosInterruptsTest, PointerOutsideDosMemoryIsPathNotFound) {
  DosFileSystem dos = fileSystem();
  DosMemory memory;
  // DS and DX keep their defaults, and no string is stored that they could point to.
  RegisterBlock in = registers(0x4301, 0, 2);
  RegisterBlock out;
  DosInterrupts(dos, memory).call(0x21, in, out);  // DS:DX = 0000:0000
  EXPECT_EQ(out.ax, 3);
  EXPECT_EQ(out.flags & kCarryFlag, kCarryFlag);
}

}  // namespace
}  // namespace korax
