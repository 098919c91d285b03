// SPDX-License-Identifier: GPL-2.0-or-later
// The real scan program run by the tests, in a prefix of the test's own,
// on trees built there.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/scanner/test_files.h"

extern char** environ;

namespace korax::scanner::testing {

// A zip archive that stores its members as they are (no compression), in
// the order given.
inline std::string storedZip(const std::vector<std::pair<std::string, std::string>>& members) {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  const auto little = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  std::string zip;
  std::string directory;
  for (const auto& [name, contents] : members) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : contents) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
    const auto size = static_cast<std::uint32_t>(contents.size());
    const auto name_size = static_cast<std::uint32_t>(name.size());
    const auto local_at = static_cast<std::uint32_t>(zip.size());
    little(zip, 0x04034b50, 4);
    little(zip, 10, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2), little(zip, 0, 2);
    little(zip, crc, 4), little(zip, size, 4), little(zip, size, 4), little(zip, name_size, 2), little(zip, 0, 2);
    zip += name + contents;
    little(directory, 0x02014b50, 4);
    little(directory, 20, 2), little(directory, 10, 2), little(directory, 0, 2), little(directory, 0, 2);
    little(directory, 0, 2), little(directory, 0, 2), little(directory, crc, 4), little(directory, size, 4);
    little(directory, size, 4), little(directory, name_size, 2), little(directory, 0, 2), little(directory, 0, 2);
    little(directory, 0, 2), little(directory, 0, 2), little(directory, 0, 4), little(directory, local_at, 4);
    directory += name;
  }
  const auto directory_at = static_cast<std::uint32_t>(zip.size());
  const auto count = static_cast<std::uint32_t>(members.size());
  zip += directory;
  little(zip, 0x06054b50, 4);
  little(zip, 0, 2), little(zip, 0, 2), little(zip, count, 2), little(zip, count, 2);
  little(zip, static_cast<std::uint32_t>(directory.size()), 4), little(zip, directory_at, 4), little(zip, 0, 2);
  return zip;
}

inline std::string storedZip(const std::string& name, const std::string& contents) {
  return storedZip({{name, contents}});
}

struct Result {
  int status = -1;
  std::string output;
  std::string errors;
};

class ScanProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive() / "TREE");
    fs::create_directories(root_.path() / "prefix" / "dosdevices");
    fs::create_directory_symlink("../drive_c", root_.path() / "prefix" / "dosdevices" / "c:");
  }

  fs::path drive() const { return root_.path() / "prefix" / "drive_c"; }
  fs::path tree() const { return drive() / "TREE"; }
  std::string report() const { return readFile(drive() / "KORAXREP.DAT"); }
  // The test's own verdict cache (XDG_CACHE_HOME), never the user's; its
  // log of runs is in root_'s "state" (XDG_STATE_HOME).
  fs::path cacheHome() const { return cacheHome_.empty() ? root_.path() / "cache" : cacheHome_; }
  // The test's own data home (XDG_DATA_HOME), which holds its quarantine.
  fs::path dataHome() const { return root_.path() / "data"; }

  // Clean files, EICAR plain, in a zip, in a subdirectory and under a name
  // with blanks, and a symbolic link that loops.
  void buildTree() {
    writeFile(tree() / "NOTIZ.TXT", "nur Text\r\n");
    writeFile(tree() / "TOOL.COM", "\xb4\x4c\xcd\x21");  // a tiny, harmless DOS program
    writeFile(tree() / "EICAR.COM", eicar());
    writeFile(tree() / "PAKET.ZIP", storedZip("eicar.com", eicar()));
    writeFile(tree() / "SUB" / "TIEF" / "VIRUS.COM", eicar() + "\r\n");
    writeFile(tree() / "SUB" / "SAUBER.EXE", "MZ harmlos");
    writeFile(tree() / "MIT LEER" / "DATEI MIT LEER.COM", eicar());
    fs::create_directory_symlink("..", tree() / "SUB" / "SCHLEIFE");
    writeFile(tree() / "TEXT.TXT", eicar());  // infected, but no program by content or name
  }

  // C:\SCANNER\SCAN.INI, beside C:\SCANNER\scan, a link to the program as
  // a prefix KORAX set up has it.
  fs::path installWithSettings(const std::string& settings) {
    const fs::path program = drive() / "SCANNER" / "scan";
    fs::create_directories(program.parent_path());
    fs::create_symlink(SCAN_PROGRAM, program);
    writeFile(program.parent_path() / "SCAN.INI", settings);
    return program;
  }

  // Every clean file of the tree and its contents.
  std::map<fs::path, std::string> cleanFiles() const {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree()))
      if (entry.is_regular_file() && readFile(entry.path()).find("EICAR") == std::string::npos)
        files[entry.path()] = readFile(entry.path());
    return files;
  }

  // Runs scan with the project's test database, unless the words name one,
  // so that a database the machine may have, or its clamd, changes nothing
  // here.
  Result run(const std::vector<std::string>& words, bool own_database = true) {
    return finish(start(words, own_database));
  }

  // Starts scan, as run does, and leaves it running: the process id, or 0.
  // `program` is the file started (a link to scan, say).
  pid_t start(const std::vector<std::string>& words, bool own_database = true, const fs::path& program = SCAN_PROGRAM) {
    std::vector<std::string> arguments{"scan"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    if (own_database && std::find(words.begin(), words.end(), "/DATABASE") == words.end())
      arguments.insert(arguments.end(), {"/DATABASE", SCAN_TEST_DATABASE});
    std::vector<char*> argv;
    for (std::string& word : arguments) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"KORAX_PREFIX=" + (root_.path() / "prefix").string(), "LANG=C.UTF-8",
                                          "TMPDIR=" + root_.path().string(),
                                          "XDG_CACHE_HOME=" + cacheHome().string(),
                                          "XDG_STATE_HOME=" + (root_.path() / "state").string(),
                                          "XDG_DATA_HOME=" + dataHome().string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (!text.starts_with("KORAX_PREFIX=") && !text.starts_with("CMDLINE=") && !text.starts_with("TMPDIR=") &&
          !text.starts_with("XDG_CACHE_HOME=") && !text.starts_with("XDG_STATE_HOME=") &&
          !text.starts_with("XDG_DATA_HOME="))
        environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const fs::path output = root_.path() / "stdout";
    const fs::path errors = root_.path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const fs::path input = standardInput_.empty() ? fs::path("/dev/null") : standardInput_;
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, drive().c_str());
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) child = 0;
    posix_spawn_file_actions_destroy(&actions);
    return child;
  }

  // Waits for the scan that start began.
  Result finish(pid_t child) {
    Result result;
    if (child != 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    result.output = readFile(root_.path() / "stdout");
    result.errors = readFile(root_.path() / "stderr");
    return result;
  }

  TemporaryDirectory root_;
  fs::path cacheHome_;  // else one in root_
  fs::path standardInput_;  // what scan reads on standard input, else nothing
};

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace korax::scanner::testing
