// termcheck LOG: shows a test picture through the real terminal backend and
// writes one line per input event into LOG, for terminal_test.sh to drive in
// tmux.  Keys: c runs a child program through the command interpreter, q or
// Esc ends with a last picture that holds "ENDE-BANNER".
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/command_interpreter.h"
#include "platform/dos_filesystem.h"
#include "platform/terminal_backend.h"
#include "platform/text_screen.h"

namespace {

using namespace korax;

constexpr int kEventRow = 6;

constexpr std::array<std::string_view, 27> kKeyNames = {
    "Character", "Enter", "Escape", "Tab", "Backspace", "Delete", "Insert", "Home", "End",
    "Up",        "Down",  "Left",   "Right", "PageUp", "PageDown", "F1", "F2", "F3",
    "F4",        "F5",    "F6",     "F7",  "F8",       "F9",       "F10", "F11", "F12"};

std::string describe(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Resize:
      return "resize";
    case InputEvent::Kind::Mouse: {
      const MouseInput& mouse = event.mouse;
      return "mouse " + std::to_string(static_cast<int>(mouse.button)) + " " + std::to_string(mouse.row) + " " +
             std::to_string(mouse.column) + " shift=" + std::to_string(mouse.shift) +
             " ctrl=" + std::to_string(mouse.ctrl) + " alt=" + std::to_string(mouse.alt);
    }
    case InputEvent::Kind::Key:
      break;
  }
  const KeyInput& key = event.key;
  std::string text = "key " + std::string(kKeyNames[static_cast<std::size_t>(key.code)]);
  if (key.code == KeyCode::Character) text += " " + std::to_string(key.character);
  return text + " alt=" + std::to_string(key.alt) + " shift=" + std::to_string(key.shift) +
         " ctrl=" + std::to_string(key.ctrl);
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

Frame testPicture() {
  Frame frame;
  put(frame, 0, 0, "KORAX Terminalpr\x81" "fung", 15, 1);
  // Every background colour, labelled with its number.
  for (int colour = 0; colour < 16; ++colour) {
    std::string label = " " + std::to_string(colour);
    label.resize(5, ' ');
    put(frame, 1, colour * 5, label, colour < 8 && colour != 7 ? 15 : 0, colour);
  }
  for (int colour = 0; colour < 16; ++colour) put(frame, 2, colour * 5, "Text ", colour, colour == 0 ? 7 : 0);
  put(frame, 3, 0, "Zeichen: \xC9\xCD\xBB\xBA\xB0\xB1\xB2\xDB\x0F\x8E\x99\x9A\xE1");
  put(frame, 4, 0, "Esc=Ende  q=Ende  c=Kindprozess");
  put(frame, 24, 79, "Z");  // the bottom-right cell of an 80 x 25 terminal
  frame.cursorRow = 4;
  frame.cursorColumn = 31;
  frame.cursorVisible = true;
  return frame;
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
    CommandInterpreter interpreter(file_system, terminal, text_screen);
    // The child writes its view of the terminal where the test finds it.
    setenv("TERMCHECK_STTY", (log_path.string() + ".stty").c_str(), 1);

    Frame frame = testPicture();
    terminal.present(frame);
    note("shown");
    for (;;) {
      const std::optional<InputEvent> event = terminal.waitForInput(std::chrono::milliseconds(-1));
      if (!event) continue;
      const std::string line = describe(*event);
      note(line);
      clearRow(frame, kEventRow);
      put(frame, kEventRow, 0, "Ereignis: " + line);
      const KeyInput& key = event->key;
      const bool is_key = event->kind == InputEvent::Kind::Key;
      if (is_key && (key.code == KeyCode::Escape || (key.code == KeyCode::Character && key.character == 'q' && !key.alt))) {
        put(frame, 22, 0, "ENDE-BANNER", 14, 4);
        frame.cursorRow = 23;
        frame.cursorColumn = 0;
        terminal.shutdown(frame);
        note("end");
        return 0;
      }
      if (is_key && key.code == KeyCode::Character && key.character == 'c' && !key.alt) {
        const CommandInterpreter::Result result =
            interpreter.run("sh -c \"stty -a >$TERMCHECK_STTY; echo CHILD-OUTPUT; sleep 10\"");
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
