// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/walk/targets.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "scanner/report/report.h"
#include "scanner/walk/dos_name.h"

namespace korax::scanner {

std::optional<std::string> linkTarget(const std::string& dos_path, const std::filesystem::path& host,
                                      const DosFileSystem& dos) {
  std::error_code error;
  try {
    const std::filesystem::path named = dos.resolveExisting(dos_path);
    if (std::filesystem::canonical(named.parent_path(), error) / named.filename() == host) return std::nullopt;
  } catch (const DosError&) {
    // A name the drives no longer lead to: the note says where the file is.
  }
  return dos.dosPathOf(host).value_or(dosNameOf(host.string()));
}

Outcome outcomeOf(const DosError& error) {
  return {Reason::DosError, {}, {static_cast<std::uint64_t>(static_cast<int>(error.code()))}};
}

ResolvedTargets resolveTargets(const ScanRequest& request, const DosFileSystem& dos) {
  ResolvedTargets resolved;
  std::vector<std::string> names = request.targets;
  if (request.allLocalDrives || request.allNetworkDrives) {
    const std::size_t given = names.size();
    for (const DriveInfo& drive : dos.drives()) {
      const bool local = drive.type == DriveType::Fixed || drive.type == DriveType::CdRom;
      const bool network = drive.type == DriveType::Network;
      if ((request.allLocalDrives && local) || (request.allNetworkDrives && network)) {
        if (drive.ready) names.push_back(std::string{drive.letter, ':'});
        else resolved.notes.push_back({{}, {Reason::DriveNotReady, std::string{drive.letter, ':'}}});
      }
    }
    if (names.size() == given) {
      const bool network_only = request.allNetworkDrives && !request.allLocalDrives;
      resolved.notes.push_back({{}, network_only ? Reason::NoNetworkDriveReady : Reason::NoDriveReady, true});
    }
  }
  for (const std::string& name : names) {
    // A drive alone ("d:") is all of it; its root ("d:\\") obeys /SUB.
    const bool whole_drive = name.size() == 2 && name[1] == ':';
    try {
      const std::string typed = dos.fullPath(whole_drive ? name + '\\' : name);
      // A target reached through a link is scanned, and acted on, where it is.
      std::error_code error;
      std::filesystem::path host = dos.resolveExisting(typed);
      if (std::filesystem::path real = std::filesystem::canonical(host, error); !error) host = std::move(real);
      // A pipe or a device holds no file to judge, and reading one might
      // never end.
      if (struct stat status {}; ::stat(host.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                                 !S_ISDIR(status.st_mode)) {
        resolved.notes.push_back({name, Reason::NotFileNorDirectory, true});
        continue;
      }
      // Names as they are on disk, where the same drive shows them.
      const std::optional<std::string> on_disk = dos.dosPathOf(host);
      resolved.targets.push_back({host, on_disk && on_disk->front() == typed.front() ? *on_disk : typed, whole_drive});
    } catch (const DosError& failure) {
      resolved.notes.push_back({name, outcomeOf(failure), true});
    }
  }
  return resolved;
}

}  // namespace korax::scanner
