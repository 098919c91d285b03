// SPDX-License-Identifier: GPL-2.0-or-later
// Exclusion patterns: whole components only, "**" across directories, a
// pattern without drive at any depth.
#include "scanner/walk/path_pattern.h"

#include <gtest/gtest.h>

namespace korax::scanner {
namespace {

TEST(PathPattern, MatchesWholeComponentsOnly) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"\\DEV*", "C:\\DEV", true},
      {"\\DEV*", "C:\\DEVICE", true},
      {"\\DEV?", "C:\\DEV", false},
      {"\\DE?", "C:\\DEV", true},
      {"\\DE?", "C:\\HOME\\X\\DEV", false},  // rooted: not deeper down
      {"C:\\TMP\\*", "C:\\TMP\\A.BAK", true},
      {"C:\\TMP\\*", "C:\\TMP", false},
      {"C:\\TMP\\*", "D:\\TMP\\A.BAK", false},
      {"C:\\TMP\\*", "C:\\TMP\\SUB\\A.BAK", false},  // * stays in one component
      {"C:\\TMP*\\*", "C:\\TMPX\\A", true},
      {"c:\\tmp\\*.bak", "C:\\TMP\\A.BAK", true},  // letter case does not count
      {"*.BAK", "C:\\A.BAK", true},
      {"*.BAK", "C:\\X\\Y\\A.BAK", true},
      {"*.BAK", "C:\\X\\A.BAKE", false},
      {"*.BAK", "C:\\X.BAK\\A", false},  // a pattern matches the entry, not what lies below it
      {"CACHE\\**\\*.O", "D:\\SRC\\CACHE\\A.O", true},  // ** for no directory
      {"CACHE\\**\\*.O", "D:\\SRC\\CACHE\\X\\Y\\A.O", true},
      {"CACHE\\**\\*.O", "D:\\SRC\\NOCACHE\\A.O", false},
      {"C:\\HOME\\**\\DEV", "C:\\HOME\\X\\DEV", true},
      {"C:\\HOME\\**\\DEV", "C:\\HOME\\DEV", true},
      {"C:\\HOME\\**\\DEV", "C:\\HOME\\X\\DEVICE", false},
      {"C:\\**", "C:\\A\\B", true},
      {"\\*\\\x8E*", "C:\\X\\\x84PFEL", true},  // ä and Ä in code page 437
      {"?", "C:\\", false},
      {"**\\*\\**\\*\\**\\*\\**\\*\\**\\*\\**\\*\\**\\*\\**\\Z", "C:\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\A\\Y",
       false},
  };
  for (const Case& test : cases) {
    const std::optional<PathPattern> pattern = PathPattern::of(test.pattern);
    ASSERT_TRUE(pattern) << test.pattern;
    EXPECT_EQ(pattern->matches(test.path), test.matches) << test.pattern << " on " << test.path;
  }
}

TEST(PathPattern, APlainPathIsNoPattern) {
  for (const char* line : {"C:\\TMP", "\\DEV", "KORAX.BAK"}) EXPECT_FALSE(PathPattern::of(line)) << line;
}

}  // namespace
}  // namespace korax::scanner
