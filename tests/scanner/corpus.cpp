// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/scanner/corpus.h"

#include <clamav.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>

#include "scanner/engine/file_in_memory.h"
#include "scanner/run/judge.h"
#include "scanner/servers/server_address.h"
#include "tests/scanner/test_files.h"

extern char** environ;

namespace korax::scanner::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMegabyte = 1 << 20;

// The sizes at which scan changes how it reads or sends a file: below the
// first it reads a file whole itself, from it on the engine reads it from
// the descriptor; up to the second an open file goes to a server on a Unix
// socket, beyond it a stream; beyond the third no server is sent a file.
constexpr std::uint64_t kReadWhole = FileInMemory::kReadWholeSize;
constexpr std::uint64_t kHandOver = ServerAddress::kUsualFileLimit;
constexpr std::uint64_t kServerFile = Judge::kServerFileLimit;
// The slice's clamd takes streams up to this and no further, so that the
// slice holds infected files at the limit and clean ones beyond it; the
// whole corpus's clamd takes every file a server is sent at all.
constexpr std::uint64_t kSliceStreamLimit = 4 * kMegabyte;
constexpr std::uint64_t kWholeStreamLimit = kServerFile + kMegabyte;

// The members found by their hashes (KORAX.Test.Gross.<size>): one of the
// size from which the engine reads a file from its descriptor, one larger
// and of an odd size.
constexpr std::uint64_t kHashedSizes[] = {kReadWhole, 3 * kMegabyte + 17};

// Random bytes that do not compress, the same for the same seed in every
// run, given a piece at a time.
class RandomBytes {
 public:
  explicit RandomBytes(std::string_view seed) {
    std::seed_seq sequence(seed.begin(), seed.end());
    generator_.seed(sequence);
  }

  std::string next(std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += sizeof(std::uint64_t)) {
      const std::uint64_t word = generator_();
      std::memcpy(bytes.data() + at, &word, std::min<std::size_t>(sizeof word, size - at));
    }
    return bytes;
  }

 private:
  std::mt19937_64 generator_;
};

std::string randomBytes(std::uint64_t size, std::string_view seed) { return RandomBytes(seed).next(size); }

std::string hashedContents(std::uint64_t size) { return randomBytes(size, "gross-" + std::to_string(size)); }

std::string programOfTestfiles() {
  const std::string program = readFile(kClamavTestfiles / "clam.exe");
  if (program.empty())
    throw std::runtime_error("no " + (kClamavTestfiles / "clam.exe").string() + " (package clamav-testfiles)");
  return program;
}

enum class Container { Program, ZipStored, ZipDeflated, ZipInZip, Tar, TarGz, SevenZipStored, SevenZip };
enum class Find { None, Eicar, Pattern, TestfilesProgram, HashedSmall, HashedLarge };
enum class Place { First, Middle, Last };

struct Row {
  Container container;
  // The whole file's size: exact but for tar.gz and 7z, whose size follows
  // from their members; a program found by its hash is as large as that.
  std::uint64_t size;
  std::size_t members;  // random ones, besides the one with the find
  Find find;
  Place place = Place::Last;
  // The find with its last byte changed, which nothing finds: the twin of
  // the same row unbroken, whose other contents are the same.
  bool broken = false;
};

struct Member {
  std::string name;
  std::string contents;
};

std::string containerName(Container container) {
  switch (container) {
    case Container::Program: return "program";
    case Container::ZipStored: return "zip-stored";
    case Container::ZipDeflated: return "zip-deflated";
    case Container::ZipInZip: return "zip-in-zip";
    case Container::Tar: return "tar";
    case Container::TarGz: return "tar-gz";
    case Container::SevenZipStored: return "7z-stored";
    case Container::SevenZip: return "7z";
  }
  return "";
}

std::string findName(Find find) {
  switch (find) {
    case Find::None: return "clean";
    case Find::Eicar: return "eicar";
    case Find::Pattern: return "pattern";
    case Find::TestfilesProgram: return "clam-exe";
    case Find::HashedSmall: return "hashed-" + std::to_string(kHashedSizes[0]);
    case Find::HashedLarge: return "hashed-" + std::to_string(kHashedSizes[1]);
  }
  return "";
}

std::string extensionOf(const Row& row) {
  switch (row.container) {
    case Container::Program: return row.find == Find::Eicar ? ".com" : ".exe";
    case Container::ZipStored:
    case Container::ZipDeflated:
    case Container::ZipInZip: return ".zip";
    case Container::Tar: return ".tar";
    case Container::TarGz: return ".tgz";
    case Container::SevenZipStored:
    case Container::SevenZip: return ".7z";
  }
  return "";
}

// "zip-deflated-1048577-3-eicar-last.zip": what it is, read from its name
// wherever a road disagrees.
std::string fileName(const Row& row) {
  static constexpr const char* kPlaces[] = {"first", "middle", "last"};
  std::string name = containerName(row.container) + "-" + std::to_string(row.size) + "-" +
                     std::to_string(row.members) + "-" + findName(row.find) + (row.broken ? "-broken" : "");
  if (row.find != Find::None) name += std::string("-") + kPlaces[static_cast<int>(row.place)];
  return name + extensionOf(row);
}

// What the random contents of a row come from: the same for a row and
// its broken twin.
std::string seedOf(const Row& row) {
  return containerName(row.container) + "-" + std::to_string(row.size) + "-" + std::to_string(row.members) + "-" +
         std::to_string(static_cast<int>(row.place));
}

// The find's own bytes, but for a pattern in a member of random bytes and
// the members found by their hashes.
std::string findBytes(const Row& row) {
  std::string bytes;
  if (row.find == Find::Eicar) bytes = eicar();
  if (row.find == Find::Pattern) bytes = testVirusPattern();
  if (row.find == Find::TestfilesProgram) bytes = programOfTestfiles();
  if (row.broken) {
    if (row.find != Find::Eicar && row.find != Find::Pattern)
      throw std::runtime_error("no broken " + findName(row.find));
    bytes.back() = '-';
  }
  return bytes;
}

std::uint64_t fixedFindSize(Find find) {
  switch (find) {
    case Find::Eicar: return eicar().size();
    case Find::TestfilesProgram: return programOfTestfiles().size();
    case Find::HashedSmall: return kHashedSizes[0];
    case Find::HashedLarge: return kHashedSizes[1];
    case Find::None:
    case Find::Pattern: return 0;
  }
  return 0;
}

// Where `piece` bytes go in `size` bytes, the first place from `first` on:
// the middle one across the offset from which the engine reads a file from
// its descriptor, where the contents reach beyond it.
std::uint64_t offsetFor(Place place, std::uint64_t size, std::uint64_t piece, std::uint64_t first = 0) {
  if (place == Place::First) return first;
  if (place == Place::Last) return size - piece;
  return size > kReadWhole + piece ? kReadWhole - piece / 2 : (size - piece) / 2;
}

// Where the member with the find goes among `count` others.
std::ptrdiff_t indexFor(Place place, std::size_t count) {
  return static_cast<std::ptrdiff_t>(place == Place::First ? 0 : place == Place::Middle ? count / 2 : count);
}

// The members of a container: `count` random ones of `size` bytes and the
// one with the find at its place.
std::vector<Member> membersOf(const Row& row, std::size_t count, std::uint64_t size, const std::string& seed) {
  std::vector<Member> members;
  for (std::size_t index = 0; index < count; ++index) {
    std::string name = "DATEI" + std::to_string(index + 1) + ".BIN";
    members.push_back({name, randomBytes(size, seed + "/" + name)});
  }
  Member found;
  switch (row.find) {
    case Find::None: return members;
    case Find::Eicar: found = {"EICAR.COM", findBytes(row)}; break;
    case Find::Pattern: {
      const std::string pattern = findBytes(row);
      found = {"MUSTER.BIN", randomBytes(std::max<std::uint64_t>(size, pattern.size()), seed + "/MUSTER.BIN")};
      found.contents.replace(offsetFor(Place::Middle, found.contents.size(), pattern.size()), pattern.size(), pattern);
      break;
    }
    case Find::TestfilesProgram: found = {"CLAM.EXE", findBytes(row)}; break;
    case Find::HashedSmall: found = {"GROSS.BIN", hashedContents(kHashedSizes[0])}; break;
    case Find::HashedLarge: found = {"GROSS.BIN", hashedContents(kHashedSizes[1])}; break;
  }
  members.insert(members.begin() + indexFor(row.place, count), std::move(found));
  return members;
}

// The size of each random member, for a file of about `row.size` bytes
// of which `overhead` go to the container for each member and `fixed` to
// it as a whole.
std::uint64_t memberSizeFor(const Row& row, std::uint64_t overhead, std::uint64_t fixed) {
  const std::size_t sized = row.members + (row.find == Find::Pattern ? 1 : 0);
  const std::uint64_t taken = fixed + fixedFindSize(row.find) + overhead * (row.members + 1);
  if (sized == 0 || row.size <= taken) return sized == 0 ? 0 : testVirusPattern().size();
  return std::max<std::uint64_t>((row.size - taken) / sized, testVirusPattern().size());
}

void little(std::string& out, std::uint64_t value, int bytes) {
  for (int index = 0; index < bytes; ++index) out += static_cast<char>((value >> (8 * index)) & 0xFF);
}

std::string deflated(const std::string& contents, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib: deflateInit2");
  std::string out(deflateBound(&stream, contents.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.data()));
  stream.avail_in = static_cast<uInt>(contents.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib: deflate");
  return out;
}

// A zip archive, each member stored or deflated (raw, as zip has it).
class Zip {
 public:
  explicit Zip(bool deflate) : deflate_(deflate) {}

  void add(const Member& member) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(member.contents.data()), static_cast<uInt>(member.contents.size())));
    const std::string data = deflate_ ? deflated(member.contents, -MAX_WBITS) : member.contents;
    const std::uint64_t method = deflate_ ? 8 : 0;
    const auto offset = static_cast<std::uint64_t>(members_.size());
    // 24 December 2026, 12:00, as DOS writes it.
    constexpr std::uint64_t kTime = 12 << 11, kDate = ((2026 - 1980) << 9) | (12 << 5) | 24;
    little(members_, 0x04034b50, 4);
    little(members_, 20, 2), little(members_, 0, 2), little(members_, method, 2);
    little(members_, kTime, 2), little(members_, kDate, 2), little(members_, crc, 4);
    little(members_, data.size(), 4), little(members_, member.contents.size(), 4);
    little(members_, member.name.size(), 2), little(members_, 0, 2);
    members_ += member.name + data;
    little(directory_, 0x02014b50, 4);
    little(directory_, 20, 2), little(directory_, 20, 2), little(directory_, 0, 2), little(directory_, method, 2);
    little(directory_, kTime, 2), little(directory_, kDate, 2), little(directory_, crc, 4);
    little(directory_, data.size(), 4), little(directory_, member.contents.size(), 4);
    little(directory_, member.name.size(), 2), little(directory_, 0, 2), little(directory_, 0, 2);
    little(directory_, 0, 2), little(directory_, 0, 2), little(directory_, 0, 4), little(directory_, offset, 4);
    directory_ += member.name;
    ++count_;
  }

  // The archive, exactly `size` bytes long where it is given (0: as it
  // comes): the archive's comment takes up what the members leave.
  std::string bytes(std::uint64_t size = 0) const {
    const std::uint64_t bare = members_.size() + directory_.size() + kEndSize;
    if (size != 0 && (size < bare || size - bare > 0xFFFF))
      throw std::runtime_error("zip of " + std::to_string(bare) + " bytes, none of " + std::to_string(size));
    const std::uint64_t comment = size == 0 ? 0 : size - bare;
    std::string archive = members_ + directory_;
    little(archive, 0x06054b50, 4);
    little(archive, 0, 2), little(archive, 0, 2), little(archive, count_, 2), little(archive, count_, 2);
    little(archive, directory_.size(), 4), little(archive, members_.size(), 4), little(archive, comment, 2);
    return archive + std::string(comment, ' ');
  }

  // What each member costs besides its contents.
  static std::uint64_t overheadFor(std::size_t name_size) { return 30 + 46 + 2 * name_size; }
  static constexpr std::uint64_t kEndSize = 22;

 private:
  bool deflate_;
  std::string members_;
  std::string directory_;
  std::uint64_t count_ = 0;
};

std::string octal(std::uint64_t value, std::size_t digits) {
  std::string text(digits, '0');
  for (std::size_t at = digits; at-- > 0; value >>= 3) text[at] = static_cast<char>('0' + (value & 7));
  return text;
}

// A tar archive of the POSIX kind (ustar), padded with zeros after its end
// to `size` bytes where that is given.
std::string tarArchive(const std::vector<Member>& members, std::uint64_t size = 0) {
  std::string archive;
  for (const Member& member : members) {
    std::string header(512, '\0');
    const auto put = [&header](std::size_t at, const std::string& text) { header.replace(at, text.size(), text); };
    put(0, member.name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    put(124, octal(member.contents.size(), 11));
    put(136, octal(1798108800, 11));  // 24 December 2026
    header[156] = '0';
    put(257, std::string("ustar\0" "00", 8));
    put(265, "korax");
    put(297, "korax");
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < header.size(); ++at)
      sum += at >= 148 && at < 156 ? ' ' : static_cast<unsigned char>(header[at]);
    put(148, octal(sum, 6) + std::string("\0 ", 2));
    archive += header + member.contents;
    archive.append((512 - member.contents.size() % 512) % 512, '\0');
  }
  archive.append(1024, '\0');
  if (size != 0 && archive.size() > size)
    throw std::runtime_error("tar of " + std::to_string(archive.size()) + " bytes, none of " + std::to_string(size));
  archive.append(size > archive.size() ? size - archive.size() : 0, '\0');
  return archive;
}

void runTool(const std::vector<std::string>& words, const fs::path& directory) {
  std::vector<std::string> arguments = words;
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failed != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(words[0] + " failed (" + (failed != 0 ? std::strerror(failed) : "its status") + ")");
}

// 7z makes the archive from the members written into a directory of
// their own; `level` 0 stores them.
void writeSevenZip(const fs::path& file, const std::vector<Member>& members, int level) {
  const fs::path staging = file.parent_path() / (file.filename().string() + ".members");
  std::vector<std::string> words{"7z", "a", "-t7z", "-mx=" + std::to_string(level), "-bd", "--", file.string()};
  for (const Member& member : members) {
    writeFile(staging / member.name, member.contents);
    words.push_back(member.name);
  }
  runTool(words, staging);
  fs::remove_all(staging);
}

void writeWhole(const fs::path& file, const std::string& contents) {
  std::ofstream out(file, std::ios::binary);
  out << contents;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// A program of random contents after its mark, a piece at a time, with
// the find at its place (a file that begins with EICAR is one by its
// name), or the whole of a member found by its hash.
void writeProgram(const fs::path& file, const Row& row) {
  if (row.find == Find::HashedSmall || row.find == Find::HashedLarge) {
    writeWhole(file, hashedContents(fixedFindSize(row.find)));
    return;
  }
  const std::string find = findBytes(row);
  const std::string head = row.find == Find::Eicar ? "" : "MZ";
  const std::uint64_t find_at = offsetFor(row.place, row.size, find.size(), head.size());
  RandomBytes random(seedOf(row));
  std::ofstream out(file, std::ios::binary);
  constexpr std::uint64_t kPiece = 4 * kMegabyte;
  for (std::uint64_t at = 0; at < row.size; at += kPiece) {
    std::string piece = random.next(std::min(kPiece, row.size - at));
    const auto overlay = [&piece, at](std::uint64_t offset, const std::string& bytes) {
      for (std::uint64_t index = 0; index < bytes.size(); ++index)
        if (offset + index >= at && offset + index < at + piece.size()) piece[offset + index - at] = bytes[index];
    };
    overlay(0, head);
    overlay(find_at, find);
    out << piece;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

// Random bytes deflated are larger than they were, by 5 bytes for each
// 16 KB and a few for each member (zlib stores what does not compress);
// the zip's comment takes up what this leaves over.
std::uint64_t deflatedGrowth(const Row& row) { return row.size / 3000 + 16 * (row.members + 1) + 512; }

void writeRow(const fs::path& directory, const Row& row) {
  const fs::path file = directory / fileName(row);
  const std::string seed = seedOf(row);
  constexpr std::size_t kMemberName = 12;  // "DATEI123.BIN"
  switch (row.container) {
    case Container::Program: writeProgram(file, row); return;
    case Container::ZipStored:
    case Container::ZipDeflated: {
      const bool deflate = row.container == Container::ZipDeflated;
      const std::uint64_t growth = deflate ? deflatedGrowth(row) : 0;
      Zip zip(deflate);
      for (const Member& member :
           membersOf(row, row.members, memberSizeFor(row, Zip::overheadFor(kMemberName), Zip::kEndSize + growth), seed))
        zip.add(member);
      writeWhole(file, zip.bytes(row.size));
      return;
    }
    case Container::ZipInZip: {
      // The find in a deflated zip among half the members, stored in a zip
      // with the other half.
      const std::uint64_t size =
          memberSizeFor(row, Zip::overheadFor(kMemberName) * 2, 3 * Zip::kEndSize + deflatedGrowth(row));
      Row inner_row = row;
      inner_row.members = row.members / 2;
      Zip inner(true);
      for (const Member& member : membersOf(inner_row, inner_row.members, size, seed + "/innen")) inner.add(member);
      Row outer_row = row;
      outer_row.members = row.members - inner_row.members;
      outer_row.find = Find::None;
      std::vector<Member> outer_members = membersOf(outer_row, outer_row.members, size, seed);
      outer_members.insert(outer_members.begin() + indexFor(row.place, outer_members.size()),
                           {"INNEN.ZIP", inner.bytes()});
      Zip outer(false);
      for (const Member& member : outer_members) outer.add(member);
      writeWhole(file, outer.bytes(row.size));
      return;
    }
    case Container::Tar:
    case Container::TarGz: {
      const std::vector<Member> members = membersOf(row, row.members, memberSizeFor(row, 1024, 1024), seed);
      // A tar.gz is the tar in gzip's frame.
      writeWhole(file, row.container == Container::Tar ? tarArchive(members, row.size)
                                                       : deflated(tarArchive(members), MAX_WBITS + 16));
      return;
    }
    case Container::SevenZipStored:
    case Container::SevenZip:
      writeSevenZip(file, membersOf(row, row.members, memberSizeFor(row, 64, 1024), seed),
                    row.container == Container::SevenZip ? 1 : 0);
      return;
  }
}

// On both sides of `size`, as far as the container can be made exact.
void aroundSize(std::vector<Row>& rows, Container container, std::uint64_t size, std::size_t members, Find find) {
  for (const std::uint64_t near : {size - 1, size, size + 1}) rows.push_back({container, near, members, find});
}

// What `make test` scans: every kind of container, the find in each place,
// and each size near the one from which the engine reads a file from its
// descriptor, a few MB at the most.
std::vector<Row> sliceRows() {
  std::vector<Row> rows;
  aroundSize(rows, Container::ZipStored, kReadWhole, 1, Find::Eicar);
  aroundSize(rows, Container::ZipDeflated, kReadWhole, 1, Find::Eicar);
  aroundSize(rows, Container::Tar, kReadWhole, 1, Find::Eicar);
  aroundSize(rows, Container::Program, kReadWhole, 0, Find::Pattern);
  const std::vector<Row> more = {
      {Container::Program, 3 * kMegabyte, 0, Find::Pattern, Place::Middle},
      {Container::Program, 2 * kMegabyte + 5, 0, Find::TestfilesProgram, Place::Last},
      {Container::Program, 2 * kMegabyte, 0, Find::Eicar, Place::First},
      {Container::Program, kHashedSizes[1], 0, Find::HashedLarge},
      {Container::ZipStored, 200, 0, Find::Eicar},
      {Container::ZipStored, 3 * kMegabyte, 5, Find::Eicar, Place::First},
      {Container::ZipStored, 3 * kMegabyte, 2, Find::HashedSmall, Place::Middle},
      {Container::ZipStored, 3 * kMegabyte, 4, Find::None},
      {Container::ZipDeflated, 3 * kMegabyte, 20, Find::Eicar, Place::Middle},
      {Container::ZipDeflated, 2 * kMegabyte, 250, Find::Eicar, Place::Last},
      {Container::ZipDeflated, 2 * kMegabyte, 3, Find::TestfilesProgram, Place::Last},
      {Container::ZipDeflated, kReadWhole + 1, 1, Find::None},
      {Container::Tar, 3 * kMegabyte, 7, Find::Pattern, Place::Last},
      {Container::TarGz, kReadWhole - 64 * 1024, 2, Find::Eicar, Place::Last},
      {Container::TarGz, kReadWhole + 64 * 1024, 2, Find::Eicar, Place::Last},
      {Container::SevenZip, 2 * kMegabyte, 10, Find::Eicar, Place::Last},
      {Container::SevenZipStored, 2 * kMegabyte, 3, Find::Eicar, Place::First},
      {Container::ZipInZip, 3 * kMegabyte, 6, Find::Eicar, Place::Last},
      // Twins that differ in the last byte of their find.
      {Container::Program, 3 * kMegabyte, 0, Find::Pattern, Place::Last, true},
      {Container::Program, 3 * kMegabyte, 0, Find::Pattern, Place::Last},
      {Container::ZipStored, 2 * kMegabyte, 3, Find::Eicar, Place::Last, true},
      {Container::ZipStored, 2 * kMegabyte, 3, Find::Eicar, Place::Last},
      {Container::ZipDeflated, 2 * kMegabyte + 1, 5, Find::Eicar, Place::Middle, true},
      {Container::ZipDeflated, 2 * kMegabyte + 1, 5, Find::Eicar, Place::Middle},
      {Container::Tar, kReadWhole + 1, 1, Find::Eicar, Place::Last, true},
      // At the slice's stream limit, infected, and clean beyond it.
      {Container::ZipStored, kSliceStreamLimit, 2, Find::Eicar, Place::Last},
      {Container::ZipStored, kSliceStreamLimit + 1, 2, Find::None},
      {Container::Program, kSliceStreamLimit + kMegabyte, 0, Find::None},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The slice and all that takes long: every container at sizes from 1.5
// to 24 MB with 1 to 300 members, the find first, in the middle and last;
// each size near where a server is sent a stream instead of the open file,
// and where no server is sent the file at all.
std::vector<Row> wholeRows() {
  std::vector<Row> rows = sliceRows();
  const Container containers[] = {Container::ZipStored, Container::ZipDeflated, Container::ZipInZip, Container::Tar,
                                  Container::TarGz,     Container::SevenZipStored, Container::SevenZip};
  const std::uint64_t sizes[] = {3 * kMegabyte / 2, 2 * kMegabyte + 4097, 6 * kMegabyte, 12 * kMegabyte,
                                 kHandOver - kMegabyte};
  const std::size_t member_counts[] = {0, 1, 7, 60, 300};
  const Find finds[] = {Find::Eicar, Find::Pattern, Find::TestfilesProgram, Find::HashedSmall, Find::HashedLarge};
  std::size_t turn = 0;
  for (const Container container : containers)
    for (const std::uint64_t size : sizes)
      for (const Place place : {Place::First, Place::Middle, Place::Last}) {
        // An archive of the find alone is as large as the find, which the
        // pattern's member is made to be; the hashed members are larger
        // than the smallest archives.
        const std::size_t members = member_counts[turn % std::size(member_counts)];
        Find find = members == 0 ? Find::Pattern : finds[turn % std::size(finds)];
        if (fixedFindSize(find) > size / 2) find = Find::Eicar;
        rows.push_back({container, size, members, find, place});
        ++turn;
      }
  aroundSize(rows, Container::ZipStored, kHandOver, 3, Find::Eicar);
  aroundSize(rows, Container::ZipDeflated, kHandOver, 40, Find::Eicar);
  aroundSize(rows, Container::Program, kHandOver, 0, Find::Pattern);
  const std::vector<Row> more = {
      {Container::ZipDeflated, 40 * kMegabyte, 300, Find::Eicar, Place::Last},
      {Container::ZipStored, 40 * kMegabyte, 100, Find::Pattern, Place::Middle},
      {Container::Tar, 30 * kMegabyte, 100, Find::Eicar, Place::Middle},
      {Container::TarGz, 30 * kMegabyte, 50, Find::Eicar, Place::Last},
      {Container::SevenZip, 30 * kMegabyte, 30, Find::Eicar, Place::Last},
      {Container::ZipInZip, 30 * kMegabyte, 20, Find::Eicar, Place::Last},
      {Container::ZipDeflated, 30 * kMegabyte, 10, Find::None},
      {Container::Program, kServerFile, 0, Find::Pattern, Place::Last},
      {Container::Program, kServerFile + 1, 0, Find::None},
  };
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

}  // namespace

Corpus writeCorpus(const fs::path& directory, CorpusScale scale) {
  fs::create_directories(directory);
  Corpus corpus;
  corpus.streamLimit = scale == CorpusScale::Slice ? kSliceStreamLimit : kWholeStreamLimit;
  std::set<std::string> written;
  for (const Row& row : scale == CorpusScale::Slice ? sliceRows() : wholeRows()) {
    if (!written.insert(fileName(row)).second) continue;
    writeRow(directory, row);
    corpus.files.push_back({fileName(row), row.find != Find::None && !row.broken});
    if (!row.broken) continue;
    Row twin = row;
    twin.broken = false;
    corpus.twins.emplace_back(fileName(twin), fileName(row));
  }
  for (const auto& [found, twin] : corpus.twins)
    if (!written.contains(found) || fs::file_size(directory / found) != fs::file_size(directory / twin))
      throw std::runtime_error(twin + " is no twin of " + found);
  // Each of them carries the program that the corpus's database finds.
  if (!fs::is_directory(kClamavTestfiles))
    throw std::runtime_error("no " + kClamavTestfiles.string() + " (package clamav-testfiles)");
  for (const auto& entry : fs::directory_iterator(kClamavTestfiles))
    if (entry.is_regular_file() && written.insert(entry.path().filename().string()).second) {
      fs::copy_file(entry.path(), directory / entry.path().filename());
      corpus.files.push_back({entry.path().filename().string(), true});
    }
  for (const CorpusFile& file : corpus.files) corpus.bytes += fs::file_size(directory / file.name);
  return corpus;
}

void writeCorpusDatabase(const fs::path& test_database, const fs::path& database) {
  fs::create_directories(database);
  for (const auto& entry : fs::directory_iterator(test_database))
    fs::copy_file(entry.path(), database / entry.path().filename(), fs::copy_options::overwrite_existing);
  // The first instructions of the program in clamav-testfiles, which its
  // packed, archived and encoded forms all give back once unpacked.
  writeWhole(database / "korax-corpus.ndb",
             "KORAX.Test.ClamProgramm:0:*:"
             "bb7110400033c050508bf3535350b02940300466ac79f9ba3100780dad50ff66700e1fbe3100\n");
  std::string hashes;
  for (const std::uint64_t size : kHashedSizes) {
    const std::string contents = hashedContents(size);
    unsigned int length = 0;
    unsigned char* digest = cl_hash_data("md5", contents.data(), contents.size(), nullptr, &length);
    if (digest == nullptr) throw std::runtime_error("libclamav: no md5");
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned int at = 0; at < length; ++at) hashes += {kHex[digest[at] >> 4], kHex[digest[at] & 15]};
    std::free(digest);
    hashes += ":" + std::to_string(size) + ":KORAX.Test.Gross." + std::to_string(size) + "\n";
  }
  writeWhole(database / "korax-corpus.hdb", hashes);
}

}  // namespace korax::scanner::testing
