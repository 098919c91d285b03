// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/screen/headless_backend.h"

#include "platform/dos/cp437.h"

namespace korax {

// Plays the terminal from memory. The script calls put InputEvents at the back of one queue, and
// waitForInput hands them out from the front in the order they were queued. Frames go the other
// way: present and shutdown copy them whole into the one picture that text and rowText read back.
// Until the first of these calls, that picture is a blank default Frame.
void HeadlessBackend::present(const Frame& frame) {
  screen_ = frame;
  if (onPresent) onPresent(frame);
}

std::optional<InputEvent> HeadlessBackend::waitForInput(std::chrono::milliseconds timeout) {
  if (!input_.empty()) {
    InputEvent event = input_.front();
    input_.pop_front();
    return event;
  }
  // An empty script never blocks: a timeout of 500 ms counts as used up at once. A zero or
  // negative one leaves the clock alone and still returns nullopt.
  if (clock_ != nullptr && timeout.count() > 0) clock_->advance(timeout);
  return std::nullopt;
}

void HeadlessBackend::suspendForChild() {
  inChild_ = true;
  ++childRuns_;
}

void HeadlessBackend::resumeAfterChild() { inChild_ = false; }

void HeadlessBackend::shutdown(const Frame& last) {
  screen_ = last;
  shutDown_ = true;
}

void HeadlessBackend::pressKey(KeyCode code, bool shift) {
  InputEvent event;
  event.key.code = code;
  event.key.shift = shift;
  queue(event);
}

void HeadlessBackend::pressAlt(char letter) {
  InputEvent event;
  event.key.character = static_cast<std::uint8_t>(letter);
  event.key.alt = true;
  queue(event);
}

void HeadlessBackend::type(std::string_view text) {
  for (const char ch : text) {
    if (ch == '\r') {
      pressKey(KeyCode::Enter);
      continue;
    }
    InputEvent event;
    event.key.character = static_cast<std::uint8_t>(ch);
    queue(event);
  }
}

void HeadlessBackend::mouse(MouseAction action, int row, int column, MouseButton button) {
  InputEvent event;
  event.kind = InputEvent::Kind::Mouse;
  event.mouse.action = action;
  event.mouse.row = row;
  event.mouse.column = column;
  event.mouse.button = button;
  queue(event);
}

void HeadlessBackend::click(int row, int column, MouseButton button) {
  mouse(MouseAction::Press, row, column, button);
  mouse(MouseAction::Release, row, column, button);
}

std::string HeadlessBackend::text(int row, int column, int width) const {
  std::string out;
  // The run is cut at the right edge: column 78 with width 5 on 80 columns gives two glyphs.
  for (int c = column; c < column + width && c < screen_.columns; ++c)
    out += cp437::encodeUtf8(cp437::glyph(screen_.at(row, c).character));
  return out;
}

std::string HeadlessBackend::rowText(int row) const { return text(row, 0, screen_.columns); }

}  // namespace korax
