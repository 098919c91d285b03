// SPDX-License-Identifier: GPL-2.0-or-later
// korax: the program.  It takes no arguments; --help and --version print and
// exit without touching the terminal.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "app/all_forms.h"
#include "platform/dos/clock.h"
#include "platform/dos/dos_filesystem.h"
#include "platform/forms/forms.h"
#include "platform/screen/platform.h"
#include "platform/terminal/terminal_backend.h"
#include "shared/ready_installation.h"

namespace {

constexpr const char* kUsage = "Aufruf: korax [--help | --version]\n";

void printHelp() {
  std::printf(
      "KORAX – Oberfläche für den Virenscanner „scan“\n"
      "\n%s"
      "\n"
      "KORAX läuft im Vollbild (80 × 25 Zeichen) im Terminal und wird mit Tastatur\n"
      "(Alt+Buchstabe, Tab, Enter, Esc) oder Maus bedient.\n"
      "\n"
      "Die DOS-Laufwerke kommen aus dem Präfix in KORAX_PREFIX (ein absoluter Pfad,\n"
      "sonst ~/.korax): jeder Eintrag dosdevices/X: zeigt auf das Verzeichnis von\n"
      "Laufwerk X:.  Das aktuelle Verzeichnis ist das Arbeitsverzeichnis, wie die\n"
      "Laufwerke es sehen.\n",
      kUsage);
}

// TERM as the user set it, with control characters shown as "?", for a
// message.
std::string shownTerminalType() {
  std::string type = std::getenv("TERM") == nullptr ? "" : std::getenv("TERM");
  for (char& ch : type)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return type;
}

int runProgram(const std::filesystem::path& prefix) {
  using namespace korax;
  std::error_code ignored;
  const std::filesystem::path host_directory = std::filesystem::current_path(ignored);

  const bool new_prefix = !std::filesystem::exists(prefix, ignored);

  TerminalBackend terminal;
  SystemClock clock;
  Platform platform(terminal, clock, prefix);
  if (new_prefix) setUpReadyInstallation(platform.dos, scannerBesideProgram());
  platform.dos.enterHostDirectory(host_directory);

  forms::Runtime runtime(platform);
  Program program;
  defineForms(runtime, program);
  runtime.run("start");
  // Said at the end, once the terminal is given back, so that it stays
  // readable: another description than TERM's drew the screen.
  if (const std::string stand_in = terminal.standInDescription(); !stand_in.empty()) {
    std::fprintf(stderr, "korax: Terminaltyp „%s“ unbekannt, gezeichnet wie für %s\n",
                 shownTerminalType().c_str(), stand_in.c_str());
  }
  if (terminal.outputLost()) {
    std::fputs("korax: das Terminal hat das Ende des Programms nicht mehr angenommen\n", stderr);
    return 1;
  }
  return 0;
}

// Text still held in the output buffer goes out now, not unchecked at exit:
// output that cannot be written (a full disk, a closed pipe) is no success.
int withOutputWritten(int status) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  std::fprintf(stderr, "korax: Ausgabe nicht geschrieben: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      printHelp();
      return withOutputWritten(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("korax %s\nLizenz: GPL-2.0-or-later\n", KORAX_VERSION);
      return withOutputWritten(0);
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Checked before the terminal is taken, so that the message stays readable.
  const std::optional<std::filesystem::path> prefix = korax::DosFileSystem::defaultPrefix();
  if (!prefix) {
    std::fprintf(stderr,
                 "korax: KORAX_PREFIX muss ein absoluter Pfad sein, nicht „%s“ "
                 "(ohne KORAX_PREFIX gilt ~/.korax)\n",
                 std::getenv("KORAX_PREFIX"));
    return 1;
  }
  if (!korax::TerminalBackend::available()) {
    std::fputs("korax: braucht ein Terminal an Standardein- und -ausgabe\n", stderr);
    return 1;
  }
  // The terminal is given back before the message is printed.
  try {
    return runProgram(*prefix);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "korax: %s\n", error.what());
    return 1;
  }
}
