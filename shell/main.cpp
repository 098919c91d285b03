// korax: the program.  It takes no arguments; --help and --version print and
// exit without touching the terminal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/backend.h"
#include "platform/dos_filesystem.h"
#include "platform/terminal_backend.h"
#include "platform/text_screen.h"

namespace {

constexpr const char* kUsage = "Aufruf: korax [--help | --version]\n";

void printHelp() {
  std::printf(
      "KORAX - Oberflaeche fuer den Virenscanner 'scan'\n"
      "\n%s"
      "\n"
      "KORAX laeuft im Vollbild (80 x 25 Zeichen) im Terminal, mit Tastatur und Maus.\n"
      "Laufwerke und Pfade kommen aus dem Praefix in KORAX_PREFIX (sonst ~/.korax).\n",
      kUsage);
}

int runProgram() {
  using namespace korax;
  DosFileSystem dos(DosFileSystem::defaultPrefix());
  std::error_code ignored;
  // With the error_code overload a deleted working directory does not throw; current_path then
  // returns an empty path, which is passed on as it is.
  dos.enterHostDirectory(std::filesystem::current_path(ignored));

  TerminalBackend terminal;
  TextScreen screen;
  Frame frame;
  screen.renderInto(frame);
  terminal.present(frame);
  for (;;) {
    const auto input = terminal.waitForInput(std::chrono::milliseconds(-1));
    // No input, an event of another kind or a key other than Escape falls through to present again
    // the frame rendered once before the loop.
    if (input && input->kind == InputEvent::Kind::Key && input->key.code == KeyCode::Escape) break;
    terminal.present(frame);
  }
  terminal.shutdown(frame);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // The exact count matters: "korax --help x" has argc 3, matches neither option and ends with
    // the usage line on stderr and status 2.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      printHelp();
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::printf("korax %s\n", KORAX_VERSION);
      return 0;
    }
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Tested after the options, so these also work with output sent to a pipe.
  if (!korax::TerminalBackend::available()) {
    std::fputs("korax: braucht ein Terminal an Standardein- und -ausgabe\n", stderr);
    return 1;
  }
  return runProgram();
}
