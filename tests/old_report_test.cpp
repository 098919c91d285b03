// SPDX-License-Identifier: GPL-2.0-or-later
// A report that a run did not write is never shown as that run's result:
// one that could not be removed before the run and stayed as it was, and
// one older than the run, bring a message box that says that no new report
// was written and why, instead of the viewer.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "program_fixture.h"
#include "tests/without_file_rights.h"

namespace korax {
namespace {

// Sets or clears the flag that keeps a file from being changed, removed or
// renamed, even by root; false where the file system or the rights do not
// allow it.
bool setImmutable(const fs::path& path, bool immutable) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  int flags = 0;
  bool done = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(file);
  return done;
}

// How the report of an earlier run is kept from being removed.
enum class Kept {
  No,
  Immutable,           // the file system refuses to change or remove it
  ReadOnly,            // DOS's read-only attribute: KORAX does not remove it
  UnwritableDirectory  // its directory has no write rights, which KORAX lacks too
};

class OldReportTest : public ProgramTest {
 protected:
  std::string wholeScreen() const {
    std::string text;
    for (int row = 0; row < platform_->screen.rows(); ++row) text += shown(row, 0, TextScreen::kColumns) + "\n";
    return text;
  }
};

constexpr const char* kNotRemoved = "Es wurde kein neuer Bericht geschrieben: der alte ließ sich nicht löschen.";
constexpr const char* kOlderThanTheRun = "Es wurde kein neuer Bericht geschrieben: die Datei ist älter als der Lauf.";

TEST_F(OldReportTest, AReportTheRunDidNotWriteIsNamedAsSuch) {
  // The scanner's report, a host path below the prefix's drive C:.
  const std::string report = "\"$KORAX_PREFIX/../drive_c/PRG/KORAXREP.DAT\"";
  const std::string writes = "printf 'Neuer Bericht\\r\\n' 2>/dev/null > " + report + "\n";
  const struct {
    const char* name;
    Kept kept;
    std::string scanner;           // after #!/bin/sh
    const char* notice = nullptr;  // the message box's text; nullptr: the viewer shows
    const char* shown = nullptr;   // the viewer's first line
    bool futureTime = false;       // the old report's time lies after the run
    bool cleanDialog = false;
  } cases[] = {
      {"an old report the file system keeps, a scanner that cannot write it", Kept::Immutable, writes, kNotRemoved},
      {"an old read-only report, a scanner that writes none", Kept::ReadOnly, ":\n", kNotRemoved},
      {"the same from the clean dialog", Kept::ReadOnly, ":\n", kNotRemoved, nullptr, false, true},
      {"an old report in a directory that cannot be written, a scanner that writes none", Kept::UnwritableDirectory,
       ":\n", kNotRemoved},
      {"an old read-only report with a time after the run, a scanner that writes none", Kept::ReadOnly, ":\n",
       kNotRemoved, nullptr, true},
      {"a report older than the run in the place of the removed one", Kept::No,
       writes + "touch -d '2001-02-03 04:05:06' " + report + "\n", kOlderThanTheRun},
      // Written anew, where the old one stayed: the new one shows.
      {"an old read-only report that the scanner writes over", Kept::ReadOnly, writes, nullptr, "Neuer Bericht"},
      {"an old report in a directory that cannot be written, written over", Kept::UnwritableDirectory, writes,
       nullptr, "Neuer Bericht"},
      {"an old report with a time after the run, written over", Kept::ReadOnly, writes, nullptr, "Neuer Bericht",
       true},
  };
  const fs::path directory = root_ / "drive_c" / "PRG";
  const fs::path old_report = directory / "KORAXREP.DAT";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(directory);
    fs::permissions(directory, fs::perms::owner_all);
    writeFile("drive_c/PRG/KORAXREP.DAT", "Alter Bericht\r\nKeine Viren gefunden.\r\n");
    writeFile("drive_c/SCANNER/scan", "#!/bin/sh\n" + c.scanner);
    fs::permissions(root_ / "drive_c" / "SCANNER" / "scan", fs::perms::owner_all);
    if (c.futureTime) fs::last_write_time(old_report, fs::file_time_type::clock::now() + std::chrono::hours(1));
    if (c.kept == Kept::ReadOnly) fs::permissions(old_report, fs::perms::owner_read);
    if (c.kept == Kept::UnwritableDirectory)
      fs::permissions(directory, fs::perms::owner_read | fs::perms::owner_exec);
    if (c.kept == Kept::Immutable && !setImmutable(old_report, true)) {
      std::cout << "SKIPPED: " << c.name << ": the file system has no immutable files here\n";
      continue;
    }

    // Every picture from the launch on: the box is gone again once the
    // script has closed it.
    const auto launch = [&] {
      SCOPED_TRACE(c.name);  // also on the thread without file rights
      start();
      form("Pfadang")["Text1"].setText("C:\\SCANNER");
      form("Pfadang")["Text2"].setText("C:\\PRG");
      if (c.cleanDialog) {
        backend_.pressAlt('C');
        run();
        form("Clean")["Text1"].setText("C:\\");
      } else {
        backend_.pressAlt('S');
        run();
      }
      std::string pictures;
      backend_.onPresent = [&](const Frame&) { pictures += wholeScreen(); };
      backend_.pressAlt(c.cleanDialog ? 'O' : 'L');
      // OK in the box, or Esc in the viewer.
      backend_.pressKey(c.notice != nullptr ? KeyCode::Enter : KeyCode::Escape);
      run();
      backend_.onPresent = nullptr;
      EXPECT_EQ(pictures.find("Alter Bericht"), std::string::npos) << wholeScreen();
      if (c.notice != nullptr) {
        EXPECT_NE(pictures.find(c.notice), std::string::npos) << wholeScreen();
        EXPECT_EQ(pictures.find("REPORT - DATEI"), std::string::npos);
      } else {
        EXPECT_NE(pictures.find(c.shown), std::string::npos) << wholeScreen();
        EXPECT_EQ(pictures.find("Es wurde kein neuer Bericht"), std::string::npos);
      }
      EXPECT_FALSE(runtime_->isLoaded("Datles2"));
      EXPECT_FALSE(runtime_->formsHidden());
      EXPECT_TRUE(visible(c.cleanDialog ? "Clean" : "scanv2"));
    };
    if (c.kept == Kept::UnwritableDirectory) {
      withoutFileRights(launch);
    } else {
      launch();
    }
    if (c.kept == Kept::Immutable) setImmutable(old_report, false);
    fs::permissions(directory, fs::perms::owner_all);
    fs::remove(old_report);
  }
}

}  // namespace
}  // namespace korax
