#include "platform/terminal/terminal_backend.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dos/cp437.h"

// Last, and without the function-like macros (move, clear, timeout, ...),
// which would clash with the standard library.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS
#include <curses.h>

namespace korax {
namespace {

// A lone Esc counts as Esc once this long has passed without a following byte.
constexpr int kEscapeDelayMilliseconds = 30;

// ---------------------------------------------------------------------------
// What the signal handlers need to give the terminal back and take it again.
// Everything is set up before a handler can run; the handlers use nothing but
// write(2), tcsetattr, sigaction and raise.

constexpr std::size_t kSequenceCapacity = 512;

struct Sequence {
  char bytes[kSequenceCapacity];
  std::size_t length;
};

struct HandoverState {
  termios original;  // as the terminal was found
  termios program;   // as the screen runs it
  Sequence leave;    // mouse off, colours reset, keypad off, normal screen, cursor shown
  Sequence enter;    // back: alternate screen, keypad and mouse on
  Sequence showCursor;
  Sequence hideCursor;
  volatile sig_atomic_t active;         // the screen owns the terminal
  volatile sig_atomic_t inChild;        // a child program owns it
  volatile sig_atomic_t left;           // given back by a handler, not yet taken again
  volatile sig_atomic_t cursorVisible;  // as the last frame wants it
  volatile sig_atomic_t redrawNeeded;   // taken back after a stop
};

HandoverState g_handover{};
bool g_backendExists = false;
bool g_giveBackAtExitRegistered = false;

void writeBytes(const char* data, std::size_t left) {
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone: nothing more to do
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void writeAll(const Sequence& sequence) { writeBytes(sequence.bytes, sequence.length); }

bool screenOwnsTerminal() { return g_handover.active && !g_handover.inChild; }

void leaveTerminal() {
  writeAll(g_handover.leave);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_handover.original);
  g_handover.left = 1;
}

// What the terminal showed meanwhile is unknown: the next wait for input
// redraws it whole.
void enterTerminal() {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_handover.program);
  writeAll(g_handover.enter);
  writeAll(g_handover.cursorVisible ? g_handover.showCursor : g_handover.hideCursor);
  g_handover.left = 0;
  g_handover.redrawNeeded = 1;
}

extern "C" void onFatalSignal(int signal_number) {
  if (screenOwnsTerminal()) leaveTerminal();
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the default
  // action ends the program right here.
  raise(signal_number);
}

extern "C" void onStopSignal(int) {
  const int saved_errno = errno;
  if (screenOwnsTerminal()) leaveTerminal();
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction own {};
  sigaction(SIGTSTP, &stop, &own);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
  sigaction(SIGTSTP, &own, nullptr);
  // The system drops the stop of a process whose group has no shell to
  // continue it; then no SIGCONT comes and the terminal is taken back here.
  if (screenOwnsTerminal() && g_handover.left) enterTerminal();
  errno = saved_errno;
}

// Also after SIGSTOP, which no handler sees: the shell may have changed the
// terminal's modes meanwhile.
extern "C" void onContinueSignal(int) {
  const int saved_errno = errno;
  if (screenOwnsTerminal()) enterTerminal();
  errno = saved_errno;
}

extern "C" void giveBackAtExit() {
  if (screenOwnsTerminal()) leaveTerminal();
}

constexpr std::array kFatalSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr std::size_t kHandledSignalCount = kFatalSignals.size() + 2;  // and SIGTSTP, SIGCONT

// Signals sent from outside that a starting program leaves ignored when its
// parent ignored them (a job started in the background).
bool keepsIgnored(int signal_number) {
  return signal_number == SIGINT || signal_number == SIGQUIT || signal_number == SIGHUP || signal_number == SIGTSTP;
}

// The handlers of the screen, and what was there before them.
class SignalHandlers {
 public:
  SignalHandlers() {
    for (const int signal_number : kFatalSignals) install(signal_number, onFatalSignal, SA_RESETHAND | SA_NODEFER);
    // Restarted, so that file access elsewhere does not see EINTR; the
    // wait for input (ppoll) is never restarted and so notices them.
    install(SIGTSTP, onStopSignal, SA_RESTART);
    install(SIGCONT, onContinueSignal, SA_RESTART);
    if (!g_giveBackAtExitRegistered) g_giveBackAtExitRegistered = std::atexit(giveBackAtExit) == 0;
  }
  ~SignalHandlers() {
    for (std::size_t slot = 0; slot < installed_; ++slot) sigaction(signals_[slot], &previous_[slot], nullptr);
  }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN && keepsIgnored(signal_number)) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    signals_[installed_] = signal_number;
    sigaction(signal_number, &action, &previous_[installed_]);
    ++installed_;
  }

  std::size_t installed_ = 0;
  std::array<int, kHandledSignalCount> signals_{};
  std::array<struct sigaction, kHandledSignalCount> previous_{};
};

// Holds back the signals that touch the terminal while the screen writes to
// it or reads from it, so that no escape sequence is cut in two.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) {
      sigaddset(&held, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // The mask to wait with: the held signals may come in then.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// ---------------------------------------------------------------------------
// Terminal capabilities as bytes to write.

// tigetstr gives a null pointer for a missing capability and -1 for a name
// that is no string capability.
bool isPresent(const char* capability) { return capability != nullptr && capability != reinterpret_cast<const char*>(-1); }

// The bytes of a capability without its padding ("$<5>"): a terminal
// emulator needs no delays.
std::string expanded(const char* capability) {
  std::string bytes;
  if (!isPresent(capability)) return bytes;
  for (std::string_view rest = capability; !rest.empty();) {
    const std::size_t padding = rest.find("$<");
    const std::size_t padding_end = padding == std::string_view::npos ? padding : rest.find('>', padding);
    if (padding_end == std::string_view::npos) {
      bytes += rest;
      break;
    }
    bytes += rest.substr(0, padding);
    rest.remove_prefix(padding_end + 1);
  }
  return bytes;
}

std::string capability(const char* name) { return expanded(tigetstr(name)); }

std::string withNumber(const char* name, int number) {
  const char* pattern = tigetstr(name);
  return isPresent(pattern) ? expanded(tiparm(pattern, number)) : std::string();
}

Sequence sequenceOf(const std::string& bytes) {
  Sequence sequence{};
  sequence.length = std::min(bytes.size(), kSequenceCapacity);
  std::memcpy(sequence.bytes, bytes.data(), sequence.length);
  return sequence;
}

// ---------------------------------------------------------------------------
// Glyphs.

// What a byte looks like where the terminal cannot show its glyph: the
// letter without its accent, the line drawing in plain ASCII, else a sign
// of about the same shape.
constexpr std::string_view kAsciiStandIns =
    " @@v*+^**oomfdd*><|!PS-|^v><L-^v"   // 00h-1Fh
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 20h-3Fh
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 40h-5Fh
    "`abcdefghijklmnopqrstuvwxyz{|}~^"   // 60h-7Fh
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 80h-9Fh
    "aiounNao?--%%!<>###|++++++|+++++"   // A0h-BFh
    "++++-++++++++=+++++++++++++#####"   // C0h-DFh
    "asGpSsutFOOd8fen=+><()/~o..vn2# ";  // E0h-FFh
static_assert(kAsciiStandIns.size() == 256);

// The terminal's own line drawing for the box and block characters.
chtype lineDrawing(char32_t glyph) {
  switch (glyph) {
    case U'┌': case U'╔': case U'╒': case U'╓': return ACS_ULCORNER;
    case U'┐': case U'╗': case U'╕': case U'╖': return ACS_URCORNER;
    case U'└': case U'╚': case U'╘': case U'╙': return ACS_LLCORNER;
    case U'┘': case U'╝': case U'╛': case U'╜': return ACS_LRCORNER;
    case U'├': case U'╠': case U'╞': case U'╟': return ACS_LTEE;
    case U'┤': case U'╣': case U'╡': case U'╢': return ACS_RTEE;
    case U'┬': case U'╦': case U'╤': case U'╥': return ACS_TTEE;
    case U'┴': case U'╩': case U'╧': case U'╨': return ACS_BTEE;
    case U'┼': case U'╬': case U'╪': case U'╫': return ACS_PLUS;
    case U'─': case U'═': return ACS_HLINE;
    case U'│': case U'║': return ACS_VLINE;
    case U'░': case U'▒': case U'▓': return ACS_CKBOARD;
    case U'█': case U'▄': case U'▀': case U'▌': case U'▐': case U'■': return ACS_BLOCK;
    case U'↑': case U'▲': return ACS_UARROW;
    case U'↓': case U'▼': return ACS_DARROW;
    case U'→': case U'►': return ACS_RARROW;
    case U'←': case U'◄': return ACS_LARROW;
    case U'♦': return ACS_DIAMOND;
    case U'•': case U'∙': case U'·': return ACS_BULLET;
    case U'°': return ACS_DEGREE;
    case U'±': return ACS_PLMINUS;
    case U'≤': return ACS_LEQUAL;
    case U'≥': return ACS_GEQUAL;
    case U'π': return ACS_PI;
    case U'£': return ACS_STERLING;
    default: return 0;
  }
}

// The glyph in the character set of the locale, or empty when the locale
// lacks it or it would not fill exactly one cell.
std::string inLocale(char32_t glyph) {
  const auto wide = static_cast<wchar_t>(glyph);
  if (wcwidth(wide) != 1) return {};
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  const std::size_t length = std::wcrtomb(bytes, wide, &state);
  if (length == static_cast<std::size_t>(-1)) return {};
  return std::string(bytes, length);
}

// How one code page 437 byte is drawn through curses and printed plainly.
struct Glyph {
  wchar_t character = L' ';
  attr_t attributes = A_NORMAL;
  std::string printed;  // for the last picture, written after curses has ended
};

// Needs the terminal set up: the line drawing characters come from it.
std::array<Glyph, 256> glyphTable() {
  std::array<Glyph, 256> table;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t unicode = cp437::glyph(static_cast<std::uint8_t>(byte));
    Glyph& glyph = table[static_cast<std::size_t>(byte)];
    const char stand_in = kAsciiStandIns[static_cast<std::size_t>(byte)];
    const std::string local = inLocale(unicode);
    glyph.printed = local.empty() ? std::string(1, stand_in) : local;
    if (!local.empty()) {
      glyph.character = static_cast<wchar_t>(unicode);
    } else if (const chtype line = lineDrawing(unicode); line != 0) {
      glyph.character = static_cast<wchar_t>(line & A_CHARTEXT);
      glyph.attributes = line & A_ATTRIBUTES;
    } else {
      glyph.character = static_cast<wchar_t>(stand_in);
    }
  }
  return table;
}

// ---------------------------------------------------------------------------
// Colours.

enum class Palette {
  Sixteen,       // every PC colour as itself
  LinuxConsole,  // eight colours: bright ones as bold and blinking, which the console shows bright
  Eight,         // bright foregrounds bold, bright backgrounds dark
  None,          // no colours: light backgrounds reversed, bright foregrounds bold
};

// How a cell's two PC colours are shown.
struct Look {
  int foreground = 0;  // terminal colour numbers; unused without colours
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// PC colours 0-7 in terminal (ANSI) numbering; the bright ones are 8 higher.
constexpr std::array<int, 8> kTerminalOfPc = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int terminalColour(int pc_colour) { return kTerminalOfPc[static_cast<std::size_t>(pc_colour & 7)] + (pc_colour & 8); }

bool isBright(int pc_colour) { return pc_colour >= 8; }
bool isLightBackground(int pc_colour) { return pc_colour == 7 || pc_colour >= 9; }

// Black reads on the light ones of the eight colours, white on the dark ones.
int contrastingColour(int terminal_colour) {
  switch (terminal_colour) {
    case COLOR_GREEN: case COLOR_CYAN: case COLOR_YELLOW: case COLOR_WHITE: return COLOR_BLACK;
    default: return COLOR_WHITE;
  }
}

Look lookOf(Palette palette, int foreground, int background) {
  Look look;
  look.bold = isBright(foreground);
  switch (palette) {
    case Palette::Sixteen:
      look.foreground = terminalColour(foreground);
      look.background = terminalColour(background);
      look.bold = false;
      break;
    case Palette::LinuxConsole:
      look.foreground = terminalColour(foreground) & 7;
      look.background = terminalColour(background) & 7;
      look.blink = isBright(background);
      break;
    case Palette::Eight:
      look.foreground = terminalColour(foreground) & 7;
      look.background = terminalColour(background) & 7;
      // Text that differs from its background stays readable.
      if (look.foreground == look.background && foreground != background) {
        look.foreground = contrastingColour(look.background);
      }
      break;
    case Palette::None:
      look.reverse = isLightBackground(background);
      break;
  }
  return look;
}

// The bytes that switch the terminal to `look`, for the last picture.
std::string lookSequence(Palette palette, const Look& look) {
  std::string bytes = capability("sgr0");
  if (look.bold) bytes += capability("bold");
  if (look.blink) bytes += capability("blink");
  if (look.reverse) bytes += capability("rev");
  if (palette != Palette::None) bytes += withNumber("setaf", look.foreground) + withNumber("setab", look.background);
  return bytes;
}

// ---------------------------------------------------------------------------
// Keys.

InputEvent keyEvent(KeyCode code, bool shift = false, bool alt = false, bool ctrl = false) {
  InputEvent event;
  event.kind = InputEvent::Kind::Key;
  event.key.code = code;
  event.key.shift = shift;
  event.key.alt = alt;
  event.key.ctrl = ctrl;
  return event;
}

InputEvent characterEvent(std::uint8_t character, bool ctrl = false) {
  InputEvent event = keyEvent(KeyCode::Character, false, false, ctrl);
  event.key.character = character;
  return event;
}

constexpr std::array kFunctionKeys = {KeyCode::F1, KeyCode::F2, KeyCode::F3, KeyCode::F4,  KeyCode::F5,  KeyCode::F6,
                                      KeyCode::F7, KeyCode::F8, KeyCode::F9, KeyCode::F10, KeyCode::F11, KeyCode::F12};

// The function keys beyond F12 that terminals send for F1-F12 with
// modifiers, in blocks of twelve: Shift, Ctrl, Ctrl+Shift, Alt, Alt+Shift.
std::optional<InputEvent> functionKeyEvent(int number) {
  constexpr int kBlocks = 6;
  const int block = (number - 1) / 12;
  if (number < 1 || block >= kBlocks) return std::nullopt;
  const bool shift = block % 2 == 1;
  return keyEvent(kFunctionKeys[static_cast<std::size_t>((number - 1) % 12)], shift, block >= 4, block == 2 || block == 3);
}

// Keys with modifiers that the terminal description names by an extended
// capability such as kUP5 (Ctrl+Up) or kDC3 (Alt+Delete).
std::optional<InputEvent> modifiedKeyEvent(int code) {
  const char* name = keyname(code);
  if (name == nullptr) return std::nullopt;
  const std::string_view text = name;
  struct Named {
    std::string_view prefix;
    KeyCode code;
  };
  constexpr std::array kNamed = {Named{"kUP", KeyCode::Up},      Named{"kDN", KeyCode::Down},    Named{"kLFT", KeyCode::Left},
                                 Named{"kRIT", KeyCode::Right},  Named{"kHOM", KeyCode::Home},   Named{"kEND", KeyCode::End},
                                 Named{"kPRV", KeyCode::PageUp}, Named{"kNXT", KeyCode::PageDown}, Named{"kIC", KeyCode::Insert},
                                 Named{"kDC", KeyCode::Delete}};
  for (const Named& named : kNamed) {
    if (text.size() != named.prefix.size() + 1 || !text.starts_with(named.prefix)) continue;
    const int modifiers = text.back() - '1';  // 1 Shift, 2 Alt, 4 Ctrl
    if (modifiers < 1 || modifiers > 7) return std::nullopt;
    return keyEvent(named.code, (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0);
  }
  return std::nullopt;
}

std::optional<InputEvent> keyCodeEvent(int code) {
  switch (code) {
    case KEY_UP: return keyEvent(KeyCode::Up);
    case KEY_DOWN: return keyEvent(KeyCode::Down);
    case KEY_LEFT: return keyEvent(KeyCode::Left);
    case KEY_RIGHT: return keyEvent(KeyCode::Right);
    case KEY_HOME: case KEY_A1: return keyEvent(KeyCode::Home);
    case KEY_END: case KEY_C1: return keyEvent(KeyCode::End);
    case KEY_PPAGE: case KEY_A3: return keyEvent(KeyCode::PageUp);
    case KEY_NPAGE: case KEY_C3: return keyEvent(KeyCode::PageDown);
    case KEY_IC: return keyEvent(KeyCode::Insert);
    case KEY_DC: return keyEvent(KeyCode::Delete);
    case KEY_BACKSPACE: return keyEvent(KeyCode::Backspace);
    case KEY_ENTER: return keyEvent(KeyCode::Enter);
    case KEY_BTAB: return keyEvent(KeyCode::Tab, true);
    case KEY_SR: return keyEvent(KeyCode::Up, true);
    case KEY_SF: return keyEvent(KeyCode::Down, true);
    case KEY_SLEFT: return keyEvent(KeyCode::Left, true);
    case KEY_SRIGHT: return keyEvent(KeyCode::Right, true);
    case KEY_SHOME: return keyEvent(KeyCode::Home, true);
    case KEY_SEND: return keyEvent(KeyCode::End, true);
    case KEY_SPREVIOUS: return keyEvent(KeyCode::PageUp, true);
    case KEY_SNEXT: return keyEvent(KeyCode::PageDown, true);
    case KEY_SIC: return keyEvent(KeyCode::Insert, true);
    case KEY_SDC: return keyEvent(KeyCode::Delete, true);
    default: break;
  }
  if (code > KEY_F0 && code <= KEY_F(63)) return functionKeyEvent(code - KEY_F0);
  return modifiedKeyEvent(code);
}

std::optional<InputEvent> characterInputEvent(wint_t character) {
  switch (character) {
    case L'\r': case L'\n': return keyEvent(KeyCode::Enter);
    case L'\t': return keyEvent(KeyCode::Tab);
    case 0x08: case 0x7F: return keyEvent(KeyCode::Backspace);
    default: break;
  }
  if (character < 0x20) return characterEvent(static_cast<std::uint8_t>(character), true);  // Ctrl+letter
  if (const std::optional<std::uint8_t> byte = cp437::fromUnicode(static_cast<char32_t>(character))) {
    return characterEvent(*byte);
  }
  return std::nullopt;  // a character code page 437 lacks
}

// What wget_wch delivered.
struct RawInput {
  int status = ERR;  // OK: a character, KEY_CODE_YES: a key code, ERR: nothing
  wint_t value = 0;
};

// ---------------------------------------------------------------------------
// Mouse.  The terminal is asked for reports of presses and releases in the
// SGR form, ESC [ < code ; column ; row M (m for a release); one that does
// not know that form sends the old X10 one, ESC [ M and three bytes, each
// 32 above code, column and row.  Both are read here, not by curses, whose
// terminal descriptions name only one of them.

constexpr std::string_view kMouseOn = "\033[?1000h\033[?1006h";
constexpr std::string_view kMouseOff = "\033[?1006l\033[?1000l";

// Key codes for the starts of the two reports, far above those of curses.
constexpr int kX10MouseKey = 0x7A00;
constexpr int kSgrMouseKey = 0x7A01;

// The longest SGR report after ESC [ < that is worth reading.
constexpr int kLongestSgrReport = 24;

struct MouseReport {
  int code = 0;    // buttons in the low two bits, then Shift 4, Alt 8, Ctrl 16, motion 32, wheel 64
  int column = 0;  // 1-based
  int row = 0;     // 1-based
  bool press = false;
};

constexpr int kShiftBit = 4;
constexpr int kAltBit = 8;
constexpr int kCtrlBit = 16;
constexpr int kMotionOrWheelBits = 32 | 64 | 128;

}  // namespace

// ---------------------------------------------------------------------------

struct TerminalBackend::Screen {
  SignalHandlers handlers;  // first: curses leaves its own out when these are there
  SCREEN* screen = nullptr;
  Palette palette = Palette::None;
  bool mouse = false;  // the terminal reports the mouse
  std::array<Glyph, 256> glyphs;
  std::array<short, 256> pairs{};  // by the look's foreground * 16 + background, 0: none yet
  int nextPair = 1;
  std::optional<Frame> wanted;  // the last frame presented
  std::optional<Frame> shown;   // what the terminal shows of it, empty: unknown
  bool ended = false;

  Screen();
  ~Screen();

  void show(const Frame& frame);
  void showTooSmallNotice(const Frame& frame);
  void redrawWhole();
  void takeBack();
  void drawCell(int row, int column, const Cell& cell);
  short pairFor(const Look& look);
  void switchMouse(bool on) const;
  RawInput readPending();
  std::optional<InputEvent> nextPendingEvent();
  std::optional<InputEvent> eventOf(RawInput input);
  int reportByte();
  std::optional<InputEvent> x10MouseEvent();
  std::optional<InputEvent> sgrMouseEvent();
  std::optional<InputEvent> pressEvent(const MouseReport& report) const;
  void end(const Frame* last);
  std::string plainPicture(const Frame& frame) const;
};

TerminalBackend::Screen::Screen() {
  // Only the character type: numbers elsewhere keep their C formatting.
  std::setlocale(LC_CTYPE, "");

  tcgetattr(STDIN_FILENO, &g_handover.original);
  screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    const char* type = std::getenv("TERM");
    throw std::runtime_error(type == nullptr || *type == '\0'
                                 ? std::string("Terminaltyp unbekannt: TERM ist nicht gesetzt")
                                 : "Terminaltyp unbekannt: TERM=" + std::string(type));
  }
  set_term(screen);
  if (!isPresent(tigetstr("cup"))) {
    endwin();
    delscreen(screen);
    throw std::runtime_error("Terminal kann den Cursor nicht setzen: TERM=" + std::string(termname()));
  }

  cbreak();  // Ctrl+C, Ctrl+\ and Ctrl+Z stay signals
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  typeahead(-1);  // every update is drawn whole, also with keys waiting
  set_escdelay(kEscapeDelayMilliseconds);
  // Ctrl+S, Ctrl+Q, Ctrl+V and Ctrl+O arrive as keys.
  termios program_mode{};
  tcgetattr(STDIN_FILENO, &program_mode);
  program_mode.c_iflag &= ~static_cast<tcflag_t>(IXON);
  program_mode.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  tcsetattr(STDIN_FILENO, TCSANOW, &program_mode);
  def_prog_mode();
  g_handover.program = program_mode;

  // Terminals that describe a mouse report it as xterm does.
  mouse = isPresent(tigetstr("kmous"));
  if (mouse) {
    define_key("\033[M", kX10MouseKey);
    define_key("\033[<", kSgrMouseKey);
  }

  if (has_colors() && start_color() == OK) {
    const std::string_view type = termname();
    palette = COLORS >= 16                                   ? Palette::Sixteen
              : COLORS >= 8 && type.starts_with("linux")     ? Palette::LinuxConsole
              : COLORS >= 8                                  ? Palette::Eight
                                                             : Palette::None;
  }
  glyphs = glyphTable();

  const std::string mouse_on = mouse ? std::string(kMouseOn) : std::string();
  const std::string mouse_off = mouse ? std::string(kMouseOff) : std::string();
  g_handover.leave = sequenceOf(mouse_off + capability("sgr0") + capability("rmkx") + capability("rmcup") +
                                capability("cnorm"));
  g_handover.enter = sequenceOf(capability("smcup") + capability("smkx") + mouse_on);
  g_handover.showCursor = sequenceOf(capability("cnorm"));
  g_handover.hideCursor = sequenceOf(capability("civis"));
  g_handover.left = 0;
  g_handover.active = 1;
  switchMouse(true);
}

TerminalBackend::Screen::~Screen() {
  end(nullptr);
  delscreen(screen);
}

// Written straight to the terminal: curses has sent all it holds, as every
// drawing here ends with doupdate and every hand-over with endwin.
void TerminalBackend::Screen::switchMouse(bool on) const {
  if (!mouse) return;
  const std::string_view bytes = on ? kMouseOn : kMouseOff;
  writeBytes(bytes.data(), bytes.size());
}

short TerminalBackend::Screen::pairFor(const Look& look) {
  short& pair = pairs[static_cast<std::size_t>(look.foreground * 16 + look.background)];
  if (pair != 0) return pair;
  if (nextPair < COLOR_PAIRS && nextPair <= std::numeric_limits<short>::max() &&
      init_pair(static_cast<short>(nextPair), static_cast<short>(look.foreground), static_cast<short>(look.background)) ==
          OK) {
    pair = static_cast<short>(nextPair++);
    return pair;
  }
  // Out of pairs: keep at least the background right.
  for (int other = 0; other < 16; ++other) {
    const short same_background = pairs[static_cast<std::size_t>(other * 16 + look.background)];
    if (same_background != 0) return same_background;
  }
  return 0;
}

void TerminalBackend::Screen::drawCell(int row, int column, const Cell& cell) {
  const Glyph& glyph = glyphs[cell.character];
  const Look look = lookOf(palette, cell.foreground & 15, cell.background & 15);
  attr_t attributes = glyph.attributes;
  if (look.bold) attributes |= A_BOLD;
  if (look.blink) attributes |= A_BLINK;
  if (look.reverse) attributes |= A_REVERSE;
  const short pair = palette == Palette::None ? 0 : pairFor(look);
  const wchar_t text[2] = {glyph.character, L'\0'};
  cchar_t drawn;
  setcchar(&drawn, text, attributes, pair, nullptr);
  // The bottom-right cell of the terminal reports ERR (the cursor cannot
  // move on) but is drawn all the same.
  mvwadd_wch(stdscr, row, column, &drawn);
}

void TerminalBackend::Screen::showTooSmallNotice(const Frame& frame) {
  const std::string notice =
      "Terminal zu klein: mindestens " + std::to_string(frame.columns) + " x " + std::to_string(frame.rows) + " Zeichen";
  werase(stdscr);
  mvwaddnstr(stdscr, 0, 0, notice.c_str(), std::max(COLS, 0));
  curs_set(0);
  g_handover.cursorVisible = 0;
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalBackend::Screen::show(const Frame& frame) {
  wanted = frame;
  if (g_handover.inChild || ended) return;
  if (LINES < frame.rows || COLS < frame.columns) {
    showTooSmallNotice(frame);
    shown.reset();
    return;
  }
  const bool whole = !shown || shown->rows != frame.rows || shown->columns != frame.columns;
  if (whole) werase(stdscr);
  for (int row = 0; row < frame.rows; ++row) {
    for (int column = 0; column < frame.columns; ++column) {
      const Cell& cell = frame.at(row, column);
      if (whole || cell != shown->at(row, column)) drawCell(row, column, cell);
    }
  }
  wmove(stdscr, std::clamp(frame.cursorRow, 0, frame.rows - 1), std::clamp(frame.cursorColumn, 0, frame.columns - 1));
  curs_set(frame.cursorVisible ? 1 : 0);
  g_handover.cursorVisible = frame.cursorVisible ? 1 : 0;
  wnoutrefresh(stdscr);
  doupdate();
  shown = frame;
}

void TerminalBackend::Screen::redrawWhole() {
  shown.reset();
  clearok(curscr, TRUE);
  if (wanted) {
    show(*wanted);
  } else {
    doupdate();
  }
}

// After a stop or a child program: what the terminal showed meanwhile is
// unknown, and its size may be new.
void TerminalBackend::Screen::takeBack() {
  g_handover.redrawNeeded = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && is_term_resized(size.ws_row, size.ws_col)) {
    resizeterm(size.ws_row, size.ws_col);  // queues KEY_RESIZE
  }
  redrawWhole();
}

RawInput TerminalBackend::Screen::readPending() {
  RawInput input;
  wtimeout(stdscr, 0);
  input.status = wget_wch(stdscr, &input.value);
  return input;
}

// A byte of a mouse report.  The report came in one piece; the short wait
// only covers one cut in transit.
int TerminalBackend::Screen::reportByte() {
  wtimeout(stdscr, kEscapeDelayMilliseconds);
  return wgetch(stdscr);
}

std::optional<InputEvent> TerminalBackend::Screen::x10MouseEvent() {
  std::array<int, 3> values{};
  for (int& value : values) {
    const int byte = reportByte();
    if (byte < 32 || byte > 255) return std::nullopt;
    value = byte - 32;
  }
  // A release comes as buttons 3, whichever button it was.
  return pressEvent(MouseReport{values[0], values[1], values[2], (values[0] & 3) != 3});
}

std::optional<InputEvent> TerminalBackend::Screen::sgrMouseEvent() {
  constexpr int kLargest = 100000;  // far beyond any terminal; keeps the sums small
  std::array<int, 3> numbers{};
  std::size_t index = 0;
  for (int length = 0; length < kLongestSgrReport; ++length) {
    const int byte = reportByte();
    if (byte >= '0' && byte <= '9') {
      numbers[index] = std::min(numbers[index] * 10 + (byte - '0'), kLargest);
    } else if (byte == ';' && index + 1 < numbers.size()) {
      ++index;
    } else if ((byte == 'M' || byte == 'm') && index + 1 == numbers.size()) {
      return pressEvent(MouseReport{numbers[0], numbers[1], numbers[2], byte == 'M'});
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Only presses of the three buttons count, and only on the screen itself,
// not in the terminal around it.
std::optional<InputEvent> TerminalBackend::Screen::pressEvent(const MouseReport& report) const {
  if (!report.press || (report.code & kMotionOrWheelBits) != 0) return std::nullopt;
  InputEvent event;
  event.kind = InputEvent::Kind::Mouse;
  switch (report.code & 3) {
    case 0: event.mouse.button = MouseButton::Left; break;
    case 1: event.mouse.button = MouseButton::Middle; break;
    case 2: event.mouse.button = MouseButton::Right; break;
    default: return std::nullopt;
  }
  const int row = report.row - 1;
  const int column = report.column - 1;
  if (!wanted || !shown || row < 0 || column < 0 || row >= wanted->rows || column >= wanted->columns) {
    return std::nullopt;
  }
  event.mouse.row = row;
  event.mouse.column = column;
  event.mouse.shift = (report.code & kShiftBit) != 0;
  event.mouse.alt = (report.code & kAltBit) != 0;
  event.mouse.ctrl = (report.code & kCtrlBit) != 0;
  return event;
}

std::optional<InputEvent> TerminalBackend::Screen::eventOf(RawInput input) {
  if (input.status == KEY_CODE_YES) {
    switch (input.value) {
      case kX10MouseKey: return x10MouseEvent();
      case kSgrMouseKey: return sgrMouseEvent();
      case KEY_RESIZE: {
        redrawWhole();
        InputEvent event;
        event.kind = InputEvent::Kind::Resize;
        return event;
      }
      default: return keyCodeEvent(static_cast<int>(input.value));
    }
  }
  if (input.value != 0x1B) return characterInputEvent(input.value);
  // Curses has waited for the rest of an escape sequence; what follows now
  // came together with the Esc: Alt with that key.
  const RawInput next = readPending();
  if (next.status == ERR) return keyEvent(KeyCode::Escape);
  if (next.status == OK && next.value == 0x1B) {
    unget_wch(next.value);
    return keyEvent(KeyCode::Escape);
  }
  std::optional<InputEvent> event = eventOf(next);
  if (event && event->kind == InputEvent::Kind::Key) event->key.alt = true;
  return event;
}

std::optional<InputEvent> TerminalBackend::Screen::nextPendingEvent() {
  for (;;) {
    const RawInput input = readPending();
    if (input.status == ERR) return std::nullopt;
    if (std::optional<InputEvent> event = eventOf(input)) return event;
  }
}

// The picture as plain text and colours for the normal screen, where it
// stays after the program.
std::string TerminalBackend::Screen::plainPicture(const Frame& frame) const {
  const int rows = std::min(frame.rows, LINES);
  const int columns = std::min(frame.columns, COLS);
  const std::string plain = capability("sgr0");
  std::string picture = plain + capability("clear");
  for (int row = 0; row < rows; ++row) {
    // Blanks on black at the end of a row look the same when left out.
    int used = columns;
    while (used > 0) {
      const Cell& cell = frame.at(row, used - 1);
      const bool blank = cell.character == ' ' || cell.character == 0x00 || cell.character == 0xFF;
      if (!blank || (cell.background & 15) != 0) break;
      --used;
    }
    if (used == 0) continue;
    picture += expanded(tiparm(tigetstr("cup"), row, 0));
    std::string current_look;
    for (int column = 0; column < used; ++column) {
      const Cell& cell = frame.at(row, column);
      const std::string look = lookSequence(palette, lookOf(palette, cell.foreground & 15, cell.background & 15));
      if (look != current_look) {
        picture += look;
        current_look = look;
      }
      picture += glyphs[cell.character].printed;
    }
    picture += plain;
  }
  const int cursor_row = std::clamp(frame.cursorRow, 0, std::max(rows - 1, 0));
  const int cursor_column = std::clamp(frame.cursorColumn, 0, std::max(columns - 1, 0));
  picture += expanded(tiparm(tigetstr("cup"), cursor_row, cursor_column));
  return picture;
}

// Gives the terminal back; with `last`, its picture stays on the normal
// screen (curses has drawn on the alternate one where there is one).
void TerminalBackend::Screen::end(const Frame* last) {
  if (ended) return;
  ended = true;
  if (!g_handover.inChild) {
    switchMouse(false);
    endwin();
  }
  g_handover.active = 0;
  if (last != nullptr) {
    const std::string picture = plainPicture(*last);
    writeBytes(picture.data(), picture.size());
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
    if (std::optional<InputEvent> event = screen_->nextPendingEvent()) return event;

    timespec wait_time{};
    if (!forever) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      wait_time.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      wait_time.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // Signals held back come in while waiting: a resize, a stop and the
    // continue after it, or the end.
    const int ready = ppoll(&input, 1, forever ? nullptr : &wait_time, &held.previous());
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("Terminal: ") + std::strerror(errno));
    }
    if (ready == 0) continue;  // the deadline check above ends the wait
    int waiting_bytes = 0;
    const bool hung_up = (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ||
                         (ioctl(STDIN_FILENO, FIONREAD, &waiting_bytes) == 0 && waiting_bytes == 0);
    if (hung_up) throw std::runtime_error("Terminal geschlossen");
  }
}

void TerminalBackend::bell() {
  const SignalsHeld held;
  beep();
}

// A terminal has no tone generator: the bell stands in for every tone.
void TerminalBackend::tone(int, double) { bell(); }

void TerminalBackend::suspendForChild() {
  const SignalsHeld held;
  if (screen_->ended || g_handover.inChild) return;
  screen_->switchMouse(false);
  endwin();  // normal screen and modes, cursor shown
  g_handover.inChild = 1;
  writeAll(sequenceOf(capability("clear")));
}

void TerminalBackend::resumeAfterChild() {
  const SignalsHeld held;
  if (screen_->ended || !g_handover.inChild) return;
  g_handover.inChild = 0;
  screen_->takeBack();  // also back to the screen's modes
  screen_->switchMouse(true);
}

void TerminalBackend::shutdown(const Frame& last) {
  const SignalsHeld held;
  screen_->end(&last);
}

}  // namespace korax
