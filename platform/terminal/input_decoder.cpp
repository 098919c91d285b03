// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/input_decoder.h"

#include <langinfo.h>

#include <algorithm>
#include <cwchar>
#include <cstdint>
#include <vector>

#include "platform/dos/cp437.h"

namespace korax {
namespace {

constexpr char kEscape = '\x1B';

// Longer sequences are no key of any terminal: garbage, dropped.
constexpr std::size_t kLongestSequence = 32;
// Far beyond any key number or cell; keeps the sums small.
constexpr int kLargestNumber = 100000;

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

// The modifier number of xterm's sequences: 1 plus Shift 1, Alt 2, Ctrl 4,
// Meta 8 (taken as Alt).
void applyModifiers(InputEvent& event, int number) {
  const int bits = number - 1;
  if (bits <= 0) return;
  event.key.shift = event.key.shift || (bits & 1) != 0;
  event.key.alt = event.key.alt || (bits & (2 | 8)) != 0;
  event.key.ctrl = event.key.ctrl || (bits & 4) != 0;
}

constexpr std::array kFunctionKeys = {KeyCode::F1, KeyCode::F2, KeyCode::F3, KeyCode::F4,  KeyCode::F5,  KeyCode::F6,
                                      KeyCode::F7, KeyCode::F8, KeyCode::F9, KeyCode::F10, KeyCode::F11, KeyCode::F12};

InputEvent functionKey(int number, bool shift = false) {
  return keyEvent(kFunctionKeys[static_cast<std::size_t>(number - 1)], shift);
}

// The keys sent as ESC [ number ~.  The Linux console and rxvt send Shift+F3
// to Shift+F10 as 25~ to 34~ (their Shift+F1 and Shift+F2 are F11 and F12).
std::optional<InputEvent> tildeKey(int number) {
  switch (number) {
    case 1: case 7: return keyEvent(KeyCode::Home);
    case 2: return keyEvent(KeyCode::Insert);
    case 3: return keyEvent(KeyCode::Delete);
    case 4: case 8: return keyEvent(KeyCode::End);
    case 5: return keyEvent(KeyCode::PageUp);
    case 6: return keyEvent(KeyCode::PageDown);
    case 11: case 12: case 13: case 14: case 15: return functionKey(number - 10);
    case 17: case 18: case 19: case 20: case 21: return functionKey(number - 11);
    case 23: case 24: return functionKey(number - 12);
    case 25: case 26: return functionKey(number - 22, true);
    case 28: case 29: return functionKey(number - 23, true);
    case 31: case 32: case 33: case 34: return functionKey(number - 24, true);
    default: return std::nullopt;
  }
}

// The keys named by the last letter of ESC [ ... letter or ESC O ... letter.
std::optional<InputEvent> letterKey(char letter, bool single_shift) {
  switch (letter) {
    case 'A': return keyEvent(KeyCode::Up);
    case 'B': return keyEvent(KeyCode::Down);
    case 'C': return keyEvent(KeyCode::Right);
    case 'D': return keyEvent(KeyCode::Left);
    case 'H': return keyEvent(KeyCode::Home);
    case 'F': return keyEvent(KeyCode::End);
    case 'P': return functionKey(1);
    case 'Q': return functionKey(2);
    case 'R': return functionKey(3);
    case 'S': return functionKey(4);
    case 'Z': return keyEvent(KeyCode::Tab, true);
    default: break;
  }
  // rxvt: Shift with the arrows after ESC [, Ctrl after ESC O.
  static constexpr std::string_view kRxvtArrows = "abcd";
  static constexpr std::array kArrows = {KeyCode::Up, KeyCode::Down, KeyCode::Right, KeyCode::Left};
  if (const std::size_t arrow = kRxvtArrows.find(letter); arrow != std::string_view::npos) {
    return keyEvent(kArrows[arrow], !single_shift, false, single_shift);
  }
  if (!single_shift) return std::nullopt;
  // The keypad in its application mode.
  if (letter == 'M') return keyEvent(KeyCode::Enter);
  static constexpr std::string_view kKeypadLetters = "jklmnopqrstuvwxyX";
  static constexpr std::string_view kKeypadCharacters = "*+,-./0123456789=";
  if (const std::size_t key = kKeypadLetters.find(letter); key != std::string_view::npos) {
    return characterEvent(static_cast<std::uint8_t>(kKeypadCharacters[key]));
  }
  return std::nullopt;
}

// The numbers of a sequence's parameters, "1;5" -> {1, 5}; an empty one is 0.
std::vector<int> numbersOf(std::string_view parameters) {
  std::vector<int> numbers{0};
  for (const char ch : parameters) {
    if (ch == ';') {
      numbers.push_back(0);
    } else if (ch >= '0' && ch <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (ch - '0'), kLargestNumber);
    }
  }
  return numbers;
}

bool isContinuationByte(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

InputCharset InputCharset::ofLocale() {
  if (std::string_view(nl_langinfo(CODESET)) == "UTF-8") return utf8Charset();
  std::array<char32_t, 128> upper_half{};
  for (std::size_t index = 0; index < upper_half.size(); ++index) {
    const char byte = static_cast<char>(0x80 + index);
    std::mbstate_t state{};
    wchar_t wide = 0;
    if (std::mbrtowc(&wide, &byte, 1, &state) == 1) upper_half[index] = static_cast<char32_t>(wide);
  }
  return eightBit(upper_half);
}

InputDecoder::InputDecoder(InputCharset charset) : charset_(charset) {}

void InputDecoder::feed(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) return;
  // Bytes held past their wait stand on their own: the new ones are no
  // part of them.
  if (!pending_.empty() && now >= lastByte_ + kSequenceWait) settled_ = pending_.size();
  pending_.append(bytes);
  lastByte_ = now;
}

std::optional<InputDecoder::Clock::time_point> InputDecoder::deadline() const {
  if (pending_.empty()) return std::nullopt;
  return lastByte_ + kSequenceWait;
}

std::optional<InputEvent> InputDecoder::next(Clock::time_point now) {
  while (!pending_.empty()) {
    const std::string_view bytes = pending_;
    Parsed parsed;
    if (settled_ > 0) {
      parsed = parse(bytes.substr(0, settled_), true);
    } else {
      parsed = parse(bytes, false);
      if (!parsed.complete) {
        if (now < lastByte_ + kSequenceWait) return std::nullopt;
        parsed = parse(bytes, true);
      }
    }
    const std::size_t length = std::max<std::size_t>(parsed.length, 1);
    pending_.erase(0, length);
    settled_ -= std::min(settled_, length);
    if (parsed.event) return parsed.event;
  }
  return std::nullopt;
}

// `settled`: no more bytes come for what is held; a sequence cut off here
// is decided now.
InputDecoder::Parsed InputDecoder::parse(std::string_view bytes, bool settled) {
  if (bytes.front() == kEscape) return parseEscape(bytes, settled);
  return parseCharacter(bytes, settled);
}

InputDecoder::Parsed InputDecoder::parseEscape(std::string_view bytes, bool settled) {
  if (bytes.size() == 1) return settled ? Parsed{true, 1, keyEvent(KeyCode::Escape)} : needMore();
  // Esc Esc: the first is a key of its own; the second may start anything.
  if (bytes[1] == kEscape) return Parsed{true, 1, keyEvent(KeyCode::Escape)};
  if (bytes[1] == '[') return parseControlSequence(bytes, settled);
  if (bytes[1] == 'O') return parseSingleShift(bytes, settled);
  // Alt with a key: Esc before it.
  Parsed key = parseCharacter(bytes.substr(1), settled);
  if (!key.complete) return key;
  ++key.length;
  if (key.event) key.event->key.alt = true;
  return key;
}

// Alt+[ or Alt+O: an Esc and that letter with nothing of a sequence after.
InputDecoder::Parsed InputDecoder::altLetter(char letter) {
  InputEvent event = characterEvent(static_cast<std::uint8_t>(letter));
  event.key.alt = true;
  return Parsed{true, 2, event};
}

// ESC [ parameters intermediates final.  What cannot be part of one ends
// it unfinished: the bytes so far are dropped (only a bare ESC [ is Alt+[),
// and the byte that did not fit starts anew.
InputDecoder::Parsed InputDecoder::parseControlSequence(std::string_view bytes, bool settled) {
  if (bytes.size() >= 3 && bytes[2] == 'M') return parseX10Mouse(bytes, settled);
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() == 3) return settled ? Parsed{true, 3, std::nullopt} : needMore();
    const char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E') return Parsed{true, 4, functionKey(letter - 'A' + 1)};
    return Parsed{true, 3, std::nullopt};
  }
  std::size_t end = 2;
  while (end < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[end]);
    // rxvt ends its modified keys with $, ^ or @ instead of ~.
    const bool final_byte = (byte >= 0x40 && byte <= 0x7E) || byte == '$';
    if (final_byte) break;
    if (byte < 0x20 || byte > 0x7E || end + 1 >= kLongestSequence) {
      return end == 2 ? altLetter('[') : Parsed{true, end, std::nullopt};
    }
    ++end;
  }
  if (end == bytes.size()) {
    if (!settled) return needMore();
    return end == 2 ? altLetter('[') : Parsed{true, end, std::nullopt};
  }

  const std::size_t length = end + 1;
  const char final_byte = bytes[end];
  std::string_view parameters = bytes.substr(2, end - 2);
  // A private marker first: < for the SGR mouse, ? = > for replies.
  const bool marked = !parameters.empty() && parameters.front() >= '<' && parameters.front() <= '?';
  const char marker = marked ? parameters.front() : '\0';
  if (marked) parameters.remove_prefix(1);
  if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) return Parsed{true, length, std::nullopt};
  const std::vector<int> numbers = numbersOf(parameters);

  if (marker == '<') {  // SGR mouse: ESC [ < code ; column ; row M, m for a release
    if ((final_byte != 'M' && final_byte != 'm') || numbers.size() != 3) return Parsed{true, length, std::nullopt};
    return Parsed{true, length, mouseEvent(numbers[0], numbers[1], numbers[2], final_byte == 'm')};
  }
  if (marker != '\0') return Parsed{true, length, std::nullopt};

  std::optional<InputEvent> event;
  int modifiers = numbers.size() >= 2 ? numbers[1] : 0;
  switch (final_byte) {
    case '~': event = tildeKey(numbers[0]); break;
    case '$': event = tildeKey(numbers[0]); modifiers = 2; break;  // Shift
    case '^': event = tildeKey(numbers[0]); modifiers = 5; break;  // Ctrl
    case '@': event = tildeKey(numbers[0]); modifiers = 6; break;  // Ctrl+Shift
    default:
      // ESC [ A, or ESC [ 1 ; 5 A with modifiers.
      if (numbers.size() > 2 || numbers[0] > 1) break;
      event = letterKey(final_byte, false);
      break;
  }
  if (event) applyModifiers(*event, modifiers);
  return Parsed{true, length, event};
}

// ESC O letter, as the cursor keys, F1-F4 and the keypad come in
// application mode; some terminals put a modifier number before the letter.
InputDecoder::Parsed InputDecoder::parseSingleShift(std::string_view bytes, bool settled) {
  std::size_t end = 2;
  while (end < bytes.size() && end < 4 && bytes[end] >= '0' && bytes[end] <= '9') ++end;
  if (end == bytes.size()) {
    if (!settled) return needMore();
    return end == 2 ? altLetter('O') : Parsed{true, end, std::nullopt};
  }
  const auto byte = static_cast<std::uint8_t>(bytes[end]);
  if (byte < 0x40 || byte > 0x7E) return end == 2 ? altLetter('O') : Parsed{true, end, std::nullopt};
  std::optional<InputEvent> event = letterKey(bytes[end], true);
  if (event && end > 2) applyModifiers(*event, numbersOf(bytes.substr(2, end - 2))[0]);
  return Parsed{true, end + 1, event};
}

// ESC [ M and three bytes, each 32 above the code, the column and the row.
InputDecoder::Parsed InputDecoder::parseX10Mouse(std::string_view bytes, bool settled) {
  constexpr std::size_t kLength = 6;
  for (std::size_t index = 3; index < std::min(bytes.size(), kLength); ++index) {
    if (static_cast<std::uint8_t>(bytes[index]) < 32) return Parsed{true, index, std::nullopt};
  }
  if (bytes.size() < kLength) return settled ? Parsed{true, bytes.size(), std::nullopt} : needMore();
  const auto value = [&](std::size_t index) { return static_cast<std::uint8_t>(bytes[index]) - 32; };
  const int code = value(3);
  // A release names no button: low bits 3 without the motion bit.
  const bool release = (code & 3) == 3 && (code & 32) == 0;
  return Parsed{true, kLength, mouseEvent(code, value(4), value(5), release)};
}

// `code`: the button in the low two bits, Shift 4, Alt 8, Ctrl 16, a move
// 32, the wheel 64 (and further buttons 128).  `column` and `row` 1-based.
std::optional<InputEvent> InputDecoder::mouseEvent(int code, int column, int row, bool release) {
  constexpr int kMotionBit = 32;
  constexpr int kWheelOrExtraBits = 64 | 128;
  if ((code & kWheelOrExtraBits) != 0 || column < 1 || row < 1) return std::nullopt;
  InputEvent event;
  event.kind = InputEvent::Kind::Mouse;
  const bool motion = (code & kMotionBit) != 0;
  switch (code & 3) {
    case 0: event.mouse.button = MouseButton::Left; break;
    case 1: event.mouse.button = MouseButton::Middle; break;
    case 2: event.mouse.button = MouseButton::Right; break;
    default:
      if (!release || motion) return std::nullopt;  // a move with no button held
      event.mouse.button = lastPressed_;
      break;
  }
  event.mouse.action = release ? MouseAction::Release : motion ? MouseAction::Drag : MouseAction::Press;
  if (event.mouse.action == MouseAction::Press) lastPressed_ = event.mouse.button;
  event.mouse.row = row - 1;
  event.mouse.column = column - 1;
  event.mouse.shift = (code & 4) != 0;
  event.mouse.alt = (code & 8) != 0;
  event.mouse.ctrl = (code & 16) != 0;
  return event;
}

// One key that is no sequence: a control key, a character, or the bytes of
// one in UTF-8.  Bytes that are not a character the text screen has are
// dropped; a broken UTF-8 sequence drops only its own bytes.
InputDecoder::Parsed InputDecoder::parseCharacter(std::string_view bytes, bool settled) const {
  const auto first = static_cast<std::uint8_t>(bytes.front());
  switch (first) {
    case '\r': case '\n': return Parsed{true, 1, keyEvent(KeyCode::Enter)};
    case '\t': return Parsed{true, 1, keyEvent(KeyCode::Tab)};
    case 0x08: case 0x7F: return Parsed{true, 1, keyEvent(KeyCode::Backspace)};
    default: break;
  }
  if (first < 0x20) return Parsed{true, 1, characterEvent(first, true)};  // Ctrl+letter
  if (first < 0x80) return Parsed{true, 1, characterEvent(first)};

  char32_t unicode = 0;
  std::size_t length = 1;
  if (!charset_.utf8) {
    unicode = charset_.upperHalf[first - 0x80];
  } else {
    const std::size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (needed == 0 || first > 0xF4) return Parsed{true, 1, std::nullopt};
    unicode = first & (0x7F >> needed);
    for (; length < needed; ++length) {
      if (length == bytes.size()) return settled ? Parsed{true, length, std::nullopt} : needMore();
      const auto byte = static_cast<std::uint8_t>(bytes[length]);
      if (!isContinuationByte(byte)) return Parsed{true, length, std::nullopt};
      unicode = (unicode << 6) | (byte & 0x3F);
    }
    const char32_t smallest = needed == 2 ? 0x80 : needed == 3 ? 0x800 : 0x10000;
    if (unicode < smallest || unicode > 0x10FFFF || (unicode >= 0xD800 && unicode <= 0xDFFF)) {
      return Parsed{true, length, std::nullopt};
    }
  }
  const std::optional<std::uint8_t> byte = unicode == 0 ? std::nullopt : cp437::fromUnicode(unicode);
  return Parsed{true, length, byte ? std::optional<InputEvent>(characterEvent(*byte)) : std::nullopt};
}

}  // namespace korax
