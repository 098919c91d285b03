// SPDX-License-Identifier: GPL-2.0-or-later
// The time of day and waiting, behind an interface so that tests can feed
// the time in.
#pragma once

#include <chrono>
#include <string>

namespace korax {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since local midnight.
  virtual std::chrono::milliseconds timeOfDay() const = 0;
  // A steadily rising time for timers and waits.
  virtual std::chrono::milliseconds monotonic() const = 0;
  // Sleeps (or, for a test clock, lets the time pass).
  virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::milliseconds timeOfDay() const override;
  std::chrono::milliseconds monotonic() const override;
  void sleepFor(std::chrono::milliseconds duration) override;
};

// A clock for tests: time moves only when told to (or when slept on).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::milliseconds time_of_day = std::chrono::hours(12))
      : timeOfDay_(time_of_day) {}
  std::chrono::milliseconds timeOfDay() const override { return timeOfDay_; }
  std::chrono::milliseconds monotonic() const override { return monotonic_; }
  void sleepFor(std::chrono::milliseconds duration) override { advance(duration); }
  void advance(std::chrono::milliseconds duration);
  void setTimeOfDay(std::chrono::milliseconds time_of_day) { timeOfDay_ = time_of_day; }

 private:
  std::chrono::milliseconds timeOfDay_;
  std::chrono::milliseconds monotonic_{0};
};

// "HH:MM:SS", 24-hour clock.
std::string timeText(std::chrono::milliseconds time_of_day);
// Seconds since midnight, as the BASIC timer function gives them.
double timerSeconds(std::chrono::milliseconds time_of_day);

}  // namespace korax
