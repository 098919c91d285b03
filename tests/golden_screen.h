// SPDX-License-Identifier: GPL-2.0-or-later
// Whole screens against their pictures in tests/golden.  A picture file
// holds "text", "foreground" and "background", each followed by its rows:
// the characters as UTF-8, then one hex digit a cell for each colour; lines
// starting with "#" are comments.
//
// With KORAX_WRITE_GOLDEN=1 in the environment the tests write the screens
// they see into the pictures instead of comparing (keeping the comments),
// for a new picture or after a deliberate change.  A picture written so
// only records what the program does: check it against the design by eye
// before it is kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/screen/headless_backend.h"

namespace korax {

struct ScreenPicture {
  std::vector<std::string> comments, text, foreground, background;
};

inline std::string goldenPath(const std::string& name) { return std::string(KORAX_GOLDEN_DIR) + "/" + name; }

inline ScreenPicture readGolden(const std::string& name) {
  std::ifstream in(goldenPath(name));
  ScreenPicture picture;
  std::vector<std::string>* block = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) picture.comments.push_back(line);
    else if (line == "text") block = &picture.text;
    else if (line == "foreground") block = &picture.foreground;
    else if (line == "background") block = &picture.background;
    else if (block != nullptr) block->push_back(line);
  }
  return picture;
}

inline ScreenPicture pictureOf(const HeadlessBackend& backend) {
  constexpr char kDigits[] = "0123456789abcdef";
  ScreenPicture picture;
  const Frame& frame = backend.screen();
  for (int row = 0; row < frame.rows; ++row) {
    picture.text.push_back(backend.text(row, 0, frame.columns));
    std::string foreground, background;
    for (int column = 0; column < frame.columns; ++column) {
      foreground += kDigits[frame.at(row, column).foreground];
      background += kDigits[frame.at(row, column).background];
    }
    picture.foreground.push_back(foreground);
    picture.background.push_back(background);
  }
  return picture;
}

inline void writeGolden(const std::string& name, const std::string& title, const ScreenPicture& shown) {
  std::vector<std::string> comments = readGolden(name).comments;
  if (comments.empty()) comments.push_back("# " + title);
  std::ofstream out(goldenPath(name));
  for (const std::string& line : comments) out << line << '\n';
  for (const auto& [heading, rows] : {std::pair{"text", &shown.text}, std::pair{"foreground", &shown.foreground},
                                      std::pair{"background", &shown.background}}) {
    out << heading << '\n';
    for (const std::string& row : *rows) out << row << '\n';
  }
  EXPECT_TRUE(out.flush()) << "cannot write " << goldenPath(name);
}

// The screen the backend shows against the picture NAME, row by row, so
// that a failure names the row; TITLE heads a picture written anew.
inline void expectGoldenScreen(const HeadlessBackend& backend, const std::string& name, const std::string& title) {
  const ScreenPicture shown = pictureOf(backend);
  if (std::getenv("KORAX_WRITE_GOLDEN") != nullptr) {
    writeGolden(name, title, shown);
    return;
  }
  const ScreenPicture expected = readGolden(name);
  ASSERT_FALSE(expected.text.empty()) << "no golden picture " << goldenPath(name);
  ASSERT_EQ(shown.text.size(), expected.text.size());
  ASSERT_EQ(expected.foreground.size(), expected.text.size());
  ASSERT_EQ(expected.background.size(), expected.text.size());
  for (std::size_t row = 0; row < expected.text.size(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1) + " of " + name);
    EXPECT_EQ(shown.text[row], expected.text[row]);
    EXPECT_EQ(shown.foreground[row], expected.foreground[row]);
    EXPECT_EQ(shown.background[row], expected.background[row]);
  }
}

}  // namespace korax
