// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/input_decoder.h"
#include "platform/terminal/input_wait.h"
#include "platform/terminal/screen_writer.h"
#include "platform/terminal/terminal_capabilities.h"
#include "platform/terminal/terminal_description.h"
#include "platform/terminal/terminal_glyphs.h"
#include "platform/terminal/terminal_handover.h"
#include "platform/terminal/terminal_output.h"
#include "platform/terminal/terminal_tables.h"

// Last, and without the function-like macros (move, clear, timeout, ...),
// which would clash with the standard library.  Only the terminal's
// numbers are read through it here.
#define NCURSES_NOMACROS
#include <curses.h>

namespace korax {
namespace {

bool g_backendExists = false;

// Mouse.  The terminal is asked for presses, releases and moves with a
// button held, in the SGR form; one that does not know that form sends the
// old X10 one.  The decoder reads both.

constexpr std::string_view kMouseOn = "\033[?1002h\033[?1006h";
constexpr std::string_view kMouseOff = "\033[?1006l\033[?1002l";

}  // namespace

// ---------------------------------------------------------------------------

struct TerminalBackend::Screen {
  SignalHandlers handlers;
  Palette palette = Palette::None;
  bool mouse = false;  // the terminal reports the mouse
  int rows = 0;        // the terminal's size
  int columns = 0;
  GlyphTables glyphs;
  std::string standInDescription;  // the description taken in place of TERM's; empty: TERM's own
  std::vector<int> sourceColumns;  // of the picture on the terminal where letters are spelt out; empty: none are
  std::optional<ScreenWriter> writer;
  std::optional<Frame> wanted;  // the last frame presented
  bool showsWanted = false;     // the terminal shows it (not the notice of a small terminal)
  InputDecoder decoder;
  bool ended = false;
  bool outputLost = false;  // the last picture did not reach the terminal

  Screen();
  ~Screen();

  void show(const Frame& frame);
  Frame onTerminal(const Frame& frame);
  void showTooSmallNotice(const Frame& frame);
  void redrawWhole();
  void takeBack();
  void takeNewSize();
  void write(const std::string& bytes);
  std::optional<InputEvent> accepted(const InputEvent& event) const;
  void end(const Frame* last);
  std::string plainPicture(const Frame& frame) const;
};

// A program that ran before (or a child meanwhile) may leave the terminal
// non-blocking; the screen writes and reads it blocking.
void makeBlocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
}

// Why the terminal cannot show the screen, with what the user may do.
constexpr std::string_view kTerminalHint = " (z. B. TERM=xterm-256color setzen)";

std::runtime_error unknownTerminal() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    return std::runtime_error("Terminaltyp unbekannt: TERM ist nicht gesetzt" + std::string(kTerminalHint));
  }
  return std::runtime_error("Terminaltyp \u201E" + std::string(type) + "\u201C unbekannt" + std::string(kTerminalHint));
}

std::runtime_error unusableTerminal(std::string_view why) {
  const char* type = std::getenv("TERM");
  return std::runtime_error("Terminal \u201E" + std::string(type == nullptr ? "" : type) +
                            "\u201C ist f\u00FCr den Vollbildschirm nicht geeignet: " + std::string(why) +
                            std::string(kTerminalHint));
}

// NO_COLOR set and not empty: the user wants no colours (no-color.org); the
// screen is drawn as on a terminal without them.
bool colourRefused() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && *no_color != '\0';
}

// The character set of the environment's locale, taken for the program.
// Only the character type: numbers elsewhere keep their C formatting.
InputCharset charsetOfEnvironment() {
  std::setlocale(LC_CTYPE, "");
  return InputCharset::ofLocale();
}

// The terminal's size, or that of its description where it tells none.
void terminalSize(int& rows, int& columns) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  } else {
    rows = std::max(tigetnum("lines"), 0);
    columns = std::max(tigetnum("cols"), 0);
  }
}

// Keys come one by one and unechoed, Ctrl+C, Ctrl+\ and Ctrl+Z stay
// signals; Ctrl+S, Ctrl+Q, Ctrl+V and Ctrl+O arrive as keys, Enter as CR.
termios programMode(const termios& original) {
  termios mode = original;
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  mode.c_lflag |= ISIG;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// Curses reads the terminal's description; the screen writes itself, only
// the cells that changed (ScreenWriter).
TerminalBackend::Screen::Screen() : decoder(charsetOfEnvironment()) {
  tcgetattr(STDIN_FILENO, &g_handover.original);
  makeBlocking(STDOUT_FILENO);
  makeBlocking(STDIN_FILENO);
  const std::optional<LoadedDescription> description = loadTerminalDescription();
  if (!description) throw unknownTerminal();
  standInDescription = description->standIn;
  if (!hasCapability("cup")) {
    freeTerminalDescription();
    throw unusableTerminal("es kann den Cursor nicht setzen");
  }
  g_handover.program = programMode(g_handover.original);
  terminalSize(rows, columns);

  // Terminals that describe a mouse report it as xterm does.
  mouse = hasCapability("kmous");
  const int colours = tigetnum("colors");
  if (hasCapability("setaf") && hasCapability("setab") && colours >= 8 && !colourRefused()) {
    const std::string_view type = std::getenv("TERM") == nullptr ? "" : std::getenv("TERM");
    palette = colours >= 16 ? Palette::Sixteen : type.starts_with("linux") ? Palette::LinuxConsole : Palette::Eight;
  }
  glyphs = glyphTables();
  writer.emplace(terminalWords(palette != Palette::None), palette, glyphs.live);

  const std::string mouse_on = mouse ? std::string(kMouseOn) : std::string();
  const std::string mouse_off = mouse ? std::string(kMouseOff) : std::string();
  g_handover.leave = sequenceOf(mouse_off + capability("sgr0") + capability("rmcup") + capability("cnorm"));
  // Meta mode off (xterm): Alt comes as Esc before the key, not as the key
  // with its eighth bit set, which a UTF-8 terminal turns into another letter.
  g_handover.enter = sequenceOf(capability("smcup") + capability("rmm") + capability("enacs") + mouse_on);
  g_handover.showCursor = sequenceOf(capability("cnorm"));
  g_handover.hideCursor = sequenceOf(capability("civis"));
  g_handover.resized = 0;
  g_handover.active = 1;
  g_handover.cursorVisible = 0;
  enterTerminal();
  g_handover.redrawNeeded = 0;  // nothing is drawn yet
}

TerminalBackend::Screen::~Screen() {
  end(nullptr);
  freeTerminalDescription();
}

// What the terminal showed is unknown after a failed write.
void TerminalBackend::Screen::write(const std::string& bytes) {
  if (!writeWhole(STDOUT_FILENO, bytes.data(), bytes.size())) writer->forget();
}

void TerminalBackend::Screen::showTooSmallNotice(const Frame& frame) {
  const std::string notice =
      "Terminal zu klein: mindestens " + std::to_string(frame.columns) + " x " + std::to_string(frame.rows) + " Zeichen";
  writer->forget();
  write(capability("sgr0") + capability("clear") + notice.substr(0, static_cast<std::size_t>(columns)) +
        capability("civis"));
  g_handover.cursorVisible = 0;
}

void TerminalBackend::Screen::show(const Frame& frame) {
  wanted = frame;
  // Taken back: the next wait for input draws it whole.
  if (g_handover.inChild || ended || g_handover.redrawNeeded) return;
  if (rows < frame.rows || columns < frame.columns) {
    showTooSmallNotice(frame);
    showsWanted = false;
    return;
  }
  g_handover.cursorVisible = frame.cursorVisible ? 1 : 0;
  write(writer->update(onTerminal(frame)));
  showsWanted = true;
}

void TerminalBackend::Screen::redrawWhole() {
  writer->forget();
  showsWanted = false;
  if (wanted) show(*wanted);
}

// After a stop or a child program: what the terminal showed meanwhile is
// unknown, and its size may be new.
void TerminalBackend::Screen::takeBack() {
  g_handover.redrawNeeded = 0;
  makeBlocking(STDOUT_FILENO);
  takeNewSize();
  redrawWhole();
}

void TerminalBackend::Screen::takeNewSize() {
  g_handover.resized = 0;
  terminalSize(rows, columns);
}

// The picture as the terminal shows it: with the letters its locale lacks
// spelt out where there is room.  Mouse reports name the terminal's cells,
// so the columns the picture's cells moved to are kept to take them back.
Frame TerminalBackend::Screen::onTerminal(const Frame& frame) {
  if (!glyphs.spells) return frame;
  SpelledFrame spelled = spelledOut(frame, glyphs.spellings);
  sourceColumns = std::move(spelled.sourceColumns);
  return std::move(spelled.frame);
}

// Mouse reports count only while the screen shows, and a press only on
// the screen itself, not in the terminal around it; a move or a release
// outside still tells where a held button went.
std::optional<InputEvent> TerminalBackend::Screen::accepted(const InputEvent& event) const {
  if (event.kind != InputEvent::Kind::Mouse) return event;
  if (!wanted || !showsWanted) return std::nullopt;
  const MouseInput& mouse_input = event.mouse;
  const bool on_screen = mouse_input.row < wanted->rows && mouse_input.column < wanted->columns;
  if (mouse_input.action == MouseAction::Press && !on_screen) return std::nullopt;
  // The columns are those of the picture last drawn, which a frame of
  // another size held back meanwhile (a child runs) does not match.
  const auto cell = static_cast<std::size_t>(mouse_input.row * wanted->columns + mouse_input.column);
  if (!on_screen || cell >= sourceColumns.size()) return event;
  InputEvent taken = event;
  taken.mouse.column = sourceColumns[cell];
  return taken;
}

// The picture as plain text and colours for the normal screen, where it
// stays after the program.  Every cell is written, blanks too, in its own
// colours: a screen the program cleared in light grey on black stays so
// also on a light terminal.  On a terminal that fills cleared parts with
// the colour set, the terminal beyond the screen takes the colour of the
// screen's last cell.
std::string TerminalBackend::Screen::plainPicture(const Frame& frame) const {
  const int shown_rows = std::min(frame.rows, rows);
  const int shown_columns = std::min(frame.columns, columns);
  const auto look_of = [&](const Cell& cell) {
    return lookSequence(palette, lookOf(palette, cell.foreground & 15, cell.background & 15));
  };
  std::string current_look = look_of(frame.at(frame.rows - 1, frame.columns - 1));
  std::string picture = current_look + capability("clear");
  // A terminal that moves on to the next line as soon as its last column is
  // written would scroll at the bottom-right cell.
  const bool scrolls_at_corner = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  for (int row = 0; row < shown_rows; ++row) {
    picture += cursorTo(row, 0);
    for (int column = 0; column < shown_columns; ++column) {
      if (scrolls_at_corner && row == rows - 1 && column == columns - 1) break;
      const Cell& cell = frame.at(row, column);
      const std::string look = look_of(cell);
      if (look != current_look) {
        picture += look;
        current_look = look;
      }
      picture += glyphs.printed[cell.character].bytes;
    }
  }
  picture += capability("sgr0");
  const int cursor_row = std::clamp(frame.cursorRow, 0, std::max(shown_rows - 1, 0));
  const int cursor_column = std::clamp(frame.cursorColumn, 0, std::max(shown_columns - 1, 0));
  picture += cursorTo(cursor_row, cursor_column);
  return picture;
}

// Gives the terminal back; with `last`, its picture stays on the normal
// screen (the screen is drawn on the alternate one where there is one).
void TerminalBackend::Screen::end(const Frame* last) {
  if (ended) return;
  ended = true;
  if (!g_handover.inChild) leaveTerminal();
  g_handover.active = 0;
  if (last != nullptr) {
    const std::string picture = plainPicture(onTerminal(*last));
    outputLost = !writeWhole(STDOUT_FILENO, picture.data(), picture.size());
  }
}

// ---------------------------------------------------------------------------

bool TerminalBackend::available() { return isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0; }

TerminalBackend::TerminalBackend() {
  if (g_backendExists) throw std::logic_error("TerminalBackend: es gibt schon einen");
  const SignalsHeld held;
  screen_ = std::make_unique<Screen>();
  g_backendExists = true;
}

TerminalBackend::~TerminalBackend() {
  const SignalsHeld held;
  screen_.reset();
  g_handover.inChild = 0;
  g_backendExists = false;
}

void TerminalBackend::present(const Frame& frame) {
  const SignalsHeld held;
  screen_->show(frame);
}

std::optional<InputEvent> TerminalBackend::waitForInput(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout.count() < 0;
  const Clock::time_point deadline = Clock::now() + (forever ? std::chrono::milliseconds(0) : timeout);
  if (screen_->ended) throw std::logic_error("TerminalBackend: Eingabe nach dem Ende");
  const SignalsHeld held;
  for (;;) {
    if (g_handover.redrawNeeded) screen_->takeBack();
    if (g_handover.resized) {
      screen_->takeNewSize();
      screen_->redrawWhole();
      InputEvent event;
      event.kind = InputEvent::Kind::Resize;
      return event;
    }
    const Clock::time_point now = Clock::now();
    while (const std::optional<InputEvent> event = screen_->decoder.next(now)) {
      if (std::optional<InputEvent> taken = screen_->accepted(*event)) return taken;
    }

    // Wait for more input, at most until the caller's time is up or held
    // bytes are settled.
    std::optional<Clock::time_point> until = screen_->decoder.deadline();
    if (!forever) {
      if (now >= deadline) return std::nullopt;
      until = until ? std::min(*until, deadline) : deadline;
    }
    // The checks above settle held bytes and end the wait.
    waitAndFeed(screen_->decoder, until ? std::optional(*until - now) : std::nullopt, held.previous());
  }
}

void TerminalBackend::bell() {
  const SignalsHeld held;
  screen_->write(capability("bel"));
}

// A terminal has no tone generator: the bell stands in for every tone.
void TerminalBackend::tone(int, double) { bell(); }

void TerminalBackend::suspendForChild() {
  const SignalsHeld held;
  if (screen_->ended || g_handover.inChild) return;
  leaveTerminal();  // normal screen and modes, cursor shown, mouse off
  g_handover.inChild = 1;
  writeAll(sequenceOf(capability("clear")));
}

// Nothing is drawn yet: the screen is drawn whole when KORAX next waits
// for input, so that what a process the program left behind wrote after it
// ended is wiped too, not only the cells KORAX itself changes.
void TerminalBackend::resumeAfterChild() {
  const SignalsHeld held;
  if (screen_->ended || !g_handover.inChild) return;
  g_handover.inChild = 0;
  enterTerminal();
}

void TerminalBackend::shutdown(const Frame& last) {
  const SignalsHeld held;
  screen_->end(&last);
}

bool TerminalBackend::outputLost() const { return screen_->outputLost; }

std::string TerminalBackend::standInDescription() const { return screen_->standInDescription; }

}  // namespace korax
