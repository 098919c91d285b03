// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/content_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/dos/descriptor.h"

namespace korax::scanner {
namespace {

// Large enough that a read costs little next to hashing what it brought.
constexpr std::size_t kChunk = std::size_t{1} << 20;

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// A context ready to take SHA-256 input, or null. When the start fails after the allocation, the
// local pointer frees the context on return.
Context started() {
  Context context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return nullptr;
  return context;
}

// Ends the hash: the context takes no more data until it is started anew. The length must be the
// 32 bytes of ContentDigest, else there is no digest.
std::optional<ContentDigest> finished(EVP_MD_CTX* context) {
  ContentDigest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size()) return std::nullopt;
  return digest;
}

// The thread's buffer for reading files to hash, left as it comes: a
// thread that hashes only small files holds only the pages it read into.
unsigned char* chunkBuffer() {
  // A plain new[] leaves the bytes uninitialised; make_unique would write zeros over the whole
  // buffer and so touch all its pages. The next file the same thread hashes overwrites the
  // contents.
  thread_local const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  return buffer.get();
}

}  // namespace

std::optional<ContentDigest> digestOf(const void* data, std::size_t size) {
  ContentDigest digest{};
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != digest.size())
    return std::nullopt;
  return digest;
}

std::optional<ContentDigest> digestOfFile(int descriptor, std::size_t size) {
  const Context context = started();
  if (!context) return std::nullopt;
  unsigned char* const buffer = chunkBuffer();
  std::size_t done = 0;
  while (done < size) {
    // pread takes its offset from `done` and leaves the descriptor's own position alone. For 2.5
    // MiB it asks for 1 MiB, 1 MiB and 0.5 MiB; a shorter read only means another round.
    const ssize_t got = ::pread(descriptor, buffer, std::min(kChunk, size - done), static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means that the file ended before `size` bytes were read.
    if (got <= 0) return std::nullopt;
    if (EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got)) != 1) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return finished(context.get());
}

std::optional<ContentDigest> digestOfPath(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer; the S_ISREG test
  // then turns away what is no regular file.
  const Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (!descriptor.valid() || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::optional<ContentDigest> digest = digestOfFile(descriptor.get(), static_cast<std::size_t>(status.st_size));
  // A file that grew meanwhile has more than was hashed.
  struct stat after {};
  if (::fstat(descriptor.get(), &after) != 0 || after.st_size != status.st_size) return std::nullopt;
  return digest;
}

std::string hexOf(const ContentDigest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    // High half first: 0xa3 gives "a3", and the 32 bytes give 64 characters.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace korax::scanner
