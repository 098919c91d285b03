// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/content_type.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace korax::scanner {
namespace {

using namespace std::string_view_literals;

// OLE2 compound files: Word, Excel, PowerPoint, installers.
constexpr ContentMark kOle2Mark{0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv};

// Marks at the start of programs, documents, scripts and archives.
constexpr ContentMark kMarks[] = {
    {0, "\x7f" "ELF"sv},                          // Linux and Unix programs
    {0, "MZ"sv},             {0, "ZM"sv},           // DOS and Windows programs
    {0, "#!"sv},                                    // scripts
    {0, "\xfe\xed\xfa\xce"sv}, {0, "\xfe\xed\xfa\xcf"sv},  // Mach-O
    {0, "\xce\xfa\xed\xfe"sv}, {0, "\xcf\xfa\xed\xfe"sv},
    {0, "\xca\xfe\xba\xbe"sv},                      // Java classes, universal binaries
    {0, "dex\n"sv},                                 // Android
    {0, "PK\x03\x04"sv},     {0, "PK\x05\x06"sv},   // zip, and office files and jars
    {0, "PK\x07\x08"sv},
    {0, "Rar!\x1a\x07"sv},   {0, "7z\xbc\xaf\x27\x1c"sv},
    {0, "\x1f\x8b"sv},       {0, "BZh"sv},          // gzip, bzip2
    {0, "\xfd" "7zXZ"sv},    {0, "\x28\xb5\x2f\xfd"sv},  // xz, zstd
    {0, "MSCF"sv},           {0, "ISc("sv},         // cabinets
    {0, "\x60\xea"sv},       {2, "-lh"sv},          // ARJ, LHA
    {0, "SZDD"sv},           {0, "ITSF"sv},         // DOS compress, help files
    {257, "ustar"sv},                               // tar
    {0, "070707"sv},         {0, "070701"sv},       // cpio, as text
    {0, "070702"sv},
    {0, "\xc7\x71"sv},       {0, "\x71\xc7"sv},     // cpio, binary
    {0, "ALZ\x01"sv},        {0, "EGGA"sv},         // ALZip, EGG
    {0, "xar!"sv},                                  // XAR
    {32769, "CD001"sv},                             // CD images
    {1024, "H+"sv},          {1024, "HX"sv},        // HFS+ images
    kOle2Mark,
    {0, "\xe4\x52\x5c\x7b\x8c\xd8\xa7\x4d\xae\xb1\x53\x78\xd0\x29\x96\xd3"sv},  // OneNote
    {0, "HWP Document File"sv},                     // Hangul
    {0, "%PDF"sv},           {0, "{\\rtf"sv},
    {0, "FWS"sv},            {0, "CWS"sv},          // Flash
    {0, "ZWS"sv},
    {0, "\x78\x9f\x3e\x22"sv},                       // TNEF, mail attachments of Outlook
    {8, "\x19\x04\x00\x10"sv}, {0, "\x7a\x1a\x20\x10"sv},  // Symbian installers
    {0, "(This file must be converted with BinHex"sv},
};

// Text that the engine takes apart, known by its first word in any
// letter case: mail (and its encodings) and scripts.  Any markup counts,
// as the engine takes a web page for one whatever tag it begins with.
constexpr std::string_view kTextMarks[] = {
    "from ",        "from:",     "to:",       "subject:",   "date:",
    "received:",    "return-path:", "delivered-to:", "message-id:", "mime-version:", "content-type:",
    "reply-to:",    "sender:",      "x-",        "begin ",    "=ybegin",
};

// Kinds of program and script that carry no mark inside.
constexpr std::string_view kProgramExtensions[] = {
    "com", "exe", "bat", "cmd", "sys", "dll", "ovl", "ovr", "drv", "scr", "pif", "cpl", "vbs",
    "vbe", "js",  "jse", "wsf", "wsh", "ps1", "sh",  "py",  "pl",  "rb",  "php", "hta", "lnk",
    "dmg",  // a disk image of the Mac: its mark is at its end
};

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return lower;
}

bool hasTextMark(std::string_view head) {
  if (head.starts_with("\xef\xbb\xbf")) head.remove_prefix(3);  // UTF-8 byte order mark
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  const std::string start = lowerCase(head.substr(first, 16));
  if (start.size() >= 2 && start[0] == '<' && (std::isalpha(static_cast<unsigned char>(start[1])) != 0 ||
                                               start[1] == '!' || start[1] == '?'))
    return true;
  return std::any_of(std::begin(kTextMarks), std::end(kTextMarks),
                     [&start](std::string_view mark) { return start.starts_with(mark); });
}

// A tar archive of the old kind carries no mark, but its first header
// block adds up to the checksum written in it.
bool isTarHeader(std::string_view head) {
  constexpr std::size_t kBlock = 512, kSumAt = 148, kSumSize = 8;
  if (head.size() < kBlock || head[0] == '\0') return false;
  const std::string_view field = head.substr(kSumAt, kSumSize);
  const std::size_t digits_end = field.find_first_not_of("01234567", field.find_first_not_of(' '));
  if (digits_end == std::string_view::npos || field.find_first_not_of(' ') >= digits_end ||
      (field[digits_end] != '\0' && field[digits_end] != ' '))
    return false;
  const std::size_t first = field.find_first_not_of(' ');
  const unsigned long written = std::stoul(std::string(field.substr(first, digits_end - first)), nullptr, 8);
  unsigned long sum = 0;
  for (std::size_t at = 0; at < kBlock; ++at)
    sum += at >= kSumAt && at < kSumAt + kSumSize ? ' ' : static_cast<unsigned char>(head[at]);
  return sum == written;
}

// At the start only: a mark further in may be that of a PDF inside an
// archive, which is no document to pass over.
constexpr ContentMark kPdfMark{0, "%PDF-"sv};

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t index = size; index-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
  return value;
}

// A zip whose local headers in the head name "[Content_Types].xml", the
// member that makes a zip Office Open XML for libclamav too.  The headers
// are followed as far as their sizes are told in them.
bool isOfficeOpenXml(std::string_view head) {
  constexpr std::size_t kHeaderSize = 30;
  constexpr std::uint32_t kSizesAfterData = 1u << 3;
  std::size_t at = 0;
  while (at + kHeaderSize <= head.size() && head.substr(at, 4) == "PK\x03\x04"sv) {
    const std::size_t name_size = littleEndian(head, at + 26, 2);
    const std::size_t extra_size = littleEndian(head, at + 28, 2);
    if (at + kHeaderSize + name_size > head.size()) return false;
    if (head.substr(at + kHeaderSize, name_size) == "[Content_Types].xml"sv) return true;
    if ((littleEndian(head, at + 6, 2) & kSizesAfterData) != 0) return false;
    at += kHeaderSize + name_size + extra_size + littleEndian(head, at + 18, 4);
  }
  return false;
}

}  // namespace

bool isDocument(std::string_view head) {
  return hasMark(head, kOle2Mark) || hasMark(head, kPdfMark) || isOfficeOpenXml(head);
}

bool hasProgramExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = lowerCase(name.substr(dot + 1));
  return std::find(std::begin(kProgramExtensions), std::end(kProgramExtensions), extension) !=
         std::end(kProgramExtensions);
}

bool isProgramDocumentOrArchive(std::string_view head, std::string_view name) {
  for (const ContentMark& mark : kMarks)
    if (hasMark(head, mark)) return true;
  return hasTextMark(head) || isTarHeader(head) || hasProgramExtension(name);
}

}  // namespace korax::scanner
