// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace korax {
namespace {

// A pipe whose writing end is non-blocking, as a terminal may be left by
// another program.
struct NonBlockingPipe {
  NonBlockingPipe() {
    EXPECT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  }
  ~NonBlockingPipe() {
    for (const int end : ends) {
      if (end >= 0) close(end);
    }
  }
  NonBlockingPipe(const NonBlockingPipe&) = delete;
  NonBlockingPipe& operator=(const NonBlockingPipe&) = delete;
  int ends[2] = {-1, -1};
};

std::string readAll(int descriptor) {
  std::string text;
  char buffer[4096];
  for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

TEST(WriteWhole, WaitsWhileTheOutputIsFull) {
  NonBlockingPipe pipe_ends;
  // Filled to the brim: the next write would block.
  const std::string filler(4096, 'f');
  std::size_t filled = 0;
  for (ssize_t written; (written = write(pipe_ends.ends[1], filler.data(), filler.size())) > 0;) {
    filled += static_cast<std::size_t>(written);
  }
  std::string picture;
  for (int line = 0; picture.size() < 300000; ++line) picture += "Zeile " + std::to_string(line) + "\n";

  std::string received;
  std::thread reader([&] { received = readAll(pipe_ends.ends[0]); });
  const bool written = writeWhole(pipe_ends.ends[1], picture.data(), picture.size());
  close(pipe_ends.ends[1]);
  pipe_ends.ends[1] = -1;
  reader.join();

  EXPECT_TRUE(written);
  ASSERT_EQ(received.size(), filled + picture.size());
  EXPECT_EQ(received.substr(filled), picture);
}

TEST(WriteWhole, FailsWhereTheOutputIsGone) {
  // A pipe with no reader (SIGPIPE ignored, as the terminal backend has it)
  // and a full disk.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  sigaction(SIGPIPE, &ignore, &saved);
  NonBlockingPipe no_reader;
  close(no_reader.ends[0]);
  no_reader.ends[0] = -1;
  EXPECT_FALSE(writeWhole(no_reader.ends[1], "Ende", 4));
  sigaction(SIGPIPE, &saved, nullptr);

  const int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    EXPECT_FALSE(writeWhole(full, "Ende", 4));
    close(full);
  }
}

}  // namespace
}  // namespace korax
