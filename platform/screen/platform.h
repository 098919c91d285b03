// SPDX-License-Identifier: GPL-2.0-or-later
// The services of the DOS platform, gathered for the forms run time and the
// program: the text screen, drives and paths, interrupts, text files, the
// command interpreter, the clock and sound.
#pragma once

#include <filesystem>
#include <utility>

#include "platform/screen/backend.h"
#include "platform/dos/clock.h"
#include "platform/dos/command_interpreter.h"
#include "platform/dos/dos_filesystem.h"
#include "platform/dos/dos_interrupts.h"
#include "platform/dos/text_files.h"
#include "platform/screen/text_screen.h"

namespace korax {

// The command interpreter's console on this screen: the backend hands the
// terminal over, messages go to the text screen.
class ScreenConsole : public ChildConsole {
 public:
  ScreenConsole(Backend& backend, TextScreen& screen) : backend_(backend), screen_(screen) {}
  void handOver() override { backend_.suspendForChild(); }
  void takeBack() override { backend_.resumeAfterChild(); }
  void printLine(std::string_view text) override { screen_.print(text, true); }

 private:
  Backend& backend_;
  TextScreen& screen_;
};

class Platform {
 public:
  // `probe` tells drive types apart (tests fake CD-ROM drives with it).
  Platform(Backend& screen_backend, Clock& time_source, const std::filesystem::path& prefix,
           FileSystemTypeProbe probe = {})
      : backend(screen_backend), clock(time_source), dos(prefix, std::move(probe)), interrupts(dos, memory), files(dos),
        console(backend, screen),
        commands(dos, console) {}

  void beep() { backend.bell(); }
  // A tone of `hertz` for `ticks` clock ticks of 1/18.2 s.
  void tone(int hertz, double ticks) { backend.tone(hertz, ticks); }

  Backend& backend;
  Clock& clock;
  TextScreen screen;
  DosFileSystem dos;
  DosMemory memory;
  DosInterrupts interrupts;
  TextFiles files;
  ScreenConsole console;
  CommandInterpreter commands;
};

}  // namespace korax
