// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers for the tests of scan: a temporary directory, files, and
// the EICAR test file, put together here from its published definition.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace korax::scanner::testing {

namespace fs = std::filesystem;

// The EICAR anti-virus test file, in two halves so that no source file of
// the project holds it whole.
inline std::string eicar() {
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

// The test database's second signature, found anywhere in a file; in two
// halves too, or the test programs would be finds themselves while they
// run, to every scan that checks the running programs.
inline std::string testVirusPattern() {
  return std::string("KORAX-TESTVIRUS: ") + "harmloses Muster zum Pruefen des Scanners";
}

// An environment variable of the test's own (none: unset), restored
// afterwards.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value != nullptr) ::setenv(name_.c_str(), value, 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline void writeFile(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A directory of the test's own, removed afterwards.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const fs::path& base = ::testing::TempDir()) {
    std::string pattern = (base / "korax-scan-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace korax::scanner::testing
