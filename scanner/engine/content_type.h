// SPDX-License-Identifier: GPL-2.0-or-later
// Which files are worth scanning without /ALL: programs, documents that
// may carry macros or scripts, scripts, and archives, which are all the
// containers the engine unpacks (mail, web pages, disk images and more).  The contents decide
// (the first bytes of the file); the name only helps where a kind of file
// has no mark of its own, as DOS .COM programs and batch files have none.
#pragma once

#include <cstddef>
#include <string_view>

namespace korax::scanner {

// How many bytes of the head the test looks at, at most: enough for the
// mark of a CD image, which stands behind 32 KiB of boot area.
inline constexpr std::size_t kContentHeadSize = 32 * 1024 + 8;

// A kind of file told by the bytes it holds at an offset from its start.
struct ContentMark {
  std::size_t offset;
  std::string_view bytes;
};
// Whether `contents` (the start of a file) holds `mark` where it belongs.
inline bool hasMark(std::string_view contents, const ContentMark& mark) {
  return contents.size() >= mark.offset + mark.bytes.size() &&
         contents.substr(mark.offset, mark.bytes.size()) == mark.bytes;
}

// `head` is the start of the file (up to kContentHeadSize bytes), `name`
// its host file name.
bool isProgramDocumentOrArchive(std::string_view head, std::string_view name);
// Whether the head is that of a document as /NODOC passes them over: an
// OLE2 compound file (Word, Excel, PowerPoint, and the installers built
// the same way), a zip whose members name it Office Open XML, or a PDF.
bool isDocument(std::string_view head);
// Whether the name alone makes a file one to scan.
bool hasProgramExtension(std::string_view name);

}  // namespace korax::scanner
