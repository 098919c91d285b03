// SPDX-License-Identifier: GPL-2.0-or-later
// The ready installation that a new prefix gets on drive C:: the switch
// definitions of the scan that comes with KORAX in C:\KORAX\KORAX3.PRG, a
// link C:\SCANNER\scan to that program, and the settings file
// C:\KORAX3.CFG naming both directories.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/dos/dos_filesystem.h"

namespace korax {

// The installation's KORAX3.PRG, built into the program.
std::string_view bundledSwitchDefinitionFile();

// The scan beside the running korax: the installed korax-scan, or the
// build's scan when korax runs from the build tree.
std::filesystem::path scannerBesideProgram();

// Sets up the ready installation; each piece on its own, and a piece that
// cannot be made is left out without a word (nothing stops the start-up).
void setUpReadyInstallation(DosFileSystem& dos, const std::filesystem::path& scanner);

}  // namespace korax
