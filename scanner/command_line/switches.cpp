// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/command_line/switches.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

#include "platform/dos/cp437.h"

namespace korax::scanner {
namespace {

using Flag = bool ScanRequest::*;
using Argument = std::optional<std::string> ScanRequest::*;

// A switch that stands alone, tied to the bool it sets. Since `flag` is a pointer to member, one
// loop in takeWords serves the whole table, and a new plain switch needs a field and a row but no
// branch of its own.
struct FlagSwitch {
  // Compared character by character. In kFlagSwitches it has to be upper case, because takeWords
  // raises the typed word before comparing; in kHostSwitches it has to be spelt just as the user
  // types it.
  std::string_view name;
  Flag flag;
};

// A switch whose next word is its argument. The field it points to is an optional string, so an
// absent switch stays distinguishable from a given one; numbers are stored as text here too and
// converted later in checkedRequest.
struct ArgumentSwitch {
  std::string_view name;
  Argument argument;
  // German with its article, in the form that fits after "braucht": the row of /MOVE gives "/MOVE
  // braucht ein Verzeichnis."
  std::string_view what;  // what the argument names, for the error line
  // Decides what a following word with "/" in front means. "/JSON /tmp/run.json" takes the path,
  // while "/REPORT /tmp/run.txt" is refused as lacking its argument. The price of true is that
  // "/JSON /SUB" takes "/SUB" for the file name.
  bool hostPath;          // may begin with "/", as a host path does
};

// The rows can only set a field to true, so no later word takes a flag back. Two names may share a
// field, as /HELP and /? do, but a name must not also stand in kArgumentSwitches: takeWords
// searches both tables for every word with "/" in front and would then apply both rows.
constexpr FlagSwitch kFlagSwitches[] = {
    {"/SUB", &ScanRequest::subdirectories}, {"/ALL", &ScanRequest::allFiles},
    {"/NOMEM", &ScanRequest::noMemoryCheck}, {"/BOOT", &ScanRequest::bootOnly},
    {"/NOCOMP", &ScanRequest::noUnpacking},  {"/NOEMS", &ScanRequest::noEms},
    {"/ADL", &ScanRequest::allLocalDrives},  {"/ADN", &ScanRequest::allNetworkDrives},
    {"/CLEAN", &ScanRequest::clean},         {"/DEL", &ScanRequest::remove},
    {"/APPEND", &ScanRequest::append},       {"/RPTALL", &ScanRequest::reportAll},
    {"/RPTERR", &ScanRequest::reportErrors}, {"/MANY", &ScanRequest::many},
    {"/PAUSE", &ScanRequest::pause},         {"/HELP", &ScanRequest::help},
    {"/?", &ScanRequest::help},              {"/NOCACHE", &ScanRequest::noCache},
    {"/FAST", &ScanRequest::fast},           {"/NODDA", &ScanRequest::noDda},
    {"/LOG", &ScanRequest::log},             {"/SHOWLOG", &ScanRequest::showLog},
    {"/VIRLIST", &ScanRequest::virusList},   {"/LOCK", &ScanRequest::lock},
    {"/AV", &ScanRequest::attachCodes},      {"/CV", &ScanRequest::checkAttachedCodes},
    {"/RV", &ScanRequest::removeAttachedCodes}, {"/RPTMOD", &ScanRequest::reportModified},
    {"/RPTCOR", &ScanRequest::reportDamaged},
    {"/NODOC", &ScanRequest::noDocuments},   {"/PLAD", &ScanRequest::keepAccessTimes},
    {"/QUARANTINE", &ScanRequest::quarantine}, {"/QLIST", &ScanRequest::quarantineList},
    {"/UPDATE", &ScanRequest::update},
};

// The switches a Linux user types out of habit, as they are spelt.
constexpr FlagSwitch kHostSwitches[] = {
    {"--help", &ScanRequest::help},
    {"-h", &ScanRequest::help},
    {"--version", &ScanRequest::version},
};

// A name may stand here only once. The search in takeWords goes on after a match, so a second row
// of the same name would consume a further word as its argument.
const ArgumentSwitch kArgumentSwitches[] = {
    {"/MOVE", &ScanRequest::moveDirectory, "ein Verzeichnis", false},
    {"/REPORT", &ScanRequest::reportFile, "eine Datei", false},
    {"/JSON", &ScanRequest::jsonFile, "eine Datei", true},
    {"/EXCLUDE", &ScanRequest::excludeFile, "eine Datei", false},
    {"/DATABASE", &ScanRequest::databaseDirectory, "ein Verzeichnis", true},
    {"/SERVER", &ScanRequest::server, "eine Adresse", true},
    {"/LOAD", &ScanRequest::optionsFile, "eine Datei", true},
    {"/AF", &ScanRequest::addCodesFile, "eine Datei", true},
    {"/CF", &ScanRequest::checkCodesFile, "eine Datei", true},
    {"/RF", &ScanRequest::removeCodesFile, "eine Datei", true},
    {"/FREQUENCY", &ScanRequest::frequency, "eine Zahl von Stunden", false},
    {"/RESTORE", &ScanRequest::restoreEntry, "die Nummer eines Eintrags der Quarantäne", false},
    {"/QDELETE", &ScanRequest::deleteEntry, "die Nummer eines Eintrags der Quarantäne", false},
};

}  // namespace

// Works through the words from left to right and only adds to `request`, which lets
// parseWithOptionsFile call it line by line and then for the command line: targets pile up, an
// argument given later wins. A switch and its argument must be in the same call, so an argument
// cannot stand on the next line of an options file. After an error `request` keeps what the words
// before it set.
std::optional<SwitchError> takeWords(ScanRequest& request, const std::vector<std::string>& words) {
  for (std::size_t index = 0; index < words.size(); ++index) {
    // Tried first, on the word as the host passed it and with its letter case. "-h" asks for help,
    // but "-H" matches nothing here, has no "/" in front either, and so ends up as a target.
    const auto host_switch = std::find_if(std::begin(kHostSwitches), std::end(kHostSwitches),
                                          [&](const FlagSwitch& entry) { return words[index] == entry.name; });
    if (host_switch != std::end(kHostSwitches)) {
      // Not entered in switchesGiven, unlike the switches that begin with "/".
      request.*host_switch->flag = true;
      continue;
    }
    // From here on the word is in code page 437, the form in which targets, arguments and
    // switchesGiven are kept. A character outside that code page, such as the euro sign, ends the
    // parse; the message then quotes the UTF-8 word, since there is no converted one.
    const std::optional<std::string> word = cp437::fromUtf8(words[index]);
    if (!word) return SwitchError{"Zeichen, die DOS nicht kennt, in: " + words[index]};
    // An empty word is passed over, and this has to come before front() below, which is undefined
    // for an empty string.
    if (word->empty()) continue;
    if (*word == "-") {
      // Only a lone "-" counts. It adds nothing to `targets`, so a line with no other word still
      // has an empty target list when checkedRequest looks at it.
      request.standardInput = true;
      continue;
    }
    // Whatever lacks a "/" in front is a target, kept in its own letter case. The reverse holds as
    // well: a host path such as "/home/a" cannot be a target, as it is looked up as a switch and
    // refused as unknown.
    if (word->front() != '/') {
      request.targets.push_back(*word);
      continue;
    }
    // Only this copy is raised to upper case. "/sub" matches "/SUB", yet switchesGiven and the
    // error for an unknown switch show "/sub" as it was typed.
    const std::string name = cp437::toUpper(*word);
    bool known = false;
    for (const FlagSwitch& entry : kFlagSwitches) {
      if (name != entry.name) continue;
      request.*entry.flag = true;
      // Entered for each occurrence: "/SUB /SUB" sets one flag but leaves two entries.
      request.switchesGiven.push_back(*word);
      known = true;
    }
    for (const ArgumentSwitch& entry : kArgumentSwitches) {
      if (name != entry.name) continue;
      // The next word is the argument, unless there is none or it is a switch.
      const bool missing = index + 1 >= words.size() || words[index + 1].empty() ||
                           (words[index + 1].front() == '/' && !entry.hostPath);
      // The tests above run in a needed order: first that a next word exists, then that it is not
      // empty, and only then its first character. Refusing here keeps "/REPORT /SUB" from losing
      // the switch /SUB to a file of that name.
      if (missing)
        return SwitchError{std::string(entry.name) + " braucht " + std::string(entry.what) + "."};
      // Moving `index` on makes the outer loop continue after the argument instead of reading it
      // again as a target or switch. It also makes the error below quote the argument, not the
      // switch.
      const std::optional<std::string> argument = cp437::fromUtf8(words[++index]);
      if (!argument) return SwitchError{"Zeichen, die DOS nicht kennt, in: " + words[index]};
      // Overwrites an earlier value, while the list below keeps both: "/REPORT A.TXT /REPORT
      // B.TXT" leaves B.TXT in reportFile and two entries in switchesGiven.
      request.*entry.argument = *argument;
      request.switchesGiven.push_back(*word + " " + *argument);
      known = true;
    }
    // The one error that fills unknownSwitch, by which a caller can tell it from the others. It
    // holds the word in UTF-8 as passed, whereas the message carries it in code page 437. No
    // argument was consumed for an unknown name, so `index` still points at the word itself.
    if (!known) return SwitchError{"Unbekannter Schalter " + *word + " (Hilfe mit /?).", words[index]};
  }
  return std::nullopt;
}

// Judges the combination once all words are in, so their order does not matter: /APPEND in an
// options file is fine when /REPORT comes on the command line. It works on its own copy, fills in
// the two numbers derived from text, and returns either that copy or the first conflict met.
std::variant<ScanRequest, SwitchError> checkedRequest(ScanRequest request) {
  // Help and version go ahead of every check, so "/HELP /APPEND" still succeeds. The numbers are
  // not converted on this path: frequencyHours and entryNumber stay 0 even if their switches were
  // given.
  if (request.help || request.version) return request;
  // Of the switches about the report only this one is refused without a report file; /RPTALL,
  // /RPTERR, /RPTMOD and /RPTCOR pass without one.
  if (request.append && !request.reportFile) return SwitchError{"/APPEND gilt nur mit /REPORT Datei."};
  // Codes stored and taken out of a code file at once, or attached and
  // removed at once, would leave it to the order what becomes of them.
  if (request.addCodesFile && request.removeCodesFile) return SwitchError{"/AF und /RF gehen nicht zusammen."};
  if (request.attachCodes && request.removeAttachedCodes) return SwitchError{"/AV und /RV gehen nicht zusammen."};
  // The text becomes a number only here, after takeWords has settled which /FREQUENCY counts; an
  // earlier one that was overridden is never examined.
  if (request.frequency) {
    const std::string& hours = *request.frequency;
    unsigned value = 0;
    // Reads into an unsigned value, so a sign or a leading blank already fails. It stops without
    // failing at the first character that is no digit, which is why `end` is compared as well.
    const auto [end, failure] = std::from_chars(hours.data(), hours.data() + hours.size(), value);
    // With a limit of 24 * 366 = 8784, "8784" passes and "8785" does not. "24h" reads as 24 but
    // leaves `end` at the "h" and is refused; a number too large for the type comes back as a
    // failure.
    if (failure != std::errc() || end != hours.data() + hours.size() || value == 0 || value > kMaxFrequencyHours)
      return SwitchError{"/FREQUENCY braucht eine Zahl von Stunden (1 bis " + std::to_string(kMaxFrequencyHours) +
                         "), nicht " + hours + "."};
    // Since 0 was refused above, a frequencyHours of 0 in a checked request means that no
    // /FREQUENCY was converted.
    request.frequencyHours = value;
  }
  if (request.quarantine && (request.moveDirectory || request.remove))
    return SwitchError{"/QUARANTINE geht nicht mit /MOVE oder /DEL zusammen."};
  // Both switches share entryNumber, so this must precede the loop below: with both given, the
  // second number would overwrite the first.
  if (request.restoreEntry && request.deleteEntry) return SwitchError{"/RESTORE und /QDELETE gehen nicht zusammen."};
  // At most one of the two is set by now. Pointers are listed so that the strings are looked at in
  // place, without copying the optionals.
  for (const std::optional<std::string>* entry : {&request.restoreEntry, &request.deleteEntry}) {
    if (!*entry) continue;
    const std::string& number = **entry;
    // Written straight into the request. For "12x" entryNumber briefly holds 12, but the error
    // returned next drops this copy of the request.
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), request.entryNumber);
    // 0 is refused because it is the field's value when no entry was named. "7" and "007" both
    // give entry 7, while "7a" and an empty text are errors.
    if (failure != std::errc() || end != number.data() + number.size() || request.entryNumber == 0)
      return SwitchError{std::string(request.restoreEntry ? "/RESTORE" : "/QDELETE") +
                         " braucht die Nummer eines Eintrags der Quarantäne (wie /QLIST sie zeigt), nicht " + number +
                         "."};
  }
  // What /SHOWLOG shows: the last check of the targets, or the last runs.
  if (request.showLog && !request.log && request.targets.empty() && !request.allLocalDrives &&
      !request.allNetworkDrives)
    return SwitchError{"/SHOWLOG braucht Ziele oder /LOG."};
  return request;
}

// Starts from a fresh request and takes the words, then checks the whole. A /LOAD among them is
// merely recorded in optionsFile; the file's words are joined in by parseWithOptionsFile, which is
// given the command words again.
std::variant<ScanRequest, SwitchError> parseCommandLine(const std::vector<std::string>& words) {
  ScanRequest request;
  if (std::optional<SwitchError> error = takeWords(request, words)) return *std::move(error);
  return checkedRequest(std::move(request));
}

// Nothing ties this text to the switch tables, the fields of ScanRequest or the limits checked
// above, so a switch added, renamed or changed there has to be changed here by hand.
std::string helpText() {
  return "scan – Virenscanner für KORAX (auf libclamav)\n"
         "\n"
         "Aufruf: scan Ziel... [Schalter]\n"
         "  Ziel: ein Laufwerk (d: ganz, d:\\ nur das Stammverzeichnis), ein Verzeichnis\n"
         "  oder eine Datei als DOS-Pfad über die Laufwerke von KORAX_PREFIX; mit\n"
         "  Leerzeichen in \"Anführungszeichen\".  Ein Minuszeichen - prüft, was die\n"
         "  Standardeingabe bringt, als eine Datei \"(Standardeingabe)\" (für einen\n"
         "  Mailfilter); sie wird nie gelöscht oder bewegt.\n"
         "\n"
         "  /SUB          auch Unterverzeichnisse durchsuchen\n"
         "  /ALL          alle Dateien prüfen (sonst nur Programme, Dokumente,\n"
         "                Skripte und Archive, nach ihrem Inhalt erkannt)\n"
         "  /NOMEM        laufende Programme nicht prüfen\n"
         "  /BOOT         nur die Bootsektoren der Laufwerke prüfen\n"
         "  /NOCOMP       Archive nicht entpacken (mit Packern wie UPX gepackte\n"
         "                Programme entpackt die Engine trotzdem)\n"
         "  /NODOC        Dokumente nicht prüfen: Word, Excel, PowerPoint (OLE2, auch\n"
         "                Installationspakete .msi, und Office Open XML) und PDF werden\n"
         "                übergangen, auch mit /ALL; in Archiven nur als Bytes geprüft,\n"
         "                nicht zerlegt (Makros, Streams)\n"
         "  /PLAD         die Zugriffszeit der geprüften Dateien nicht ändern (wo die\n"
         "                Datei einem anderen gehört, wird sie zurückgesetzt, soweit das\n"
         "                System es erlaubt)\n"
         "  /NOEMS        ohne Wirkung (unter Linux gibt es kein EMS)\n"
         "  /NODDA        ohne Wirkung (Platten liest Linux selbst)\n"
         "  /ADL, /ADN    alle lokalen bzw. alle Netzlaufwerke durchsuchen\n"
         "  /CLEAN        infizierte Dateien säubern: kann diese Engine nicht; die\n"
         "                Dateien bleiben, außer mit /DEL oder /MOVE\n"
         "  /DEL          infizierte Dateien löschen\n"
         "  /MOVE Vz      infizierte Dateien in das Verzeichnis Vz bewegen\n"
         "  /REPORT Dn    Bericht in die Datei Dn schreiben\n"
         "  /APPEND       Bericht an die Datei anhängen (mit /REPORT Dn)\n"
         "  /RPTALL       jede geprüfte Datei berichten (mit /REPORT Dn)\n"
         "  /RPTERR       Fehler berichten (mit /REPORT Dn)\n"
         "  /EXCLUDE Dn   Dateien und Verzeichnisse aus Dn auslassen: je Zeile ein Pfad\n"
         "                oder ein Muster mit * und ? (in einem Namen) und ** (über\n"
         "                Verzeichnisse); ohne Laufwerk und \\ am Anfang in jeder Tiefe\n"
         "  /JSON Dn      den Lauf für Programme nach Dn: je Zeile ein JSON-Objekt\n"
         "                (UTF-8): Kopf, jede Datei mit Urteil, Zusammenfassung und\n"
         "                Rückgabewert\n"
         "  /MANY         mehrere Disketten der Reihe nach prüfen\n"
         "  /PAUSE        Pause bei vollem Bildschirm und am Ende\n"
         "  /DATABASE Vz  Signaturen aus dem Verzeichnis Vz laden\n"
         "  /SERVER Adr   auf dem clamd-Server Adr prüfen (Socket-Pfad oder Rechner:Port)\n"
         "                statt auf denen aus SCAN.INI oder der eigenen Engine\n"
         "  /NOCACHE      jede Datei neu prüfen, ohne den Cache der sauberen Ergebnisse\n"
         "                früherer Läufe (sonst wird eine Datei gelesen, aber nicht noch\n"
         "                einmal geprüft, deren Inhalt mit derselben Engine, Datenbank\n"
         "                und denselben Schaltern schon sauber war)\n"
         "  /FAST         Geschwindigkeit von SCAN erhöhen: eine Datei, die seit ihrem\n"
         "                sauberen Ergebnis dieselbe Größe und dieselben Zeiten hat,\n"
         "                gilt ungelesen als sauber (ein Inhalt, der sich ohne neue\n"
         "                Zeiten änderte, etwa auf einem anderswo beschriebenen\n"
         "                Datenträger, bleibt dann unerkannt)\n"
         "  /LOAD Dn      Ziele und Schalter aus der Datei Dn (DOS-Pfad oder Pfad des\n"
         "                Rechners), vor denen der Befehlszeile; je Zeile wie in einer\n"
         "                Befehlszeile, ab \";\" ein Kommentar\n"
         "  /AF Dn        Prüfcodes der geprüften Dateien (SHA-256, Größe, Zeiten) in der\n"
         "                Datei Dn speichern (DOS-Pfad oder Pfad des Rechners)\n"
         "  /CF Dn        die Dateien mit ihren Prüfcodes aus Dn vergleichen: verändert,\n"
         "                neu, fehlt\n"
         "  /RF Dn        die Prüfcodes der geprüften Dateien aus Dn entfernen\n"
         "  /AV           jeder Datei ihren Prüfcode anhängen, als erweitertes Attribut\n"
         "                user.korax.sha256 (nie in ihre Bytes)\n"
         "  /CV           die Dateien mit ihrem angehängten Prüfcode vergleichen\n"
         "  /RV           die angehängten Prüfcodes entfernen\n"
         "                (Prüfcodes lesen jede Datei neu, auch mit /FAST; infizierte\n"
         "                Dateien bekommen keinen; /EXCLUDE lässt auch hier aus)\n"
         "  /RPTMOD       veränderte, neue und fehlende Dateien berichten (mit /REPORT Dn)\n"
         "  /RPTCOR       beschädigte Dateien berichten (mit /REPORT Dn): Programme (PE,\n"
         "                ELF) und Bilder, die ihrem Format nicht folgen; nur mit der\n"
         "                eigenen Engine, und jede Datei neu geprüft, ohne den Cache\n"
         "  /LOG          den Lauf im Protokoll dieses Benutzers festhalten (Datum, Zeit,\n"
         "                Ziele, Schalter, Ergebnis; $XDG_STATE_HOME/korax/runs)\n"
         "  /SHOWLOG      nicht prüfen, sondern die letzte Prüfung der Ziele zeigen, mit\n"
         "                /LOG die letzten Läufe, die neuesten zuerst\n"
         "  /FREQUENCY n  nicht prüfen, wenn dieselben Ziele mit denselben Schaltern vor\n"
         "                weniger als n Stunden ganz und ohne Fund geprüft wurden (aus dem\n"
         "                Protokoll, also mit /LOG; für einen Zeitgeber)\n"
         "  /LOCK         beim ersten Fund anhalten: nichts weiter prüfen oder verändern\n"
         "                (das System sperrt ein Programm unter Linux nicht)\n"
         "  /VIRLIST      nicht prüfen, sondern die Namen der Signaturen der Datenbank\n"
         "                zeigen, sortiert (mit /REPORT Dn auch im Bericht)\n"
         "  /UPDATE       die Datenbank mit freshclam aktualisieren: die des Systems,\n"
         "                wenn dieser Benutzer sie schreiben darf, sonst seine eigene\n"
         "                ($XDG_DATA_HOME/korax/database); mit /DATABASE Vz diese; ohne\n"
         "                Ziel endet der Lauf danach, mit Zielen prüft er sie dann\n"
         "  /QUARANTINE   infizierte Dateien in die Quarantäne dieses Benutzers bewegen\n"
         "                ($XDG_DATA_HOME/korax/quarantine): je Eintrag eine Nummer, der\n"
         "                Pfad, Besitzer, Rechte, Zeiten, SHA-256 und der Fund; die Datei\n"
         "                ist dort nicht ausführbar und nur für diesen Benutzer lesbar\n"
         "  /QLIST        nicht prüfen, sondern die Quarantäne zeigen (Nummer, Datum,\n"
         "                Fund, ursprünglicher Pfad)\n"
         "  /RESTORE n    nicht prüfen, sondern Eintrag n zurücklegen: in sein altes\n"
         "                Verzeichnis, nie über eine Datei, mit Rechten und Zeiten, nur\n"
         "                wenn sein Inhalt noch derselbe ist\n"
         "  /QDELETE n    nicht prüfen, sondern Eintrag n endgültig löschen\n"
         "  /HELP, /?     diese Hilfe (auch --help, -h)\n"
         "  --version     Version, libclamav und Lizenz\n"
         "\n"
         "Grenzen der Engine (in SCAN.INI neben dem Programm zu ändern):\n"
         "  maxfilesize=2048    MB je Datei, auch in Archiven (mehr liest libclamav nicht)\n"
         "  maxscansize=8192    MB, die aus einer Datei entpackt werden\n"
         "  maxrecursion=40     Ebenen von Archiven in Archiven\n"
         "  maxfiles=100000     Dateien in einer Datei\n"
         "  maxscantime=600     Sekunden für eine Datei\n"
         "\n"
         "Grenzen eines clamd-Servers (in SCAN.INI nach seiner server=-Zeile, wie in\n"
         "seiner clamd.conf; beim clamd des Systems aus dessen clamd.conf):\n"
         "  servermaxfilesize=100M   servermaxscansize=400M   serverstreammaxlength=100M\n"
         "  servermaxrecursion=17    servermaxfiles=10000     servermaxscantime=120000\n"
         "  serveralertexceedsmax=no\n"
         "  Eine Datei darüber geht nicht an den Server; sein OK für ein Archiv, oder\n"
         "  nach so langer Prüfung, gilt nur mit serveralertexceedsmax=yes (und\n"
         "  AlertExceedsMax yes auf dem Server).\n"
         "  Eine Datei über einer Grenze heißt \"nicht vollständig geprüft\": eigene\n"
         "  Zeile, in der Zusammenfassung gezählt, nie gelöscht oder bewegt.\n"
         "\n"
         "Woher /UPDATE lädt (in SCAN.INI):\n"
         "  updatemirror=Rechner   Spiegel der ClamAV-Datenbank (database.clamav.net)\n"
         "  updateurl=Adresse      eine eigene Datenbank (http://, https://, file://), je\n"
         "                         Zeile eine; mit einer nur diese, nicht die von ClamAV\n"
         "  updateproxy=Rechner:Port  HTTP-Proxy\n"
         "\n"
         "Rückgabewert: 0 nichts gefunden, 1 Virus gefunden, 2 Fehler oder nicht alles\n"
         "geprüft (nicht lesbar, nicht vollständig, beim Lesen verändert), 3 Dateien\n"
         "verändert, neu oder fehlend (mit /CF oder /CV). Ein Virus geht vor 3, 3 vor 2.\n";
}

}  // namespace korax::scanner
