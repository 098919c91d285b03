// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh directory for the running test, and the DOS prefix laid out in
// it.  Each test gets its own directory under the test temp directory, named
// after the test and made unique by mkdtemp, so that tests run side by side
// never share files; it goes away with all it holds when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace korax {

class TestDirectory {
 public:
  TestDirectory() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "korax-" + std::string(test->test_suite_name()) + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / (name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no test directory at " << pattern;
    path_ = pattern;
  }
  ~TestDirectory() { removeAll(); }
  TestDirectory(const TestDirectory&) = delete;
  TestDirectory& operator=(const TestDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

 private:
  // A test may have taken the rights away from a directory inside: they
  // are given back before the second try.
  void removeAll() const {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::remove_all(path_, error);
    if (!error) return;
    for (fs::recursive_directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, error);
  }

  std::filesystem::path path_;
};

// Links `prefix/dosdevices/<entry>` (such as "c:") to `target`, as a user
// maps a drive; a relative target counts from dosdevices.
inline void mapDrive(const std::filesystem::path& prefix, const std::string& entry,
                     const std::filesystem::path& target) {
  std::filesystem::create_directories(prefix / "dosdevices");
  std::filesystem::create_directory_symlink(target, prefix / "dosdevices" / entry);
}

// A prefix as a first start makes it, without the installation: `drive_c/`
// and `dosdevices/c:` -> `../drive_c`.
inline std::filesystem::path makePrefix(const std::filesystem::path& prefix) {
  std::filesystem::create_directories(prefix / "drive_c");
  mapDrive(prefix, "c:", "../drive_c");
  return prefix;
}

}  // namespace korax
