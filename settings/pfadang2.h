// SPDX-License-Identifier: GPL-2.0-or-later
// The general options form `Pfadang`: the scanner and program directories
// and the delete-report-at-exit box, whose controls hold these settings for
// the rest of the program.
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/layout.h"
#include "shared/program.h"

namespace korax::pfadang2 {

// The form's layout and handlers; its Load reads the settings file.
forms::FormDefinition definition();

}  // namespace korax::pfadang2

namespace korax {

// What the other forms read of Pfadang, afresh each time: the scanner
// directory (Text1) and the program directory (Text2), both as typed, and
// whether the report file goes at exit (Kontroll1).
std::string ScannerDirectory(forms::Runtime& runtime);
std::string ProgramDirectory(forms::Runtime& runtime);
bool RemoveReportAtExit(forms::Runtime& runtime);

// A file of the program directory, or of the scanner directory: the
// directory, "\" and the name, or the name alone when the directory is
// empty.
std::string ProgramDirectoryFile(forms::Runtime& runtime, std::string_view file_name);
std::string ScannerDirectoryFile(forms::Runtime& runtime, std::string_view file_name);

// The report file: C:\KORAXREP.DAT after a start from a CD-ROM drive, else
// KORAXREP.DAT in the program directory.
std::string ReportFilePath(forms::Runtime& runtime, const Program& program);

// The report file that the exit sequence removes, or nothing when none is
// to be removed.
std::string ReportFileToRemove(forms::Runtime& runtime, const Program& program);

}  // namespace korax
