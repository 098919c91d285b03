// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/text_functions.h"

#include <gtest/gtest.h>

#include "platform/dos/clock.h"
#include "platform/dos/errors.h"

namespace korax {
namespace {

// Pins down the string, character-code, number and clock helpers with fixed inputs and results.
// Positions in a string count from 1, and a length beyond the end is cut to what is there, while
// position 0 or a negative length throws DosError. The clock case advances a ManualClock itself,
// so it need not wait.
TEST(TextFunctions, CutAndJoin) {
  EXPECT_EQ(text::length("KORAX"), 5);
  EXPECT_EQ(text::left(" &Laufwerk: c ", 11), " &Laufwerk:");
  EXPECT_EQ(text::left("ab", 5), "ab");
  EXPECT_EQ(text::right("Telko's Kalidrom", 8), "Kalidrom");
  EXPECT_EQ(text::right("ab", 5), "ab");
  EXPECT_EQ(text::middle("information", 3, 4), "form");
  EXPECT_EQ(text::middle("information", 9), "ion");
  EXPECT_EQ(text::middle("abc", 7, 2), "");
  EXPECT_THROW(text::middle("abc", 0, 1), DosError);
  EXPECT_THROW(text::left("abc", -1), DosError);
}

TEST(TextFunctions, UpperCaseTakesUmlauts) {
  EXPECT_EQ(text::upper("c:\\tools \x84\x94\x81"), "C:\\TOOLS \x8E\x99\x9A");
}

TEST(TextFunctions, CharacterCodes) {
  EXPECT_EQ(text::code("A"), 65);
  // The byte comes back as 240, not as the -16 a signed char could give.
  EXPECT_EQ(text::code("\xF0"), 0xF0);
  EXPECT_EQ(text::character(15), "\x0F");
  EXPECT_THROW(text::code(""), DosError);
  EXPECT_THROW(text::character(256), DosError);
}

TEST(TextFunctions, NumbersAsText) {
  EXPECT_EQ(text::number(5), " 5");
  EXPECT_EQ(text::number(0), " 0");
  EXPECT_EQ(text::number(-1), "-1");
  EXPECT_EQ(text::hex(0xADAD), "ADAD");
  EXPECT_EQ(text::hex(static_cast<std::int16_t>(0xADAD)), "ADAD");
  // Negative values show as 16-bit two's complement, hence four digits.
  EXPECT_EQ(text::hex(-1), "FFFF");
  EXPECT_EQ(text::hex(10), "A");
}

TEST(Clock, TimeOfDayAsTextAndSeconds) {
  using namespace std::chrono;
  EXPECT_EQ(timeText(hours(9) + minutes(5) + seconds(7) + milliseconds(999)), "09:05:07");
  EXPECT_EQ(timeText(hours(23) + minutes(59) + seconds(59)), "23:59:59");
  EXPECT_DOUBLE_EQ(timerSeconds(seconds(3661) + milliseconds(500)), 3661.5);
  ManualClock clock(hours(23) + minutes(59) + seconds(59));
  // The time of day wraps at midnight, while the monotonic reading keeps counting from zero.
  clock.advance(seconds(2));
  EXPECT_EQ(timeText(clock.timeOfDay()), "00:00:01");
  EXPECT_EQ(clock.monotonic(), seconds(2));
}

}  // namespace
}  // namespace korax
