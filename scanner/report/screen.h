// SPDX-License-Identifier: GPL-2.0-or-later
// What scan shows on the screen: on a terminal a progress line that is
// redrawn a few times a second at most (while the database loads, how far
// it has come; then files and bytes done, the file being read, finds so
// far), every find and notice on a line of its own,
// and the summary.  /PAUSE waits for a key when a screen is full.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace korax::scanner {

class Screen {
 public:
  // `terminal`: standard output is a terminal; `pause`: /PAUSE was given
  // (and standard input is a terminal to answer it).
  Screen(bool terminal, bool pause);

  // A line of its own (code page 437), above the progress line.
  void line(const std::string& dos_text);
  // Redraws the progress line, unless it was drawn a moment ago.
  void progress(std::uint64_t files, std::uint64_t bytes, std::uint64_t finds, const std::string& dos_path);
  // Redraws the progress line of a database load: its step and how much
  // of it is done; a few times a second at most, but the end of a step.
  void loading(const std::string& step, unsigned percent);
  // Asks a question (code page 437) and waits for the answer line; none
  // when there is no terminal to answer it.
  std::optional<std::string> ask(const std::string& dos_prompt);
  // At the end: the progress line goes.
  void finish();

 private:
  void clearProgressLocked();
  void drawProgressLocked(const std::string& dos_text);
  void writeLocked(const std::string& utf8);
  int columns() const;

  std::mutex mutex_;
  bool terminal_;
  bool pause_;
  bool progressShown_ = false;
  int linesSincePause_ = 0;
  std::chrono::steady_clock::time_point lastProgress_{};
};

}  // namespace korax::scanner
