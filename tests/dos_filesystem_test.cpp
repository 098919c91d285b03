// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/dos_filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/errors.h"
#include "tests/error_of.h"
#include "tests/test_directory.h"
#include "tests/without_file_rights.h"

namespace korax {
namespace {

namespace fs = std::filesystem;

// A prefix of its own in the test's directory, with drive C: mapped to
// `root/c` and nothing else unless a test adds it.
class DosFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { mapDrive("c:", root_ / "c"); }

  fs::path prefix() const { return root_ / "prefix"; }
  fs::path lockedDirectory() const { return root_ / "locked"; }
  // The target is created first, so a test that wants a dangling drive has to make the link
  // itself. The call needs its korax:: because this member hides the free function of the same
  // name.
  void mapDrive(const std::string& entry, const fs::path& target) {
    fs::create_directories(target);
    korax::mapDrive(prefix(), entry, target);
  }
  // The temporary stream is closed at the end of its statement, so the byte is written before the
  // test goes on. An existing file is truncated.
  void makeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }

  TestDirectory root_;
};

TEST_F(DosFileSystemTest, MissingPrefixIsCreatedWithDrivesCAndZOnly) {
  const fs::path fresh = root_ / "fresh";
  DosFileSystem dos(fresh);
  EXPECT_TRUE(fs::is_directory(fresh / "drive_c"));
  // The link is relative to dosdevices, so it still points into the prefix after the whole prefix
  // is moved.
  EXPECT_EQ(fs::read_symlink(fresh / "dosdevices" / "c:"), "../drive_c");
  EXPECT_EQ(fs::read_symlink(fresh / "dosdevices" / "z:"), "/");
  std::vector<std::string> entries;
  // The iterator does not follow directory links by default. That matters for z:, which would
  // otherwise lead it through the whole host file system.
  for (const auto& entry : fs::recursive_directory_iterator(fresh))
    entries.push_back(entry.path().lexically_relative(fresh).string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"dosdevices", "dosdevices/c:", "dosdevices/z:", "drive_c"}));
  EXPECT_EQ(dos.drive('c')->target, fs::canonical(fresh / "drive_c"));

  // An existing prefix is left as it is, even without a C: drive.
  fs::remove(fresh / "dosdevices" / "c:");
  DosFileSystem again(fresh);
  // symlink_status looks at the link itself. A plain exists would follow it and also report false
  // for a link that is there but dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fresh / "dosdevices" / "c:")));
  EXPECT_FALSE(again.drive('C'));
}

TEST_F(DosFileSystemTest, FullPathFoldsDotsSeparatorsAndCurrentDirectories) {
  fs::create_directories(root_ / "c" / "TOOLS");
  mapDrive("d:", root_ / "d");
  DosFileSystem dos(prefix());
  dos.changeDirectory("C:\\TOOLS");
  struct Case {
    std::string input;
    std::string expected;  // empty: BadFileName
  };
  // Relative input starts at C:\TOOLS, and surplus ".." components stop at the root. Q: is not
  // mapped and still passes, so the folding does not depend on the drive being there. One trailing
  // separator is dropped, but an empty component between two separators is an error. The last
  // input carries its length of 6 because a plain literal would end at the NUL.
  const Case cases[] = {
      {"X.DAT", "C:\\TOOLS\\X.DAT"},
      {"..\\..\\..\\X.DAT", "C:\\X.DAT"},
      {"c:/util/./sub/../x.dat", "C:\\util\\x.dat"},
      {"\\UTIL\\", "C:\\UTIL"},
      {"C:", "C:\\TOOLS"},
      {"d:", "D:\\"},
      {"D:..", "D:\\"},
      {"Q:\\A", "Q:\\A"},
      {"C:\\UTIL\\\\x.dat", ""},
      {"C:\\\\", ""},
      {"", ""},
      {"1:\\X", ""},
      {"C:\\A:B", ""},
      {std::string("C:\\A\0B", 6), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    if (c.expected.empty())
      EXPECT_EQ(errorOf([&] { dos.fullPath(c.input); }), ErrorCode::BadFileName);
    else
      EXPECT_EQ(dos.fullPath(c.input), c.expected);
  }
}

TEST_F(DosFileSystemTest, ComponentsAreFoundCaseInsensitivelyExactNameFirst) {
  makeFile(root_ / "c" / "Foo");
  makeFile(root_ / "c" / "foo");
  makeFile(root_ / "c" / "Dir" / "\u00fcber.txt");  // über.txt
  makeFile(root_ / "c" / "plain");
  DosFileSystem dos(prefix());
  struct Case {
    std::string dos_path;
    fs::path expected;  // relative to drive C:; empty: the error below
    std::optional<ErrorCode> error;
  };
  // Both spellings of the umlaut find the same file: 81h is ü and 9Ah is Ü, so case folding goes
  // beyond ASCII. The literals are split because the hex escape would otherwise take in the
  // letters "be" that follow. A missing last component is FileNotFound; a missing component before
  // it, or a plain file in its place, is PathNotFound.
  const Case cases[] = {
      {"C:\\foo", "foo", {}},
      {"C:\\Foo", "Foo", {}},
      {"C:\\FOO", "Foo", {}},  // 'F' sorts before 'f'
      {"c:\\fOO", "Foo", {}},
      {"C:\\DIR\\\x81" "ber.txt", "Dir/\u00fcber.txt", {}},
      {"C:\\dir\\\x9a" "BER.TXT", "Dir/\u00fcber.txt", {}},
      {"C:\\", "", {}},
      {"C:\\DIR\\MISSING", {}, ErrorCode::FileNotFound},
      {"C:\\NODIR\\FOO", {}, ErrorCode::PathNotFound},
      {"C:\\PLAIN\\FOO", {}, ErrorCode::PathNotFound},
  };
  // Expected paths are built on the canonical directory, since the temporary directory may itself
  // be reached through a link.
  const fs::path drive_c = fs::canonical(root_ / "c");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_path);
    // The root case has an empty expected path but no error, so the error field decides. Joining
    // drive_c with an empty path would add a trailing separator and the comparison would fail.
    if (c.error)
      EXPECT_EQ(errorOf([&] { dos.resolveExisting(c.dos_path); }), c.error);
    else
      EXPECT_EQ(dos.resolveExisting(c.dos_path), c.expected.empty() ? drive_c : drive_c / c.expected);
  }
}

TEST_F(DosFileSystemTest, ResolveForCreateKeepsTheGivenCaseOfNewNames) {
  makeFile(root_ / "c" / "Foo");
  fs::create_directories(root_ / "c" / "Sub");
  DosFileSystem dos(prefix());
  const fs::path drive_c = fs::canonical(root_ / "c");
  // The existing directory takes its spelling from the disk, the new name from the caller.
  EXPECT_EQ(dos.resolveForCreate("C:\\SUB\\NewFile.Txt"), drive_c / "Sub" / "NewFile.Txt");
  // A name that already exists in another case resolves to that file, so creating it does not
  // leave FOO beside Foo.
  EXPECT_EQ(dos.resolveForCreate("C:\\FOO"), drive_c / "Foo");
  EXPECT_EQ(dos.resolveForCreate("C:\\\x81" "ber"), drive_c / "\u00fcber");
  EXPECT_EQ(errorOf([&] { dos.resolveForCreate("C:\\NODIR\\X"); }), ErrorCode::PathNotFound);
  // The root leaves no last component to create, which is a bad name and not a missing path.
  EXPECT_EQ(errorOf([&] { dos.resolveForCreate("C:\\"); }), ErrorCode::BadFileName);
}

// The host takes names of up to 255 bytes; a longer one cannot exist there,
// and DOS hears "bad file name" rather than a missing file or path.
TEST_F(DosFileSystemTest, NameTooLongForTheHostIsABadFileName) {
  fs::create_directories(root_ / "c" / "Dir");
  DosFileSystem dos(prefix());
  const std::string too_long(256, 'A');
  // The limit applies to the converted name: these 128 characters would pass if DOS characters
  // were counted.
  const std::string umlauts(128, '\x81');  // 128 characters, 256 bytes in UTF-8
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // C:\DIR exists, so in the cases below it only the long name can cause the error. The lambdas
  // hold references to the locals above and are run in the loop below, while those are still
  // alive.
  const Case cases[] = {
      {"existing file", [&] { dos.resolveExisting("C:\\DIR\\" + too_long); }},
      {"directory on the way", [&] { dos.resolveExisting("C:\\" + too_long + "\\X.DAT"); }},
      {"umlauts", [&] { dos.resolveExisting("C:\\" + umlauts); }},
      {"file to create", [&] { dos.resolveForCreate("C:\\DIR\\" + too_long); }},
      {"directory to enter", [&] { dos.changeDirectory("C:\\" + too_long); }},
      {"attributes", [&] { dos.attributes("C:\\" + too_long); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(c.call), ErrorCode::BadFileName);
  }
  // The longest name the host takes is only missing.
  EXPECT_EQ(errorOf([&] { dos.resolveExisting("C:\\" + std::string(255, 'A')); }), ErrorCode::FileNotFound);
}

TEST_F(DosFileSystemTest, SubdirectoriesLeaveOutNamesDosCannotName) {
  // A quote or a control character would split a command line the picked
  // name is put into: PICKED" D: " would add drive D: as a target.
  for (const char* name : {"Beta", "alpha", "\u00dcnter", "back\\slash", "snow\u2603", "PICKED\" D: \"",
                           "tab\tbed", "line\nfeed", "delete\x7f", "bell\x07"})
    fs::create_directories(root_ / "c" / "list" / name);
  makeFile(root_ / "c" / "list" / "file.txt");
  DosFileSystem dos(prefix());
  // The order ignores case: by byte value "Beta" would come before "alpha". The results are in
  // code page 437, so Ü comes back as 9Ah, and file.txt is left out because it is no directory.
  EXPECT_EQ(dos.subdirectories("C:\\LIST"), (std::vector<std::string>{"alpha", "Beta", "\x9anter"}));
  EXPECT_EQ(errorOf([&] { dos.subdirectories("C:\\LIST\\FILE.TXT"); }), ErrorCode::PathNotFound);
  // The left-out names cannot be reached either.
  EXPECT_EQ(errorOf([&] { dos.resolveExisting("C:\\LIST\\BACK"); }), ErrorCode::FileNotFound);
}

TEST_F(DosFileSystemTest, DrivesAreMappedReadyAndTypedByTheirEntries) {
  mapDrive("A:", root_ / "floppy");
  fs::create_directories(prefix() / "dosdevices" / "D:");  // a directory entry, upper case
  // The target is not created, so the link dangles. The drive is still expected in the list, but
  // not ready, and the same holds for f:, whose target is a plain file.
  fs::create_directory_symlink(root_ / "gone", prefix() / "dosdevices" / "e:");
  makeFile(root_ / "plain");
  fs::create_directory_symlink(root_ / "plain", prefix() / "dosdevices" / "f:");
  mapDrive("g:", root_ / "cd");
  // B: shares its target with G:, which the callback below calls a CD-ROM. B: is still expected to
  // be removable, so for this letter the letter outweighs the callback.
  mapDrive("b:", root_ / "cd");
  const fs::path cd = fs::canonical(root_ / "cd");
  // The comparison is with the canonical path, so it matches only if the callback is handed the
  // resolved target and not the link.
  DosFileSystem dos(prefix(), [&cd](const fs::path& target) {
    return target == cd ? DriveType::CdRom : DriveType::Fixed;
  });

  struct Case {
    char letter;
    DriveType type;
    bool ready;
  };
  const Case cases[] = {
      {'A', DriveType::Removable, true}, {'B', DriveType::Removable, true}, {'C', DriveType::Fixed, true},
      {'D', DriveType::Fixed, true},     {'E', DriveType::Fixed, false},    {'F', DriveType::Fixed, false},
      {'G', DriveType::CdRom, true},
  };
  std::vector<char> listed;
  for (const DriveInfo& info : dos.drives()) listed.push_back(info.letter);
  // The letters come sorted and in upper case, although the entries were made in another order and
  // in mixed case.
  EXPECT_EQ(listed, (std::vector<char>{'A', 'B', 'C', 'D', 'E', 'F', 'G'}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    // Asks with the lower case letter, 'a' for 'A', while the answer must carry the upper case
    // one.
    const auto info = dos.drive(static_cast<char>(c.letter - 'A' + 'a'));
    // An assertion that ends the test, because the next lines dereference the result.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->letter, c.letter);
    EXPECT_EQ(info->type, c.type);
    EXPECT_EQ(info->ready, c.ready);
    const std::string root{c.letter, ':', '\\'};
    // No error is expected from a ready drive. A drive that is mapped but unusable gives
    // DiskNotReady for paths and for switching alike, unlike the unmapped Q: below, where the two
    // calls report different errors.
    const auto expected_error = c.ready ? std::nullopt : std::optional(ErrorCode::DiskNotReady);
    EXPECT_EQ(errorOf([&] { dos.resolveExisting(root); }), expected_error);
    EXPECT_EQ(errorOf([&] { dos.setCurrentDrive(c.letter); }), expected_error);
  }

  EXPECT_FALSE(dos.drive('Q'));
  EXPECT_EQ(errorOf([&] { dos.setCurrentDrive('Q'); }), ErrorCode::IllegalFunctionCall);
  EXPECT_EQ(errorOf([&] { dos.resolveExisting("Q:\\X"); }), ErrorCode::PathNotFound);
}

TEST_F(DosFileSystemTest, UnreadableTargetIsNotReady) {
  mapDrive("d:", lockedDirectory());
  // The rights are taken away after mapDrive has created the directory and the link to it.
  fs::permissions(lockedDirectory(), fs::perms::none);
  // Permission bits do not hold back root, so the checks run inside withoutFileRights to see the
  // directory as unreadable.
  withoutFileRights([this] {
    DosFileSystem dos(prefix());
    EXPECT_FALSE(dos.drive('D')->ready);
    EXPECT_EQ(errorOf([&] { dos.resolveExisting("D:\\"); }), ErrorCode::DiskNotReady);
  });
}

TEST_F(DosFileSystemTest, EachDriveKeepsItsOwnCurrentDirectory) {
  fs::create_directories(root_ / "c" / "Tools" / "Sub");
  fs::create_directories(root_ / "d" / "Work");
  makeFile(root_ / "c" / "Tools" / "file.txt");
  mapDrive("d:", root_ / "d");
  DosFileSystem dos(prefix());
  dos.changeDirectory("TOOLS");
  // Changing the directory of D: leaves C: the current drive; switching takes setCurrentDrive.
  dos.changeDirectory("D:\\WORK");
  EXPECT_EQ(dos.currentDrive(), 'C');
  EXPECT_EQ(dos.currentDirectory(), "C:\\Tools");  // the case found on disk
  EXPECT_EQ(dos.currentDirectory('d'), "D:\\Work");
  // Without a separator after the colon, the path is relative to the current directory of D:, not
  // to its root.
  EXPECT_EQ(dos.fullPath("D:X.DAT"), "D:\\Work\\X.DAT");
  // From C:\Tools this enters Sub, goes back to Tools with the first "..", reaches the root with
  // the second and stays there for the other two.
  dos.changeDirectory("sub\\..\\..\\..\\..");
  EXPECT_EQ(dos.currentDirectory('C'), "C:\\");
  dos.setCurrentDrive('d');
  EXPECT_EQ(dos.currentDirectory(), "D:\\Work");
  EXPECT_EQ(errorOf([&] { dos.changeDirectory("C:\\TOOLS\\FILE.TXT"); }), ErrorCode::PathNotFound);
  EXPECT_EQ(errorOf([&] { dos.changeDirectory("C:\\MISSING"); }), ErrorCode::PathNotFound);
  // The two failed changes above must leave the directory of C: as it was.
  EXPECT_EQ(dos.currentDirectory('C'), "C:\\");
}

TEST_F(DosFileSystemTest, StartDirectoryComesFromTheDeepestDriveHoldingIt) {
  mapDrive("e:", root_ / "c" / "deep");
  mapDrive("d:", root_ / "c" / "deep");  // same target as E:, lower letter
  for (const char* directory : {"c/deep/Sub", "c/other", "outside/x", "c/snow\u2603"})
    fs::create_directories(root_ / directory);
  DosFileSystem dos(prefix());
  struct Case {
    fs::path host;
    std::string expected;
  };
  // The first directory lies under C:, D: and E:. The longer target beats C:, and the lower letter
  // then decides for D:. The third case leaves C: in \other, so the fourth also shows that falling
  // back resets C: to its root.
  const Case cases[] = {
      {root_ / "c" / "deep" / "Sub", "D:\\Sub"},
      {root_ / "c" / "deep", "D:\\"},
      {root_ / "c" / "other" / ".", "C:\\other"},
      {root_ / "outside" / "x", "C:\\"},
      {root_ / "c" / "snow\u2603", "C:\\"},  // not nameable in DOS: the drive's root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host.string());
    // Starting from E: each time shows that enterHostDirectory switches the drive itself, even
    // when it falls back to C:.
    dos.setCurrentDrive('E');
    dos.enterHostDirectory(c.host);
    EXPECT_EQ(dos.currentDirectory(), c.expected);
  }
  // x.dat is not created anywhere, so the translation works on the path and needs no existing
  // file. Where enterHostDirectory falls back to a root, dosPathOf returns nothing, as the next
  // two checks show.
  EXPECT_EQ(dos.dosPathOf(root_ / "c" / "deep" / "Sub" / "x.dat"), "D:\\Sub\\x.dat");
  EXPECT_FALSE(dos.dosPathOf(root_ / "outside"));
  EXPECT_FALSE(dos.dosPathOf(root_ / "c" / "snow\u2603"));
}

TEST_F(DosFileSystemTest, AttributesAreKeptAsHexTextInUserDosattrib) {
  makeFile(root_ / "c" / "File.txt");
  fs::create_directories(root_ / "c" / "Dir");
  const fs::path host_file = root_ / "c" / "File.txt";
  // Probes with a harmless attribute on the real file, so that a file system without user
  // attributes skips the test instead of failing it.
  if (::setxattr(host_file.c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "the temp file system keeps no user extended attributes";
  DosFileSystem dos(prefix());
  // A file without the attribute reads as 0, and a directory has its directory bit without
  // anything being stored.
  EXPECT_EQ(dos.attributes("C:\\FILE.TXT"), 0);
  EXPECT_EQ(dos.attributes("C:\\DIR"), kAttributeDirectory);

  struct Case {
    std::uint16_t attributes;
    std::string raw;
  };
  // The flags are combined into one number in lower case hex without leading zeros: hidden with
  // system gives 0x6, hidden with archive 0x22. Clearing all flags stores "0x0" and does not
  // remove the attribute.
  const Case cases[] = {
      {kAttributeHidden | kAttributeSystem, "0x6"},
      {kAttributeHidden | kAttributeArchive, "0x22"},
      {0, "0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    dos.setAttributes("c:\\file.txt", c.attributes);
    char raw[16] = {};
    // getxattr adds no terminating NUL, so the string is built from the returned length. The
    // longest 16-bit value, such as "0xffff", takes 6 of the 16 bytes.
    const ssize_t length = ::getxattr(host_file.c_str(), "user.DOSATTRIB", raw, sizeof raw);
    // A failure returns -1, which the cast below would turn into a huge length.
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(raw, static_cast<std::size_t>(length)), c.raw);
    EXPECT_EQ(dos.attributes("C:\\FILE.TXT"), c.attributes);
  }
  dos.setAttributes("C:\\DIR", kAttributeDirectory | kAttributeHidden);
  EXPECT_EQ(dos.attributes("C:\\DIR"), kAttributeDirectory | kAttributeHidden);
  EXPECT_EQ(errorOf([&] { dos.setAttributes("C:\\MISSING", kAttributeHidden); }), ErrorCode::FileNotFound);
  EXPECT_EQ(errorOf([&] { dos.attributes("C:\\MISSING"); }), ErrorCode::FileNotFound);
}

}  // namespace
}  // namespace korax
