// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/integrity/code_attribute.h"

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <string>

#include "scanner/integrity/code_record.h"

namespace korax::scanner {
namespace {

// Keeps a file's digest as hex text in an extended attribute, reached through an open descriptor.
// Attaching first reads what is there, and writes only if that differs and the file system
// supports attributes. Errors of the host are sorted here into a missing attribute, a missing
// support and real failures, which alone keep their errno.
AttributeResult failure(int error) {
  if (error == ENOTSUP) return {AttributeResult::Kind::Unsupported};
  if (error == ENODATA) return {AttributeResult::Kind::None};
  return {AttributeResult::Kind::Failed, error};
}

}  // namespace

AttributeResult attachedCode(int descriptor) {
  // One more than a code, so that a longer value is told from one.
  std::array<char, 2 * sizeof(ContentDigest) + 1> value{};
  // A value of 65 bytes still fits and fails in digestOfHex by its length; a longer one gives
  // ERANGE.
  const ssize_t size = ::fgetxattr(descriptor, kCodeAttribute, value.data(), value.size());
  if (size < 0 && errno == ERANGE) return {AttributeResult::Kind::Foreign};
  if (size < 0) return failure(errno);
  const std::optional<ContentDigest> digest = digestOfHex({value.data(), static_cast<std::size_t>(size)});
  if (!digest) return {AttributeResult::Kind::Foreign};
  return {AttributeResult::Kind::Done, 0, digest};
}

AttributeResult attachCode(int descriptor, const ContentDigest& digest) {
  const AttributeResult there = attachedCode(descriptor);
  if (there.kind == AttributeResult::Kind::Done && there.digest == digest) return there;
  if (there.kind == AttributeResult::Kind::Unsupported) return there;
  const std::string value = hexOf(digest);
  // Flags of 0 create the attribute or replace it, so a foreign value is overwritten.
  if (::fsetxattr(descriptor, kCodeAttribute, value.data(), value.size(), 0) != 0) return failure(errno);
  return {AttributeResult::Kind::Done, 0, digest};
}

AttributeResult removeCode(int descriptor) {
  if (::fremovexattr(descriptor, kCodeAttribute) != 0) return failure(errno);
  return {AttributeResult::Kind::Done};
}

}  // namespace korax::scanner
