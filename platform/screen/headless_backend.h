// SPDX-License-Identifier: GPL-2.0-or-later
// A screen without a terminal, for tests: the frames shown are kept and can
// be read as text and colours, input is fed in from a script, and bells,
// tones and command runs are recorded.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/backend.h"
#include "platform/dos/clock.h"

namespace korax {

class HeadlessBackend final : public Backend {
 public:
  struct Tone {
    int hertz;
    double ticks;
  };

  // With a clock, waiting for input that the script does not hold lets the
  // waited time pass on that clock.
  explicit HeadlessBackend(ManualClock* clock = nullptr) : clock_(clock) {}

  void present(const Frame& frame) override;
  std::optional<InputEvent> waitForInput(std::chrono::milliseconds timeout) override;
  void bell() override { ++bells_; }
  void tone(int hertz, double ticks) override { tones_.push_back({hertz, ticks}); }
  void suspendForChild() override;
  void resumeAfterChild() override;
  void shutdown(const Frame& last) override;
  bool scriptEnded() const override { return input_.empty(); }

  // Sees each frame as it is shown, also those of a modal box that is gone
  // again by the time the script has run out.
  std::function<void(const Frame&)> onPresent;

  // Script.
  void queue(const InputEvent& event) { input_.push_back(event); }
  void pressKey(KeyCode code, bool shift = false);
  void pressAlt(char letter);
  // Each byte of code page 437 text as a key press (Enter for '\r').
  void type(std::string_view text);
  // A press and its release on the same cell.
  void click(int row, int column, MouseButton button = MouseButton::Left);
  void mouse(MouseAction action, int row, int column, MouseButton button = MouseButton::Left);

  // What the screen shows, 0-based rows; text as UTF-8 glyphs.
  const Frame& screen() const { return screen_; }
  std::string rowText(int row) const;
  std::string text(int row, int column, int width) const;
  const Cell& cell(int row, int column) const { return screen_.at(row, column); }

  int bells() const { return bells_; }
  const std::vector<Tone>& tones() const { return tones_; }
  int childRuns() const { return childRuns_; }
  bool inChild() const { return inChild_; }
  bool isShutDown() const { return shutDown_; }

 private:
  ManualClock* clock_;
  Frame screen_;
  std::deque<InputEvent> input_;
  std::vector<Tone> tones_;
  int bells_ = 0;
  int childRuns_ = 0;
  bool inChild_ = false;
  bool shutDown_ = false;
};

}  // namespace korax
