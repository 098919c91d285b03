// SPDX-License-Identifier: GPL-2.0-or-later
// termcheck LOG: shows a test picture through the real terminal backend and
// writes one line per input event into LOG (and into row 6 of the picture),
// for terminal_test.sh to drive in tmux.  Keys:
//   c  runs a child program with the terminal handed over: it writes its view
//      of the terminal (stty -a) to LOG.stty, shows KIND-LAEUFT, reads a line
//      and exits with status 3
//   i  runs a child that ignores SIGTERM and SIGHUP, shows KIND-LAEUFT and
//      reads a line
//   l  runs a child that ends at once, then writes SPAET-AUSGABE to the
//      terminal itself, as a process the child left behind would
//   b  rings the bell
//   a  aborts, as a crash would
//   e  leaves through exit() while the screen still owns the terminal
//   q  ends with a last picture that holds ENDE-BANNER, cursor in row 23
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dos/command_interpreter.h"
#include "platform/screen/platform.h"
#include "platform/dos/dos_filesystem.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/screen/text_screen.h"

namespace {

using namespace korax;

constexpr int kEventRow = 6;
constexpr int kEndRow = 22;

constexpr std::array<std::string_view, 27> kKeyNames = {
    "Character", "Enter", "Escape", "Tab", "Backspace", "Delete", "Insert", "Home", "End",
    "Up",        "Down",  "Left",   "Right", "PageUp", "PageDown", "F1", "F2", "F3",
    "F4",        "F5",    "F6",     "F7",  "F8",       "F9",       "F10", "F11", "F12"};

std::string flags(bool shift, bool ctrl, bool alt) {
  return " shift=" + std::to_string(shift) + " ctrl=" + std::to_string(ctrl) + " alt=" + std::to_string(alt);
}

std::string describe(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Resize:
      return "resize";
    case InputEvent::Kind::Mouse: {
      const MouseInput& mouse = event.mouse;
      constexpr std::array<std::string_view, 3> kActions = {"press", "release", "drag"};
      return "mouse " + std::string(kActions[static_cast<std::size_t>(mouse.action)]) + " " +
             std::to_string(static_cast<int>(mouse.button)) + " " + std::to_string(mouse.row) + " " +
             std::to_string(mouse.column) + flags(mouse.shift, mouse.ctrl, mouse.alt);
    }
    case InputEvent::Kind::Key:
      break;
  }
  const KeyInput& key = event.key;
  std::string text = "key " + std::string(kKeyNames[static_cast<std::size_t>(key.code)]);
  if (key.code == KeyCode::Character) text += " " + std::to_string(key.character);
  return text + flags(key.shift, key.ctrl, key.alt);
}

void put(Frame& frame, int row, int column, std::string_view cp437_text, int foreground = 7, int background = 0) {
  for (const char ch : cp437_text) {
    if (column >= frame.columns) break;
    frame.at(row, column++) = Cell{static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(foreground),
                                   static_cast<std::uint8_t>(background)};
  }
}

void clearRow(Frame& frame, int row) {
  for (int column = 0; column < frame.columns; ++column) frame.at(row, column) = Cell{};
}

// Row 1: each background colour n in columns 5n to 5n+4, labelled " n".
// Row 2: "Text " in each foreground colour n at column 5n, on black (on
// light grey for black).  Row 3: box drawing, shades, blocks and letters.
Frame testPicture() {
  Frame frame;
  put(frame, 0, 0, "KORAX Terminalpr\x81" "fung", 15, 1);
  for (int colour = 0; colour < 16; ++colour) {
    std::string label = " " + std::to_string(colour);
    label.resize(5, ' ');
    put(frame, 1, colour * 5, label, colour < 8 && colour != 7 ? 15 : 0, colour);
  }
  for (int colour = 0; colour < 16; ++colour) put(frame, 2, colour * 5, "Text ", colour, colour == 0 ? 7 : 0);
  put(frame, 3, 0,
      "Zeichen: \xC9\xCD\xBB\xBA\xC8\xBC\xDA\xC4\xBF\xB3\xC0\xD9\xC3\xB4\xC2\xC1\xC5\xB0\xB1\xB2\xDB\xDC\xDF"
      "\x0F\x03\x10\x84\x94\x81\x8E\x99\x9A\xE1\x82\xF8\xF1\xFD\xFA");
  put(frame, 4, 0, "q=Ende  c=Kindprozess  b=Glocke");
  put(frame, 24, 79, "Z");  // the bottom-right cell of an 80 x 25 terminal
  frame.cursorRow = 4;
  frame.cursorColumn = 31;
  frame.cursorVisible = true;
  return frame;
}

bool isPlainKey(const InputEvent& event, char character) {
  return event.kind == InputEvent::Kind::Key && event.key.code == KeyCode::Character &&
         event.key.character == static_cast<std::uint8_t>(character) && !event.key.alt;
}

int run(const std::filesystem::path& log_path) {
  std::FILE* log = std::fopen(log_path.c_str(), "w");
  if (log == nullptr) return 2;
  std::setvbuf(log, nullptr, _IOLBF, 0);
  const auto note = [log](const std::string& line) { std::fprintf(log, "%s\n", line.c_str()); };
  note("start " + std::to_string(getpid()));

  try {
    TerminalBackend terminal;
    DosFileSystem file_system(log_path.string() + ".prefix");
    TextScreen text_screen;
    ScreenConsole console(terminal, text_screen);
    CommandInterpreter interpreter(file_system, console);
    setenv("TERMCHECK_STTY", (log_path.string() + ".stty").c_str(), 1);

    Frame frame = testPicture();
    terminal.present(frame);
    note("shown");
    for (;;) {
      // With a time limit, as the program's clock waits.
      const std::optional<InputEvent> event = terminal.waitForInput(std::chrono::milliseconds(100));
      if (!event) continue;
      const std::string line = describe(*event);
      note(line);
      clearRow(frame, kEventRow);
      put(frame, kEventRow, 0, "Ereignis: " + line);
      if (isPlainKey(*event, 'q')) {
        put(frame, kEndRow, 0, "ENDE-BANNER", 14, 4);
        frame.cursorRow = kEndRow + 1;
        frame.cursorColumn = 0;
        terminal.shutdown(frame);
        note("end");
        return 0;
      }
      if (isPlainKey(*event, 'a')) std::abort();
      if (isPlainKey(*event, 'e')) std::exit(4);
      if (isPlainKey(*event, 'b')) terminal.bell();
      const char* child = isPlainKey(*event, 'c')   ? "sh -c \"stty -a >$TERMCHECK_STTY; echo KIND-LAEUFT; read zeile; exit 3\""
                          : isPlainKey(*event, 'i') ? "sh -c \"trap '' TERM HUP; echo KIND-LAEUFT; read zeile\""
                          : isPlainKey(*event, 'l') ? "sh -c true"
                                                    : nullptr;
      if (child != nullptr) {
        const CommandInterpreter::Result result = interpreter.run(child);
        if (isPlainKey(*event, 'l')) {
          constexpr std::string_view kLate = "SPAET-AUSGABE";
          if (write(STDOUT_FILENO, kLate.data(), kLate.size()) < 0) note("late output not written");
        }
        note("child " + std::to_string(result.exitStatus));
        clearRow(frame, kEventRow);
        put(frame, kEventRow, 0, "Ereignis: Kind fertig " + std::to_string(result.exitStatus));
      }
      terminal.present(frame);
    }
  } catch (const std::exception& error) {
    note(std::string("error ") + error.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Aufruf: termcheck LOGDATEI\n", stderr);
    return 2;
  }
  return run(argv[1]);
}
