// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/walk.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "scanner/engine/content_type.h"
#include "scanner/walk/dos_name.h"
#include "tests/scanner/test_files.h"
#include "tests/without_file_rights.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFile;

struct Walked {
  std::vector<std::string> files;
  std::vector<std::uint64_t> sizes;
  std::vector<std::string> errors;
  int directories = 0;
  std::vector<std::string> leftOut;  // by the exclusions
};

// host is where the walk starts on this machine, dos the name under which its entries are
// reported.
struct WalkTarget {
  fs::path host;
  std::string dos;
};

// One walker over the targets in turn, as a run has it; `on_file` is called
// with each file met, as the run's queue takes it.
Walked walk(const std::vector<WalkTarget>& targets, bool subdirectories, const std::vector<fs::path>& excluded = {},
            const std::function<void(const WalkEntry&)>& on_file = {}) {
  Walked walked;
  const std::atomic<bool> never = false;
  Walker walker({[&walked, &on_file](WalkEntry entry) {
                   walked.files.push_back(entry.dosPath);
                   walked.sizes.push_back(entry.size);
                   if (on_file) on_file(entry);
                 },
                 [&walked](const std::string& dos_path, int) { walked.errors.push_back(dos_path); },
                 [&walked] { ++walked.directories; },
                 [&walked](const fs::path&, const std::string& dos_path) { walked.leftOut.push_back(dos_path); }},
                never);
  for (const fs::path& path : excluded) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    walker.exclude({status.st_dev, status.st_ino}, S_ISDIR(status.st_mode));
  }
  for (const WalkTarget& target : targets) walker.walk(target.host, target.dos, subdirectories);
  return walked;
}

Walked walk(const fs::path& host, const std::string& dos, bool subdirectories,
            const std::vector<fs::path>& excluded = {}) {
  return walk({{host, dos}}, subdirectories, excluded);
}

TEST(Walk, VisitsEachFileOnceInNameOrder) {
  TemporaryDirectory root;
  const fs::path tree = root.path() / "tree";
  // Written before a.com, so that the order of creation cannot pass for the order of names.
  writeFile(tree / "b.com", "bb");
  writeFile(tree / "a.com", "a");
  writeFile(tree / "sub" / "c.com", "ccc");
  writeFile(tree / "sub" / "deeper" / "d.com", "dddd");
  writeFile(root.path() / "outside" / "o.com", "o");
  fs::create_directory_symlink("..", tree / "sub" / "loop");                 // a loop
  fs::create_directory_symlink(root.path() / "outside", tree / "away");      // out of the target
  fs::create_symlink(root.path() / "outside" / "o.com", tree / "link.com");  // a file out of the target
  ::mkfifo((tree / "pipe").c_str(), 0600);                                  // not a file to read

  const Walked with = walk(tree, "C:\\TREE", true);
  EXPECT_EQ(with.files, (std::vector<std::string>{"C:\\TREE\\a.com", "C:\\TREE\\b.com", "C:\\TREE\\sub\\c.com",
                                                  "C:\\TREE\\sub\\deeper\\d.com"}));
  // The sizes, which decide the order in which the files are scanned.
  EXPECT_EQ(with.sizes, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(with.errors.empty());
  // The tree itself, sub and deeper. The two directory links add nothing to the count.
  EXPECT_EQ(with.directories, 3);

  const Walked without = walk(tree, "C:\\TREE", false);
  EXPECT_EQ(without.files, (std::vector<std::string>{"C:\\TREE\\a.com", "C:\\TREE\\b.com"}));
  EXPECT_EQ(without.directories, 1);
}

// Sibling directories, too, are walked in name order, each with all below
// it before the next, whatever order they were made in: the report of a
// tree reads the same on every machine and every run.
TEST(Walk, SiblingDirectoriesInNameOrderWhateverTheyWereMadeIn) {
  TemporaryDirectory root;
  const fs::path tree = root.path() / "tree";
  for (const char* name : {"m", "b", "z", "a"}) writeFile(tree / name / "x.com", name);
  writeFile(tree / "b" / "unten" / "y.com", "y");
  writeFile(tree / "b" / "davor" / "y.com", "y");
  writeFile(tree / "top.com", "t");
  EXPECT_EQ(walk(tree, "C:\\TREE", true).files,
            (std::vector<std::string>{"C:\\TREE\\top.com", "C:\\TREE\\a\\x.com", "C:\\TREE\\b\\x.com",
                                      "C:\\TREE\\b\\davor\\y.com", "C:\\TREE\\b\\unten\\y.com", "C:\\TREE\\m\\x.com",
                                      "C:\\TREE\\z\\x.com"}));
}

// A link given as the target is followed, unlike one met inside a tree. A target that is a file is
// reported under exactly the DOS name given for it.
TEST(Walk, TargetMayBeAFileOrALink) {
  TemporaryDirectory root;
  writeFile(root.path() / "real" / "x.exe", "x");
  fs::create_directory_symlink(root.path() / "real", root.path() / "drive");
  EXPECT_EQ(walk(root.path() / "real" / "x.exe", "C:\\X.EXE", true).files, std::vector<std::string>{"C:\\X.EXE"});
  // The DOS root already ends in a backslash, so the walker must not put in a second one.
  EXPECT_EQ(walk(root.path() / "drive", "D:\\", true).files, std::vector<std::string>{"D:\\x.exe"});
  // A missing target is an error, whereas a directory that vanishes during the walk is not, as a
  // test below shows.
  EXPECT_EQ(walk(root.path() / "fehlt", "C:\\FEHLT", true).errors, std::vector<std::string>{"C:\\FEHLT"});
}

TEST(Walk, LeavesOutExcludedFilesAndDirectories) {
  TemporaryDirectory root;
  writeFile(root.path() / "keep.com", "k");
  writeFile(root.path() / "skip.com", "s");
  writeFile(root.path() / "skipdir" / "inner.com", "i");
  const Walked walked = walk(root.path(), "C:\\", true, {root.path() / "skip.com", root.path() / "skipdir"});
  EXPECT_EQ(walked.files, std::vector<std::string>{"C:\\keep.com"});
  // Each is said once, the directory without what lies in it.
  EXPECT_EQ(walked.leftOut, (std::vector<std::string>{"C:\\skip.com", "C:\\skipdir"}));
}

// Uses the trees of the running machine, skipping those it does not have. A count of zero
// directories means that not even a target named outright is entered.
TEST(Walk, NeverEntersTheKernelsTrees) {
  for (const char* tree : {"/proc", "/sys", "/dev"}) {
    SCOPED_TRACE(tree);
    if (!fs::is_directory(tree)) continue;
    const Walked walked = walk(tree, "Z:\\", true);
    EXPECT_TRUE(walked.files.empty());
    EXPECT_EQ(walked.directories, 0);
  }
}

// A directory that cannot be entered is reported, and the walk goes on;
// one that went away after it was listed (the holding directory of an
// action on a file of an earlier target, say) is gone, and no error.
TEST(Walk, DirectoriesThatCannotBeEnteredAndTheWalkGoesOn) {
  struct EnterCase {
    std::string name;
    std::function<void(const fs::path& directory)> beforeTheWalk;    // done to the directory "gone"
    bool excludeAFile;                                                // so that each entry is looked at first
    std::function<void(const fs::path& directory)> afterItIsListed;  // when the file before it is met
    std::vector<std::string> errors;
  };
  const auto closed = [](const fs::path& directory) { fs::permissions(directory, fs::perms::none); };
  const auto removed = [](const fs::path& directory) { fs::remove_all(directory); };
  // The walker reports the files of a directory before it goes down into the subdirectories. So
  // when a.com is met, "gone" is already listed but not yet opened, and removing it then hits the
  // gap these rows are about.
  const std::vector<EnterCase> cases = {
      {"without rights", closed, false, {}, {"C:\\gone"}},
      {"without rights, each entry looked at", closed, true, {}, {"C:\\gone"}},
      {"gone before it is opened", {}, false, removed, {}},
      {"gone before it is looked at", {}, true, removed, {}},
  };
  for (const EnterCase& test : cases) {
    SCOPED_TRACE(test.name);
    TemporaryDirectory root;
    writeFile(root.path() / "a.com", "a");
    writeFile(root.path() / "gone" / "x.com", "x");
    writeFile(root.path() / "open" / "y.com", "y");
    writeFile(root.path() / "skip.com", "s");
    const fs::path gone = root.path() / "gone";
    if (test.beforeTheWalk) test.beforeTheWalk(gone);
    const std::vector<fs::path> excluded =
        test.excludeAFile ? std::vector<fs::path>{root.path() / "skip.com"} : std::vector<fs::path>{};
    Walked walked;
    // A process with root's rights can open a directory of mode 0, and the rows without rights
    // would then see no error.
    withoutFileRights([&] {
      walked = walk({{root.path(), "C:\\"}}, true, excluded, [&](const WalkEntry& entry) {
        if (entry.dosPath == "C:\\a.com" && test.afterItIsListed) test.afterItIsListed(gone);
      });
    });
    std::error_code ignored;
    // Gives the rights back so that the directory and its contents can be removed at the end. In
    // the rows that removed it the call fails, which is why the error is taken and ignored.
    fs::permissions(gone, fs::perms::owner_all, ignored);
    std::vector<std::string> files{"C:\\a.com", "C:\\open\\y.com"};
    // skip.com comes before open\y.com although "open" sorts before "skip", because files go ahead
    // of subdirectories. It is missing when it serves as the excluded file.
    if (!test.excludeAFile) files.insert(files.begin() + 1, "C:\\skip.com");
    EXPECT_EQ(walked.files, files);
    EXPECT_EQ(walked.errors, test.errors);
  }
}

TEST(Walk, HostNamesDosCannotShow) {
  // The two bytes C3 BC are one character and give one byte, 81. A character without a counterpart
  // gives a question mark for each of its bytes instead, so the euro sign turns into three.
  EXPECT_EQ(dosNameOf("gr\xc3\xbcn.com"), "gr\x81n.com");
  EXPECT_EQ(dosNameOf("\xe2\x82\xac.com"), "???.com");  // the euro sign is not in code page 437
  EXPECT_EQ(dosNameOf("\xff\xfe"), "??");                // not UTF-8 at all
}

TEST(ContentType, ProgramsDocumentsScriptsAndArchives) {
  struct TypeCase {
    std::string name;
    std::string head;
    bool scanned;
  };
  // A single block of zeros with the mark at offset 257; its name "backup" gives no hint.
  std::string tar(512, '\0');
  tar.replace(257, 5, "ustar");
  // An old tar header: a name, and the checksum of its block.
  std::string old_tar(512, '\0');
  old_tar.replace(0, 8, "file.exe");
  // The checksum field counts as eight blanks while the sum is taken, so it must be filled before
  // the loop.
  old_tar.replace(148, 8, "        ");
  unsigned sum = 0;
  // Added as unsigned, since a char of 80 hex or more could otherwise count as negative. Here the
  // name gives 784 and the blanks 256, together 1040, which is 002020 in octal.
  for (const char ch : old_tar) sum += static_cast<unsigned char>(ch);
  char octal[8];
  std::snprintf(octal, sizeof octal, "%06o", sum);
  // Six digits and a NUL take seven bytes; the eighth byte of the field keeps its blank.
  old_tar.replace(148, 7, std::string(octal) + '\0');
  // Turning the f into a g raises the true sum to 1041 while the field still says 1040, so the
  // block must not pass as an archive.
  std::string wrong_sum = old_tar;
  wrong_sum[0] = 'g';
  // The mark ends at byte 32774, so a caller has to hand over at least that much of the file for a
  // CD image to be recognised.
  std::string cd_image(32769 + 5, '\0');
  cd_image.replace(32769, 5, "CD001");
  // A plain literal ends at its first NUL when it becomes a string, so heads that need their NULs
  // are built with a length. "\x7f" stands apart from "ELF" because E is a hex digit and would be
  // read into the escape.
  const std::vector<TypeCase> cases = {
      {"prog", "\x7f" "ELF\x02\x01", true},
      {"setup.bin", "MZ\x90\x00", true},
      {"run", "#!/bin/sh\n", true},
      {"brief.docx", std::string("PK\x03\x04", 4), true},
      {"alt.doc", "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", true},
      {"x.pdf", "%PDF-1.7", true},
      {"seite.txt", "\xef\xbb\xbf  <!DOCTYPE html>", true},
      {"backup", tar, true},
      {"data.gz", "\x1f\x8b\x08", true},
      {"old.tar", old_tar, true},
      {"kaputt.tar", wrong_sum, false},
      {"archiv.cpio", "070701000A", true},
      {"archiv-le.cpio", "\xc7\x71\x00\x01", true},
      {"prog.hqx", "(This file must be converted with BinHex 4.0)", true},
      {"post", "From test@example.com Mon Jan  1 00:00:00 2024\n", true},
      {"brief.eml", "Received: from mail\r\n", true},
      {"winmail.dat", "\x78\x9f\x3e\x22\x01", true},
      {"spiel.sis", std::string("\0\0\0\x01\x12\x3a\0\x10\x19\x04\0\x10", 12), true},
      {"seite.htm", "<a href=\"x\">", true},
      {"bild.svg", "\n<svg xmlns=", true},
      {"code.uue", "begin 644 clam.exe\n", true},
      {"cd.iso", cd_image, true},
      {"preis.txt", "< 5 Euro", false},
      {"FORMAT.COM", "\xe9\x12\x34", true},  // a DOS program has no mark of its own
      {"AUTOEXEC.BAT", "@echo off", true},
      {"notiz.txt", "Einkaufen: Brot", false},
      {"bild.png", "\x89PNG\r\n", false},
      {"leer", "", false},
      {"com", "plain", false},  // a name without an extension
  };
  for (const TypeCase& test : cases) {
    SCOPED_TRACE(test.name);
    // Neither argument decides alone: preis.txt begins with "<" but with no tag, and stays out,
    // while FORMAT.COM is taken for its extension.
    EXPECT_EQ(isProgramDocumentOrArchive(test.head, test.name), test.scanned);
  }
}

}  // namespace
}  // namespace korax::scanner
