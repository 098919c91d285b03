// SPDX-License-Identifier: GPL-2.0-or-later
// What a file held, as a SHA-256 digest: the verdict cache keeps the digest
// of the very bytes an engine judged, so that a file whose contents changed
// behind an unchanged name, size and times is judged again.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace korax::scanner {

using ContentDigest = std::array<unsigned char, 32>;

// None only where libcrypto fails (it has no SHA-256).
std::optional<ContentDigest> digestOf(const void* data, std::size_t size);
// The first `size` bytes of the open file, read from its start; none when
// it reads short (cut meanwhile) or fails.
std::optional<ContentDigest> digestOfFile(int descriptor, std::size_t size);
// The whole of a file by its name, following links; none when it cannot be
// read.
std::optional<ContentDigest> digestOfPath(const std::string& path);

std::string hexOf(const ContentDigest& digest);

}  // namespace korax::scanner
