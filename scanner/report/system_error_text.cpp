// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/report/system_error_text.h"

#include <cerrno>
#include <cstring>

namespace korax::scanner {

// Maps an errno value to a short German phrase through one switch, where numbers that come to the
// same for the user share a phrase. It keeps no state and never returns an empty string.
std::string germanErrorText(int error_number) {
  switch (error_number) {
    case EACCES: return "Zugriff verweigert";
    case EPERM: return "nicht erlaubt";
    case ENOENT: return "nicht gefunden";
    case ENOTDIR: return "kein Verzeichnis";
    case EISDIR: return "ist ein Verzeichnis";
    case EROFS: return "Datenträger schreibgeschützt";
    case ENOSPC: return "Datenträger voll";
    case EFBIG: return "Datei zu groß";
    case EDQUOT: return "Kontingent erschöpft";
    case EIO: return "Ein-/Ausgabefehler";
    case EBUSY: return "belegt";
    case ELOOP: return "Schleife symbolischer Verknüpfungen";
    case ENAMETOOLONG: return "Name zu lang";
    case EMFILE:
    case ENFILE: return "zu viele offene Dateien";
    case ENOMEM: return "kein Speicher";
    case EXDEV: return "anderes Dateisystem";
    case EEXIST: return "existiert schon";
    case ECONNREFUSED: return "Verbindung abgelehnt";
    case ECONNRESET:
    case EPIPE: return "Verbindung abgebrochen";
    case ETIMEDOUT:
    // A socket whose send or receive timeout runs out fails with EAGAIN rather than ETIMEDOUT, so
    // both read as time run out.
    case EAGAIN: return "Zeit abgelaufen";
    case EHOSTUNREACH:
    case ENETUNREACH: return "nicht erreichbar";
    // Any other number stays traceable: the text carries the number and the C library's words for
    // it.
    default: return "Fehler " + std::to_string(error_number) + " (" + std::strerror(error_number) + ")";
  }
}

}  // namespace korax::scanner
