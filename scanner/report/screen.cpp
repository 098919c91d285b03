// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/report/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/dos/cp437.h"
#include "scanner/report/report.h"

namespace korax::scanner {
namespace {

// Enough for a reader, little enough for a slow serial line.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
constexpr int kDefaultRows = 25;

int terminalRows() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 2) return size.ws_row;
  return kDefaultRows;
}

// Text for the terminal: a control character in it (a host file name may
// hold ESC and the rest) would be taken by the terminal as a command, so
// each is shown as "?", as a name that DOS cannot spell is written.  In a
// locale without UTF-8 the umlauts are spelt out ("ae").
std::string forTerminal(const std::string& dos_text) {
  std::string shown = dos_text;
  for (char& ch : shown) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '?';
  }
  return cp437::forLocaleOfEnvironment(shown);
}

}  // namespace

Screen::Screen(bool terminal, bool pause) : terminal_(terminal), pause_(pause && terminal && ::isatty(STDIN_FILENO)) {}

int Screen::columns() const {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
  return 80;
}

void Screen::writeLocked(const std::string& utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

void Screen::clearProgressLocked() {
  if (!progressShown_) return;
  writeLocked("\r\033[K");
  progressShown_ = false;
}

void Screen::line(const std::string& dos_text) {
  const std::lock_guard lock(mutex_);
  clearProgressLocked();
  writeLocked(forTerminal(dos_text) + "\n");
  if (!pause_ || ++linesSincePause_ < terminalRows() - 1) return;
  // The screen is full: everything waits for the key.
  linesSincePause_ = 0;
  writeLocked(cp437::toUtf8(dosText("Weiter mit der Eingabetaste ...")));
  std::string answer;
  std::getline(std::cin, answer);
}

void Screen::progress(std::uint64_t files, std::uint64_t bytes, std::uint64_t finds, const std::string& dos_path) {
  if (!terminal_) return;
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (progressShown_ && now - lastProgress_ < kProgressInterval) return;
  lastProgress_ = now;
  std::string text = groupedNumber(files) + " Dateien, " + megabytes(bytes) + ", Funde: " + groupedNumber(finds) + "  ";
  // The path is shortened from the left so that the line never wraps.
  const std::size_t room = static_cast<std::size_t>(columns() - 1);
  if (text.size() < room) {
    std::string path = dos_path;
    const std::size_t left = room - text.size();
    if (path.size() > left) path = "..." + path.substr(path.size() - (left > 3 ? left - 3 : 0));
    text += path;
  }
  drawProgressLocked(text);
}

void Screen::loading(const std::string& step, unsigned percent) {
  if (!terminal_) return;
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (progressShown_ && percent < 100 && now - lastProgress_ < kProgressInterval) return;
  lastProgress_ = now;
  drawProgressLocked(dosText(step) + ": " + std::to_string(percent) + " %");
}

void Screen::drawProgressLocked(const std::string& dos_text) {
  std::string text = dos_text;
  const std::size_t room = static_cast<std::size_t>(columns() - 1);
  if (text.size() > room) text.resize(room);
  writeLocked("\r" + forTerminal(text) + "\033[K");
  progressShown_ = true;
}

std::optional<std::string> Screen::ask(const std::string& dos_prompt) {
  const std::lock_guard lock(mutex_);
  clearProgressLocked();
  if (!terminal_ || !::isatty(STDIN_FILENO)) return std::nullopt;
  writeLocked(forTerminal(dos_prompt));
  std::string answer;
  if (!std::getline(std::cin, answer)) return std::nullopt;
  linesSincePause_ = 0;
  return answer;
}

void Screen::finish() {
  const std::lock_guard lock(mutex_);
  clearProgressLocked();
}

}  // namespace korax::scanner
