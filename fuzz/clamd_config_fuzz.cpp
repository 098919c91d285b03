// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target for clamd.conf as scan reads it to find the system's
// clamd and the limits it judges files within.  Beyond the sanitizers: the
// file read from the disk gives what its text gives; its lines ended by
// CR LF give what they give ended by LF; an address found is one to
// connect to, with limits that let some file be judged; a file that names
// none says why.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "scanner/config/clamd_config.h"

namespace {

using korax::fuzz::check;
using korax::scanner::ClamdLookup;
using korax::scanner::Reason;
using korax::scanner::ServerLimits;

bool same(const ClamdLookup& left, const ClamdLookup& right) {
  return left.kind == right.kind && left.why == right.why && left.address.socketPath == right.address.socketPath &&
         left.address.host == right.address.host && left.address.port == right.address.port &&
         left.address.shown == right.address.shown && left.address.limits == right.address.limits &&
         left.databaseDirectory == right.databaseDirectory;
}

std::string withCarriageReturns(std::string_view text) {
  std::string lines;
  for (const char ch : text) lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return lines;
}

// A file of memory that the reader opens by its name, as it opens the
// real one: nothing is left on the disk.
class FileInMemory {
 public:
  FileInMemory() : descriptor_(::memfd_create("clamd.conf", MFD_CLOEXEC)) {}
  ~FileInMemory() { ::close(descriptor_); }
  FileInMemory(const FileInMemory&) = delete;
  FileInMemory& operator=(const FileInMemory&) = delete;

  void hold(std::string_view text) const {
    check(::ftruncate(descriptor_, 0) == 0);
    check(::pwrite(descriptor_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  }
  std::filesystem::path path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

 private:
  int descriptor_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ClamdLookup lookup = korax::scanner::clamdAddressOf(text);

  static const FileInMemory file;
  file.hold(text);
  const ClamdLookup read = korax::scanner::readClamdConfig(file.path());
  // (One longer than any clamd.conf is not read.)
  const bool too_long = read.why == korax::scanner::systemError(EFBIG);
  check((too_long ? read.kind == ClamdLookup::Kind::Unusable : same(read, lookup)) && read.file == file.path());
  check(same(korax::scanner::clamdAddressOf(withCarriageReturns(text)), lookup));

  check(lookup.kind != ClamdLookup::Kind::Missing);
  if (lookup.kind == ClamdLookup::Kind::Unusable) {
    check(lookup.why.reason == Reason::ClamdSocketNotRooted || lookup.why.reason == Reason::ClamdTcpUnusable ||
          lookup.why.reason == Reason::ClamdNoAddress);
    return 0;
  }
  const korax::scanner::ServerAddress& address = lookup.address;
  if (address.socketPath.empty()) check(!address.host.empty() && !address.port.empty());
  else check(address.socketPath.front() == '/' && address.host.empty() && address.port.empty());
  const ServerLimits& limits = address.limits;
  check(limits.known);
  check(limits.wholeFile() > 0 && limits.streamMaxLength > 0 && limits.maxRecursion > 0 && limits.maxFiles > 0 &&
        limits.maxScanTime > 0);
  return 0;
}
