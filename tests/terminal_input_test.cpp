// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/input_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace korax {
namespace {

using namespace std::chrono_literals;
using Clock = InputDecoder::Clock;
using Events = std::vector<std::string>;

std::string hex(int value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {kDigits[static_cast<std::size_t>((value >> 4) & 15)], kDigits[static_cast<std::size_t>(value & 15)], 'h'};
}

// "Ctrl+Right", "Alt+'x'", "81h" (a code page 437 byte), "press left 10,20".
std::string describe(const InputEvent& event) {
  constexpr std::array<std::string_view, 27> kKeyNames = {
      "Character", "Enter", "Esc", "Tab", "Backspace", "Delete", "Insert", "Home", "End",
      "Up",        "Down",  "Left", "Right", "PageUp", "PageDown", "F1", "F2", "F3",
      "F4",        "F5",    "F6",   "F7",  "F8",      "F9",       "F10", "F11", "F12"};
  const auto modifiers = [](bool shift, bool ctrl, bool alt) {
    return std::string(shift ? "Shift+" : "") + (ctrl ? "Ctrl+" : "") + (alt ? "Alt+" : "");
  };
  if (event.kind == InputEvent::Kind::Mouse) {
    const MouseInput& mouse = event.mouse;
    constexpr std::array<std::string_view, 3> kActions = {"press", "release", "drag"};
    const std::string button = mouse.button == MouseButton::Left     ? "left"
                               : mouse.button == MouseButton::Right  ? "right"
                                                                     : "middle";
    return modifiers(mouse.shift, mouse.ctrl, mouse.alt) + std::string(kActions[static_cast<std::size_t>(mouse.action)]) +
           " " + button + " " + std::to_string(mouse.row) + "," + std::to_string(mouse.column);
  }
  if (event.kind == InputEvent::Kind::Resize) return "resize";
  const KeyInput& key = event.key;
  std::string name(kKeyNames[static_cast<std::size_t>(key.code)]);
  if (key.code == KeyCode::Character) {
    name = key.character >= 0x20 && key.character < 0x7F ? "'" + std::string(1, static_cast<char>(key.character)) + "'"
                                                          : hex(key.character);
  }
  return modifiers(key.shift, key.ctrl, key.alt) + name;
}

// Feeds the chunks one after the other, each `gap` after the one before,
// taking the events that are ready after each; then, with no more input,
// those that come once the wait is over.
Events decode(InputDecoder& decoder, const std::vector<std::string>& chunks, Clock::duration gap = 1ms) {
  Events events;
  Clock::time_point now{};
  for (const std::string& chunk : chunks) {
    now += gap;
    decoder.feed(chunk, now);
    while (const std::optional<InputEvent> event = decoder.next(now)) events.push_back(describe(*event));
  }
  now += InputDecoder::kSequenceWait;
  while (const std::optional<InputEvent> event = decoder.next(now)) events.push_back(describe(*event));
  return events;
}

struct Case {
  std::vector<std::string> chunks;  // read one after the other, shortly
  Events events;
};

void expectDecoded(const InputCharset& charset, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    InputDecoder decoder(charset);
    std::string shown;
    for (const std::string& chunk : c.chunks) {
      for (const char ch : chunk) {
        const auto byte = static_cast<unsigned char>(ch);
        shown += byte >= 0x21 && byte < 0x7F ? std::string(1, ch) : " " + hex(byte) + " ";
      }
      shown += "|";
    }
    EXPECT_EQ(decode(decoder, c.chunks), c.events) << "bytes: " << shown;
    // A slow line or a busy terminal hands the same bytes over one at a
    // time, each well within the wait: the keys are the same.
    std::vector<std::string> bytes;
    for (const std::string& chunk : c.chunks)
      for (const char ch : chunk) bytes.emplace_back(1, ch);
    InputDecoder byte_by_byte(charset);
    EXPECT_EQ(decode(byte_by_byte, bytes), c.events) << "bytes one at a time: " << shown;
  }
}

TEST(InputDecoder, KeysInTheFormsOfXtermRxvtAndTheLinuxConsole) {
  expectDecoded(InputCharset::utf8Charset(),
                {
                    // Characters and control keys.
                    {{"aZ ~"}, {"'a'", "'Z'", "' '", "'~'"}},
                    {{"\r\n\t\x7F\x08"}, {"Enter", "Enter", "Tab", "Backspace", "Backspace"}},
                    {{"\x01\x1A"}, {"Ctrl+01h", "Ctrl+1Ah"}},
                    {{std::string(1, '\0')}, {"Ctrl+00h"}},
                    // Cursor keys in normal and in application cursor mode, with modifiers.
                    {{"\x1B[A\x1B[B\x1B[C\x1B[D"}, {"Up", "Down", "Right", "Left"}},
                    {{"\x1BOA\x1BOB\x1BOC\x1BOD"}, {"Up", "Down", "Right", "Left"}},
                    {{"\x1B[H\x1B[F\x1BOH\x1BOF"}, {"Home", "End", "Home", "End"}},
                    {{"\x1B[1;2A\x1B[1;3B\x1B[1;5C\x1B[1;8D"}, {"Shift+Up", "Alt+Down", "Ctrl+Right", "Shift+Ctrl+Alt+Left"}},
                    {{"\x1B[1;9H"}, {"Alt+Home"}},  // Meta counts as Alt
                    {{"\x1BO5A"}, {"Ctrl+Up"}},
                    // The editing keys; Home and End also as the Linux console and rxvt send them.
                    {{"\x1B[2~\x1B[3~\x1B[5~\x1B[6~"}, {"Insert", "Delete", "PageUp", "PageDown"}},
                    {{"\x1B[1~\x1B[4~\x1B[7~\x1B[8~"}, {"Home", "End", "Home", "End"}},
                    {{"\x1B[3;5~\x1B[6;2~"}, {"Ctrl+Delete", "Shift+PageDown"}},
                    // Function keys.
                    {{"\x1BOP\x1BOQ\x1BOR\x1BOS"}, {"F1", "F2", "F3", "F4"}},
                    {{"\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~"}, {"F1", "F2", "F3", "F4", "F5"}},
                    {{"\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~\x1B[23~\x1B[24~"},
                     {"F6", "F7", "F8", "F9", "F10", "F11", "F12"}},
                    {{"\x1B[1;2P\x1BO2Q\x1B[15;5~\x1B[24;3~"}, {"Shift+F1", "Shift+F2", "Ctrl+F5", "Alt+F12"}},
                    {{"\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E"}, {"F1", "F2", "F3", "F4", "F5"}},
                    {{"\x1B[25~\x1B[26~\x1B[28~\x1B[34~"}, {"Shift+F3", "Shift+F4", "Shift+F5", "Shift+F10"}},
                    // Shift+Tab, rxvt's modified keys, the keypad in application mode.
                    {{"\x1B[Z"}, {"Shift+Tab"}},
                    {{"\x1B[a\x1BOc\x1B[2$\x1B[5^\x1B[3@"},
                     {"Shift+Up", "Ctrl+Right", "Shift+Insert", "Ctrl+PageUp", "Shift+Ctrl+Delete"}},
                    {{"\x1BOM\x1BOp\x1BOy\x1BOk\x1BOm"}, {"Enter", "'0'", "'9'", "'+'", "'-'"}},
                });
}

TEST(InputDecoder, AltAsEscBeforeAKeyAndALoneEscAfterItsWait) {
  expectDecoded(InputCharset::utf8Charset(),
                {
                    {{"\x1B"}, {"Esc"}},
                    {{"\x1B", "x"}, {"Alt+'x'"}},
                    {{"\x1Bx\x1B" "A"}, {"Alt+'x'", "Alt+'A'"}},
                    {{"\x1B\r\x1B\t\x1B\x7F"}, {"Alt+Enter", "Alt+Tab", "Alt+Backspace"}},
                    {{"\x1B\x01"}, {"Ctrl+Alt+01h"}},
                    // Esc Esc: two keys, not Alt+Esc.
                    {{"\x1B\x1B"}, {"Esc", "Esc"}},
                    {{"\x1B\x1B[A"}, {"Esc", "Up"}},
                    // Alt+[ and Alt+O are the starts of sequences: they count once nothing follows.
                    {{"\x1B["}, {"Alt+'['"}},
                    {{"\x1BO"}, {"Alt+'O'"}},
                    {{"\x1B[\r"}, {"Alt+'['", "Enter"}},
                    {{"\x1BO\x1B"}, {"Alt+'O'", "Esc"}},
                    // Alt with a character above 7Fh.
                    {{"\x1B\xC3\xBC"}, {"Alt+81h"}},
                    // A sequence that comes in pieces, each before the wait is over.
                    {{"\x1B", "[", "1;5", "A"}, {"Ctrl+Up"}},
                    {{"\x1B[<0;5", ";3M"}, {"press left 2,4"}},
                });
}

TEST(InputDecoder, DropsMalformedAndCutOffSequencesButNotTheKeysAfterThem) {
  expectDecoded(InputCharset::utf8Charset(),
                {
                    // Well formed but no key.
                    {{"\x1B[99~x"}, {"'x'"}},
                    {{"\x1B[5Ax"}, {"'x'"}},
                    {{"\x1B[?1;2cx"}, {"'x'"}},
                    {{"\x1B[>0;1;2cx"}, {"'x'"}},
                    {{"\x1B[1:2Ax"}, {"'x'"}},
                    {{"\x1B[27;5;9~x"}, {"'x'"}},
                    {{"\x1B[1;5;9Ax"}, {"'x'"}},  // a cursor key takes one modifier, not two
                    {{"\x1B[E\x1BOEx"}, {"'x'"}},
                    {{"\x1BOzx"}, {"'x'"}},
                    {{"\x1B[[Zx"}, {"'Z'", "'x'"}},
                    // Cut off: nothing more came within the wait.
                    {{"\x1B[1;"}, {}},
                    {{"\x1BO5"}, {}},
                    {{"\x1B[["}, {}},
                    // Broken off by a byte that cannot belong to it: that byte counts.
                    {{"\x1B[1;5\rx"}, {"Enter", "'x'"}},
                    {{"\x1B[12\x1B[A"}, {"Up"}},
                    {{"\x1BO5\x1B" "x"}, {"Alt+'x'"}},
                });
}

TEST(InputDecoder, CharactersAboveSevenFInUtf8) {
  expectDecoded(InputCharset::utf8Charset(),
                {
                    {{"\xC3\xBC\xC3\x9F\xC3\x84\xC3\xA9"}, {"81h", "E1h", "8Eh", "82h"}},
                    {{"\xE2\x96\x91\xE2\x94\x8C"}, {"B0h", "DAh"}},
                    // Split between reads.
                    {{"\xE2\x96", "\x91"}, {"B0h"}},
                    // No code page 437 character: nothing, and the next key is whole.
                    {{"\xE2\x82\xAC" "a"}, {"'a'"}},
                    {{"\xF0\x9F\x98\x80" "a"}, {"'a'"}},
                    // Not UTF-8: only its own bytes go.
                    {{"\xC3" "a"}, {"'a'"}},
                    {{"\xE2\x96" "a"}, {"'a'"}},
                    {{"\xFC" "a"}, {"'a'"}},
                    {{"\xBC" "a"}, {"'a'"}},
                    {{"\xC3\x1B[A"}, {"Up"}},
                    {{"\xC0\x80" "a"}, {"'a'"}},           // overlong
                    {{"\xED\xA0\x80" "a"}, {"'a'"}},       // a surrogate
                    {{"\xF4\x90\x80\x80" "a"}, {"'a'"}},   // beyond Unicode
                    {{"\xC3"}, {}},                        // cut off
                });
}

TEST(InputDecoder, CharactersAboveSevenFInAnEightBitCharacterSet) {
  // Latin-1: each byte is the Unicode character of its number.
  std::array<char32_t, 128> latin1{};
  for (std::size_t index = 0; index < latin1.size(); ++index) latin1[index] = static_cast<char32_t>(0x80 + index);
  expectDecoded(InputCharset::eightBit(latin1),
                {
                    {{"\xFC\xE4\xF6\xDF\xC4"}, {"81h", "84h", "94h", "E1h", "8Eh"}},
                    {{"\x1B\xFC"}, {"Alt+81h"}},
                    // No code page 437 character (the currency sign, a C1 control): nothing.
                    {{"\xA4" "a\x85" "b"}, {"'a'", "'b'"}},
                });
  std::array<char32_t, 128> none{};
  expectDecoded(InputCharset::eightBit(none), {{{"\xFC" "a"}, {"'a'"}}});
}

TEST(InputDecoder, MouseReportsOfPressesReleasesAndDrags) {
  expectDecoded(InputCharset::utf8Charset(),
                {
                    // SGR: ESC [ < code ; column ; row, M for a press or a move, m for a release.
                    {{"\x1B[<0;21;11M\x1B[<32;22;11M\x1B[<0;23;12m"}, {"press left 10,20", "drag left 10,21", "release left 11,22"}},
                    {{"\x1B[<1;1;1M\x1B[<2;80;25M\x1B[<2;80;25m"}, {"press middle 0,0", "press right 24,79", "release right 24,79"}},
                    {{"\x1B[<4;1;1M\x1B[<8;1;1M\x1B[<16;1;1M\x1B[<60;2;2M"},
                     {"Shift+press left 0,0", "Alt+press left 0,0", "Ctrl+press left 0,0", "Shift+Ctrl+Alt+drag left 1,1"}},
                    // The wheel, moves with no button held, further buttons: nothing.
                    {{"\x1B[<64;5;5M\x1B[<65;5;5M\x1B[<35;5;5M\x1B[<128;5;5M" "x"}, {"'x'"}},
                    // Far beyond any terminal, but no overflow.
                    {{"\x1B[<0;99999999999;3M"}, {"press left 2,99999"}},
                    // Malformed: no cell, too few or too many numbers, another letter.
                    {{"\x1B[<0;0;5M\x1B[<0;5M\x1B[<0;1;1;1M\x1B[<0;1;1Rx"}, {"'x'"}},
                    {{"\x1B[<0;5;5"}, {}},
                    // X10: ESC [ M and three bytes, each 32 above code, column and row; a
                    // release names no button and is the one pressed last.
                    {{"\x1B[M\x20\x3F\x28\x1B[M\x40\x40\x28\x1B[M\x23\x3F\x28"},
                     {"press left 7,30", "drag left 7,31", "release left 7,30"}},
                    {{"\x1B[M\x22\x21\x21\x1B[M\x23\x21\x21"}, {"press right 0,0", "release right 0,0"}},
                    {{"\x1B[M\x21\x21\x21\x1B[M\x23\x21\x21"}, {"press middle 0,0", "release middle 0,0"}},
                    {{"\x1B[M\x34\xFF\xFF"}, {"Shift+Ctrl+press left 222,222"}},
                    // A row or column beyond what the report can hold comes as 0.
                    {{"\x1B[M\x20\x20\x21" "x"}, {"'x'"}},
                    {{"\x1B[M\x43\x21\x21" "x"}, {"'x'"}},  // a move with no button
                    // Cut off, or broken by a control byte, which counts.
                    {{"\x1B[M\x20\x21"}, {}},
                    {{"\x1B[M\x20\r"}, {"Enter"}},
                });
}

TEST(InputDecoder, HoldsAnEscUntilItsWaitIsOver) {
  InputDecoder decoder;
  const Clock::time_point start{};
  EXPECT_EQ(decoder.deadline(), std::nullopt);
  decoder.feed("\x1B", start);
  EXPECT_EQ(decoder.next(start), std::nullopt);
  EXPECT_EQ(decoder.deadline(), start + InputDecoder::kSequenceWait);
  EXPECT_EQ(decoder.next(start + InputDecoder::kSequenceWait - 1ms), std::nullopt);
  // More bytes move the wait on.
  decoder.feed("[", start + 20ms);
  EXPECT_EQ(decoder.deadline(), start + 20ms + InputDecoder::kSequenceWait);
  EXPECT_EQ(decoder.next(start + InputDecoder::kSequenceWait), std::nullopt);
  const std::optional<InputEvent> event = decoder.next(start + 20ms + InputDecoder::kSequenceWait);
  ASSERT_TRUE(event);
  EXPECT_EQ(describe(*event), "Alt+'['");
  EXPECT_EQ(decoder.deadline(), std::nullopt);

  // Pieces that come farther apart than the wait are keys of their own.
  InputDecoder slow;
  EXPECT_EQ(decode(slow, {"\x1B", "[A"}, InputDecoder::kSequenceWait), (Events{"Esc", "'['", "'A'"}));
  EXPECT_EQ(decode(slow, {"\x1B[1;", "x"}, InputDecoder::kSequenceWait), (Events{"'x'"}));
  EXPECT_EQ(decode(slow, {"\xC3", "\xBC"}, InputDecoder::kSequenceWait), Events{});
}

TEST(InputDecoder, HoldsNoMoreThanTheLongestSequenceOfAnyKey) {
  // A run of parameter bytes with no end is dropped in pieces, and what
  // comes after it still counts.
  for (const std::string& run : {std::string(5000, '1'), std::string(5000, ';')}) {
    InputDecoder decoder;
    const Events events = decode(decoder, {"\x1B[" + run, "\x1B[Ax"});
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(Events(events.end() - 2, events.end()), (Events{"Up", "'x'"}));
  }
}

}  // namespace
}  // namespace korax
