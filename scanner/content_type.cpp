#include "scanner/content_type.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace korax::scanner {
namespace {

using namespace std::string_view_literals;

struct Mark {
  std::size_t offset;
  std::string_view bytes;
};

// Marks at the start of programs, documents, scripts and archives.
constexpr Mark kMarks[] = {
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
    {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv},      // OLE2: Word, Excel, installers
    {0, "%PDF"sv},           {0, "{\\rtf"sv},
};

// Web pages and scripts known by their first word, in any letter case.
constexpr std::string_view kTextMarks[] = {"<html", "<!doctype html", "<script", "<?php", "<?xml"};

// Kinds of program and script that carry no mark inside.
constexpr std::string_view kProgramExtensions[] = {
    "com", "exe", "bat", "cmd", "sys", "dll", "ovl", "ovr", "drv", "scr", "pif", "cpl", "vbs",
    "vbe", "js",  "jse", "wsf", "wsh", "ps1", "sh",  "py",  "pl",  "rb",  "php", "hta", "lnk",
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
  return std::any_of(std::begin(kTextMarks), std::end(kTextMarks),
                     [&start](std::string_view mark) { return start.starts_with(mark); });
}

bool hasProgramExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = lowerCase(name.substr(dot + 1));
  return std::find(std::begin(kProgramExtensions), std::end(kProgramExtensions), extension) !=
         std::end(kProgramExtensions);
}

}  // namespace

bool isProgramDocumentOrArchive(std::string_view head, std::string_view name) {
  for (const Mark& mark : kMarks)
    if (head.size() >= mark.offset + mark.bytes.size() && head.substr(mark.offset, mark.bytes.size()) == mark.bytes)
      return true;
  return hasTextMark(head) || hasProgramExtension(name);
}

}  // namespace korax::scanner
