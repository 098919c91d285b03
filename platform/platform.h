// The services of the DOS platform, gathered for the forms run time and the
// program: the text screen, drives and paths, interrupts, text files, the
// command interpreter, the clock and sound.
#pragma once

#include <filesystem>
#include <utility>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/command_interpreter.h"
#include "platform/dos_filesystem.h"
#include "platform/dos_interrupts.h"
#include "platform/text_files.h"
#include "platform/text_screen.h"

namespace korax {

class Platform {
 public:
  // `probe` tells drive types apart (tests fake CD-ROM drives with it).
  Platform(Backend& screen_backend, Clock& time_source, const std::filesystem::path& prefix,
           FileSystemTypeProbe probe = {})
      : backend(screen_backend), clock(time_source), dos(prefix, std::move(probe)), interrupts(dos, memory), files(dos),
        commands(dos, backend, screen) {}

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
  CommandInterpreter commands;
};

}  // namespace korax
