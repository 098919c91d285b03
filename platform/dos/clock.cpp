// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/dos/clock.h"

#include <cstdio>
#include <ctime>
#include <thread>

namespace korax {

using std::chrono::milliseconds;

// Supplies time from the system's clocks or from counters moved by hand, and formats a time of
// day. The wall clock gives local time since midnight, while waits measure on a separate steady
// clock that setting the date does not disturb.
milliseconds SystemClock::timeOfDay() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The broken-down time stops at whole seconds, so the milliseconds come from the time point
  // itself.
  const auto fraction =
      std::chrono::duration_cast<milliseconds>(now.time_since_epoch()) % std::chrono::seconds(1);
  return std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) +
         std::chrono::seconds(local.tm_sec) + fraction;
}

milliseconds SystemClock::monotonic() const {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::sleepFor(milliseconds duration) { std::this_thread::sleep_for(duration); }

void ManualClock::advance(milliseconds duration) {
  constexpr milliseconds kDay = std::chrono::hours(24);
  monotonic_ += duration;
  // Only the time of day wraps: 23:59:59 plus 2 s gives 00:00:01, while the monotonic time keeps
  // rising.
  timeOfDay_ = (timeOfDay_ + duration) % kDay;
}

std::string timeText(milliseconds time_of_day) {
  // Milliseconds are cut off, not rounded, and a full 24 hours shows as 00:00:00.
  const auto total = std::chrono::duration_cast<std::chrono::seconds>(time_of_day).count() % 86400;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(total / 3600),
                static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
  return text;
}

double timerSeconds(milliseconds time_of_day) {
  return static_cast<double>(time_of_day.count()) / 1000.0;
}

}  // namespace korax
