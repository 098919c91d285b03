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

// `head` is the start of the file (up to kContentHeadSize bytes), `name`
// its host file name.
bool isProgramDocumentOrArchive(std::string_view head, std::string_view name);
// Whether the name alone makes a file one to scan.
bool hasProgramExtension(std::string_view name);

}  // namespace korax::scanner
