// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for the terminal's input decoder: any bytes, read in any
// pieces at any times, in UTF-8 or an 8-bit character set.  Beyond the
// sanitizers it checks what the event loop relies on: every event takes at
// least one byte, its fields are in range, and once the wait is over
// nothing stays held.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "platform/terminal/input_decoder.h"

namespace {

using korax::InputDecoder;
using korax::InputEvent;
using korax::fuzz::check;

void checkEvent(const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::Kind::Key:
      check(event.key.code >= korax::KeyCode::Character && event.key.code <= korax::KeyCode::F12);
      break;
    case InputEvent::Kind::Mouse:
      check(event.mouse.row >= 0 && event.mouse.column >= 0);
      check(event.mouse.action >= korax::MouseAction::Press && event.mouse.action <= korax::MouseAction::Drag);
      check(event.mouse.button == korax::MouseButton::Left || event.mouse.button == korax::MouseButton::Right ||
            event.mouse.button == korax::MouseButton::Middle);
      break;
    case InputEvent::Kind::Resize:
      check(false);  // the decoder never makes one
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  korax::InputCharset charset = korax::InputCharset::utf8Charset();
  if (input.ConsumeBool()) {
    std::array<char32_t, 128> latin1{};
    for (std::size_t index = 0; index < latin1.size(); ++index) latin1[index] = static_cast<char32_t>(0x80 + index);
    charset = korax::InputCharset::eightBit(latin1);
  }
  InputDecoder decoder(charset);
  InputDecoder::Clock::time_point now{};
  std::size_t fed = 0;
  std::size_t events = 0;
  const auto drain = [&] {
    while (const std::optional<InputEvent> event = decoder.next(now)) {
      checkEvent(*event);
      check(++events <= fed);
    }
    if (const auto deadline = decoder.deadline()) check(*deadline > now);
  };
  while (input.remaining_bytes() > 0) {
    now += std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 45));
    const std::string chunk = input.ConsumeRandomLengthString(64);
    decoder.feed(chunk, now);
    fed += chunk.size();
    drain();
  }
  now += InputDecoder::kSequenceWait;
  drain();
  check(!decoder.deadline());
  return 0;
}
