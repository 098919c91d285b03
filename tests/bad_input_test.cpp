// SPDX-License-Identifier: GPL-2.0-or-later
// Bad inputs in the four files the program reads, on the headless screen:
// the settings file C:\KORAX3.CFG, the switch definition file KORAX3.PRG,
// controlp.ini and the scanner's report KORAXREP.DAT.  Whatever stands at
// a file's place, the program comes up, the form that reads the file opens
// and closes, the program ends, and what the user keeps at that place is
// as it was (the settings file alone is the program's to rewrite).  Then a
// program directory on a drive that is not ready or behind a broken prefix
// entry, and a full disk under the two files the program writes.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "tests/file_size_limit.h"
#include "tests/without_file_rights.h"

namespace korax {
namespace {

// What stands at a place, so that two looks can be compared: the kind of
// entry, a link's target, and a readable file's bytes.
std::string lookAt(const fs::path& place) {
  std::error_code error;
  const fs::file_status own = fs::symlink_status(place, error);
  std::string look;
  if (fs::is_symlink(own)) {
    look = "link to " + fs::read_symlink(place, error).string() + ": ";
  }
  const fs::file_status status = fs::status(place, error);
  if (!fs::exists(status)) return look + "nothing";
  if (fs::is_directory(status)) {
    look += "directory of";
    for (const auto& entry : fs::directory_iterator(place, error)) look += " " + entry.path().filename().string();
    return look;
  }
  if (fs::is_fifo(status)) return look + "pipe";
  std::ifstream in(place, std::ios::binary);
  if (!in) return look + "unreadable file of " + std::to_string(fs::file_size(place, error)) + " bytes";
  return look + "file: " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The control characters of a file but those of its CR LF line ends, as
// decimal numbers.
std::string controlCharactersIn(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string found;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    const bool line_end = bytes.compare(at, 2, "\r\n") == 0 || (byte == '\n' && at > 0 && bytes[at - 1] == '\r');
    if ((byte < 0x20 || byte == 0x7F) && !line_end) found += std::to_string(byte) + " ";
  }
  return found;
}

// What the reader makes of a row: the same as of no file, the same as of
// the sound file, or something else that only must not stop the program.
enum class ReadsAs { NoFile, SoundFile, Anything };

// Puts nothing, bytes, a link, a directory, a pipe or an unreadable file at
// a place.
struct BadInput {
  const char* name;
  std::function<void(const fs::path& place)> put;
  ReadsAs reads;
  bool needs_unprivileged = false;  // tried without the rights that read any file
};

void putBytes(const fs::path& place, std::string_view bytes) { std::ofstream(place, std::ios::binary) << bytes; }

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::mt19937 random(12);
  for (char& byte : bytes) byte = static_cast<char>(random() % 256);
  return bytes;
}

// The rows every file gets; `good` is a sound file of its kind, `out_of_range`
// one whose values lie outside what the file's fields may hold.
std::vector<BadInput> badInputs(const std::string& good, const std::string& out_of_range) {
  const std::size_t middle = good.size() / 2;
  return {
      {"missing", [](const fs::path&) {}, ReadsAs::NoFile},
      {"empty", [](const fs::path& p) { putBytes(p, ""); }, ReadsAs::Anything},
      {"binary", [](const fs::path& p) { putBytes(p, randomBytes(64 * 1024)); }, ReadsAs::Anything},
      {"a line of 10 MB", [](const fs::path& p) { putBytes(p, std::string(10 * 1024 * 1024, '7') + "\r\n"); },
       ReadsAs::Anything},
      {"Ctrl-Z in the middle",
       [=](const fs::path& p) { putBytes(p, good.substr(0, middle) + "\x1A" + good.substr(middle)); },
       ReadsAs::Anything},
      {"a NUL in the middle",
       [=](const fs::path& p) { putBytes(p, good.substr(0, middle) + std::string(1, '\0') + good.substr(middle)); },
       ReadsAs::Anything},
      {"no final line end", [=](const fs::path& p) { putBytes(p, good.substr(0, good.size() - 2)); },
       ReadsAs::SoundFile},
      {"LF line ends only",
       [=](const fs::path& p) {
         std::string unix_lines;
         for (const char c : good)
           if (c != '\r') unix_lines += c;
         putBytes(p, unix_lines);
       },
       ReadsAs::SoundFile},
      {"values out of range", [=](const fs::path& p) { putBytes(p, out_of_range); }, ReadsAs::Anything},
      {"a symbolic link to a sound file",
       [=](const fs::path& p) {
         putBytes(p.parent_path() / "elsewhere.txt", good);
         fs::create_symlink("elsewhere.txt", p);
       },
       ReadsAs::SoundFile},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere/at/all", p); }, ReadsAs::NoFile},
      {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }, ReadsAs::NoFile},
      {"a directory", [](const fs::path& p) { fs::create_directories(p / "inhalt"); }, ReadsAs::NoFile},
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ReadsAs::NoFile},
      {"unreadable",
       [=](const fs::path& p) {
         putBytes(p, good);
         fs::permissions(p, fs::perms::none);
       },
       ReadsAs::NoFile, true},
  };
}

class BadInputTest : public ProgramTest {
 protected:
  // Clears the place and whatever a row put beside it.
  void clear(const fs::path& place) {
    std::error_code ignored;
    fs::remove_all(place, ignored);
    fs::remove(place.parent_path() / "elsewhere.txt", ignored);
  }

  // Starts the program with the sound file or none at the place and tells
  // what `observe` sees.
  std::string seenWith(const fs::path& place, const std::string* good, const std::function<std::string()>& observe) {
    clear(place);
    if (good != nullptr) putBytes(place, *good);
    start();
    return observe();
  }

  // Each row at the place: the program starts, `observe` opens the form
  // that reads the file, tells what it shows and closes it again, the
  // program ends; `keeps` tells whether what stands at the place must be
  // there unchanged after the end.
  void tryEach(const fs::path& place, const std::string& good, const std::vector<BadInput>& rows,
               const std::function<std::string()>& observe, const std::function<bool(const BadInput&)>& keeps) {
    const std::string seen_without_file = seenWith(place, nullptr, observe);
    const std::string seen_with_sound_file = seenWith(place, &good, observe);
    ASSERT_NE(seen_without_file, seen_with_sound_file) << "the sound file must show";
    for (const BadInput& row : rows) {
      SCOPED_TRACE(row.name);
      const auto try_row = [&] {
        clear(place);
        row.put(place);
        const std::string before = lookAt(place);
        start();
        ASSERT_TRUE(visible("start"));
        const std::string seen = observe();
        if (row.reads == ReadsAs::NoFile) {
          EXPECT_EQ(seen, seen_without_file);
        }
        if (row.reads == ReadsAs::SoundFile) {
          EXPECT_EQ(seen, seen_with_sound_file);
        }
        EXPECT_TRUE(visible("start"));
        EXPECT_EQ(lookAt(place), before) << "changed while running";
        backend_.pressKey(KeyCode::Escape);
        EXPECT_FALSE(run());
        EXPECT_EQ(shown(1, 6, 5), "KORAX");  // the exit banner
        if (keeps(row)) {
          EXPECT_EQ(lookAt(place), before) << "changed by the exit";
        }
      };
      if (row.needs_unprivileged) {
        withoutFileRights(try_row);
      } else {
        try_row();
      }
    }
    clear(place);
  }

  // The rows a form covers, one after the other.
  std::string screenOf(std::string_view name) {
    std::string text;
    for (const std::string& row : textOf(form(name))) text += row + "\n";
    return text;
  }
  std::string scanDialogSeen() {
    backend_.pressAlt('S');
    run();
    EXPECT_TRUE(visible("scanv2"));
    // The labels the switch file fills and its notice; the directory list
    // shows whatever lies on the drive.
    std::string seen;
    for (const char* label : {"Bezeichnung3", "Bezeichnung5", "Bezeichnung6", "Bezeichnung7"})
      seen += form("scanv2")[label].caption() + "|";
    if (form("scanv2")["Bezeichnung8"].visible()) seen += form("scanv2")["Bezeichnung8"].caption();
    backend_.pressKey(KeyCode::Escape);
    EXPECT_TRUE(run());
    return seen;
  }
  std::string controlPanelSeen() {
    backend_.pressAlt('O');
    backend_.pressAlt('D');
    run();
    EXPECT_TRUE(visible("frmControlPanel"));
    std::string seen;
    for (int i = 0; i < forms::kDesktopSettings; ++i) seen += std::to_string(runtime_->desktopSetting(i)) + " ";
    backend_.click(6 + 7, 8 + 52);  // "&Abbrechen"
    run();
    EXPECT_TRUE(visible("Pfadang"));
    backend_.pressKey(KeyCode::Escape);
    EXPECT_TRUE(run());
    return seen;
  }
  std::string reportViewerSeen() {
    form("Datles2").show();
    run();
    EXPECT_TRUE(visible("Datles2"));
    const std::string seen = screenOf("Datles2");
    backend_.pressKey(KeyCode::Escape);
    EXPECT_TRUE(run());
    EXPECT_FALSE(visible("Datles2"));
    return seen;
  }

  // The fifteen settings as the controls hold them.
  std::vector<std::string> settings() {
    std::vector<std::string> values;
    for (const char* text : {"Text1", "Text2"}) values.push_back(form("Pfadang")[text].text());
    values.push_back(std::to_string(form("Pfadang")["Kontroll1"].value()));
    for (const char* box : {"Option1", "Option2", "Kontroll1", "Kontroll2", "Kontroll3", "Kontroll4"})
      values.push_back(std::to_string(form("Sonst1")[box].value()));
    for (const char* text : {"Text1", "Text2"}) values.push_back(form("Sonst1")[text].text());
    for (const char* box : {"Kontroll1", "Kontroll2", "Kontroll3", "Kontroll4"})
      values.push_back(std::to_string(form("scanv2")[box].value()));
    return values;
  }
  std::string settingsSeen() {
    std::string seen;
    for (const std::string& value : settings()) seen += value + "|";
    return seen + scanDialogSeen();
  }
};

const std::string kSettings =
    "C:\\SCANNER\r\n\r\n 0 \r\n-1 \r\n 0 \r\n 1 \r\n 0 \r\n 0 \r\n 1 \r\n/MANY\r\nC:\\TEMP\r\n 1 \r\n 0 \r\n 1 \r\n 0 \r\n";
const std::string kSettingsOutOfRange =
    "C:\\SCANNER\r\n\r\n 99999 \r\n-70000 \r\n 5 \r\n-3 \r\n 1E30 \r\n 2 \r\n 1 \r\n/MANY\r\nC:\\TEMP\r\n 7 \r\n"
    " -2 \r\n 40000 \r\n 3 \r\n";

// The program rewrites its settings at the exit: where it can, the next
// start reads back what the first one showed, whatever the file held; a
// directory, a pipe, a link it cannot follow or a file without rights it
// leaves alone.
TEST_F(BadInputTest, SettingsFile) {
  const fs::path place = root_ / "drive_c" / "KORAX3.CFG";
  const auto keeps = [](const BadInput& row) {
    const std::string name = row.name;
    return name == "a directory" || name == "a named pipe" || name == "a link to itself" || name == "unreadable";
  };
  tryEach(place, kSettings, badInputs(kSettings, kSettingsOutOfRange), [this] { return settingsSeen(); }, keeps);
  // The rewrite round: each row once more, then a second start reads what
  // the exit wrote.
  for (const BadInput& row : badInputs(kSettings, kSettingsOutOfRange)) {
    SCOPED_TRACE(std::string("written back: ") + row.name);
    if (row.needs_unprivileged) continue;
    clear(place);
    row.put(place);
    start();
    const std::vector<std::string> first = settings();
    backend_.pressKey(KeyCode::Escape);
    ASSERT_FALSE(run());
    if (keeps(row)) continue;
    EXPECT_EQ(controlCharactersIn(place), "") << "written back";
    start();
    EXPECT_EQ(settings(), first);
    if (std::string(row.name).find("link") != std::string::npos) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(place))) << "the link stays a link";
    }
  }
  clear(place);
}

TEST_F(BadInputTest, SwitchDefinitionFile) {
  const std::string good(kSwitchFile);
  std::string too_many_fields = good;
  for (int field = 0; field < 20000; ++field) too_many_fields += "/X,";
  tryEach(root_ / "drive_c" / "KORAX3.PRG", good, badInputs(good, too_many_fields), [this] { return scanDialogSeen(); },
          [](const BadInput&) { return true; });
}

TEST_F(BadInputTest, ControlPanelFile) {
  std::string good, out_of_range;
  for (int entry = 0; entry < 19; ++entry) good += " " + std::to_string(entry % 16) + " \r\n";
  for (const char* number : {"99999", "-1", "300", "-32769", "65536", "1E9", "16", "-16", "255", "x", "", "17",
                             "2", "3", "4", "5", "6", "7", "9"})
    out_of_range += std::string(" ") + number + " \r\n";
  tryEach(root_ / "drive_c" / "controlp.ini", good, badInputs(good, out_of_range),
          [this] { return controlPanelSeen(); }, [](const BadInput&) { return true; });
}

TEST_F(BadInputTest, ScannerReport) {
  std::string report;
  for (int line = 1; line <= 40; ++line) report += "Zeile " + std::to_string(line) + "\r\n";
  std::string too_many_lines;
  for (int line = 1; line <= 50000; ++line) too_many_lines += "x\r\n";
  tryEach(root_ / "drive_c" / "KORAXREP.DAT", report, badInputs(report, too_many_lines),
          [this] { return reportViewerSeen(); }, [](const BadInput&) { return true; });
}

// The program directory, where KORAX3.PRG, controlp.ini and the report
// live, on a drive without a disk or behind a prefix entry that leads
// nowhere, in a circle or into a directory without rights: each reader
// finds no file, and the settings naming that directory come back at the
// next start.
TEST_F(BadInputTest, ProgramDirectoryOnADriveThatCannotBeRead) {
  fs::create_directories(root_ / "locked");
  mapDrive("e:", root_ / "gone");
  korax::mapDrive(root_ / "prefix", "f:", root_ / "prefix" / "dosdevices" / "f:");
  mapDrive("g:", root_ / "locked");
  start();
  const std::string seen_by_default = controlPanelSeen();
  const struct {
    const char* name;
    const char* directory;
    bool needs_unprivileged;
  } cases[] = {
      {"a floppy drive without a disk", "A:\\", false},
      {"a dangling prefix entry", "E:\\KORAX", false},
      {"a prefix entry that links to itself", "F:\\KORAX", false},
      {"a prefix entry without read rights", "G:\\KORAX", true},
      {"a drive the prefix does not have", "Q:\\KORAX", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto try_case = [&] {
      fs::create_directories(root_ / "locked" / "KORAX");
      putBytes(root_ / "locked" / "KORAX" / "KORAX3.PRG", kSwitchFile);
      fs::permissions(root_ / "locked", fs::perms::none);
      const std::string settings_text = std::string("C:\\SCANNER\r\n") + c.directory + "\r\n";
      writeFile("drive_c/KORAX3.CFG", settings_text);
      start();
      ASSERT_TRUE(visible("start"));
      EXPECT_EQ(form("Pfadang")["Text2"].text(), c.directory);
      EXPECT_NE(scanDialogSeen().find("Die KORAX3.PRG wurde nicht gefunden!"), std::string::npos);
      EXPECT_EQ(controlPanelSeen(), seen_by_default);
      EXPECT_NE(reportViewerSeen().find(">>>>>>>  REPORT - DATEI  fehlt  <<<<<<<"), std::string::npos);
      backend_.pressKey(KeyCode::Escape);
      EXPECT_FALSE(run());
      fs::permissions(root_ / "locked", fs::perms::owner_all);
      start();
      EXPECT_EQ(form("Pfadang")["Text2"].text(), c.directory);
      EXPECT_EQ(readFile("locked/KORAX/KORAX3.PRG"), kSwitchFile);
    };
    if (c.needs_unprivileged) {
      withoutFileRights(try_case);
    } else {
      try_case();
    }
  }
}

// Drive C: itself, where the settings file lives, behind a dangling
// prefix entry: the program still comes up and ends.
TEST_F(BadInputTest, DriveCThatIsNotThere) {
  fs::remove(root_ / "prefix" / "dosdevices" / "c:");
  mapDrive("c:", root_ / "gone");
  startIn(root_ / "drive_c");
  ASSERT_TRUE(visible("start"));
  EXPECT_NE(scanDialogSeen().find("Die KORAX3.PRG wurde nicht gefunden!"), std::string::npos);
  backend_.pressKey(KeyCode::Escape);
  EXPECT_FALSE(run());
  EXPECT_EQ(shown(1, 6, 5), "KORAX");
  EXPECT_FALSE(fs::exists(root_ / "gone"));
}

// A small file system mounted over a directory for the time of a test,
// filled to the last byte; only root may mount, and a container may forbid
// it even to root.
class FullTmpfs {
 public:
  explicit FullTmpfs(const fs::path& directory) : directory_(directory) {
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", directory.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~FullTmpfs() {
    if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
  }
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  // Writes blocks into a filler file until the file system takes no more.
  void fill() const {
    std::FILE* filler = std::fopen((directory_ / "FUELLER.BIN").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(512, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }

 private:
  fs::path directory_;
  bool mounted_ = false;
};

// On a full disk the settings written at the exit and controlp.ini written
// by the panel's "&OK" fail; the files from before stay whole, and nothing
// half written lies beside them.
TEST_F(BadInputTest, FullDiskKeepsTheOldFiles) {
  std::string old_ini;
  for (int entry = 0; entry < 19; ++entry) old_ini += " 1 \r\n";
  const auto names = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_ / "drive_c")) found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
  };
  for (const bool on_tmpfs : {true, false}) {
    SCOPED_TRACE(on_tmpfs ? "a full tmpfs" : "a file size limit");
    const FullTmpfs tmpfs(root_ / "drive_c");
    if (on_tmpfs && !tmpfs.mounted()) {
      std::cout << "skipped the full tmpfs: mounting one needs root and a system that allows it\n";
      continue;
    }
    writeFile("drive_c/KORAX3.CFG", kSettings);
    writeFile("drive_c/controlp.ini", old_ini);
    if (on_tmpfs) tmpfs.fill();
    const std::vector<std::string> names_before = names();
    start();
    {
      const FileSizeLimit limit(on_tmpfs ? RLIM_INFINITY : 8);
      form("Pfadang")["Text1"].setText("C:\\ANDERS");
      backend_.pressAlt('O');
      backend_.pressAlt('D');
      run();
      ASSERT_TRUE(visible("frmControlPanel"));
      backend_.pressKey(KeyCode::Enter);  // "&OK"
      EXPECT_TRUE(run());
      EXPECT_TRUE(visible("Pfadang"));
      backend_.pressKey(KeyCode::Escape);
      run();
      backend_.pressKey(KeyCode::Escape);
      EXPECT_FALSE(run());
    }
    EXPECT_EQ(shown(1, 6, 5), "KORAX");
    EXPECT_EQ(readFile("drive_c/KORAX3.CFG"), kSettings);
    EXPECT_EQ(readFile("drive_c/controlp.ini"), old_ini);
    EXPECT_EQ(names(), names_before);
  }
}

}  // namespace
}  // namespace korax
