// What an /EXCLUDE file leaves out of a run: a DOS path a line (code page
// 437, CR LF or LF, up to an end of file mark), each file or directory by
// identity, whatever name later leads to it.
#pragma once

#include <istream>
#include <map>

#include "platform/dos/dos_filesystem.h"
#include "scanner/walk/walk.h"

namespace korax::scanner {

// Each named file or directory, and whether it is a directory.  A path
// that is not there leaves nothing out.
std::map<FileIdentity, bool> excludedBy(std::istream& lines, const DosFileSystem& dos);

}  // namespace korax::scanner
