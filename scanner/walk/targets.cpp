#include "scanner/walk/targets.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "scanner/report/report.h"
#include "scanner/walk/dos_name.h"

namespace korax::scanner {

std::string linkTargetNote(const std::string& dos_path, const std::filesystem::path& host, const DosFileSystem& dos) {
  std::error_code error;
  try {
    const std::filesystem::path named = dos.resolveExisting(dos_path);
    if (std::filesystem::canonical(named.parent_path(), error) / named.filename() == host) return {};
  } catch (const DosError&) {
    // A name the drives no longer lead to: the note says where the file is.
  }
  return dosText(" (Ziel der Verknüpfung: ") + dos.dosPathOf(host).value_or(dosNameOf(host.string())) + ")";
}

std::string dosErrorText(const DosError& error) {
  switch (error.code()) {
    case ErrorCode::FileNotFound: return dosText("nicht gefunden");
    case ErrorCode::PathNotFound: return dosText("Pfad nicht gefunden");
    case ErrorCode::DiskNotReady: return dosText("Laufwerk nicht bereit");
    case ErrorCode::BadFileName: return dosText("ungültiger Name");
    case ErrorCode::PermissionDenied: return dosText("Zugriff verweigert");
    default: return dosText("Fehler ") + std::to_string(static_cast<int>(error.code()));
  }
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
        else resolved.notes.push_back({dosText("Laufwerk ") + std::string{drive.letter, ':'} + dosText(" nicht bereit")});
      }
    }
    if (names.size() == given)
      resolved.notes.push_back({dosText(request.allNetworkDrives && !request.allLocalDrives ? "Kein Netzlaufwerk bereit."
                                                                                            : "Kein Laufwerk bereit."),
                                true});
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
        resolved.notes.push_back({name + dosText(": weder Datei noch Verzeichnis, nicht geprüft"), true});
        continue;
      }
      // Names as they are on disk, where the same drive shows them.
      const std::optional<std::string> on_disk = dos.dosPathOf(host);
      resolved.targets.push_back({host, on_disk && on_disk->front() == typed.front() ? *on_disk : typed, whole_drive});
    } catch (const DosError& failure) {
      resolved.notes.push_back({name + ": " + dosErrorText(failure), true});
    }
  }
  return resolved;
}

}  // namespace korax::scanner
