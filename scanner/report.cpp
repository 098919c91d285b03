/*
 * Turns the results of a run into a German text report for DOS and puts it on disk. formatReport
 * lays out the whole text in memory: title, command line and header lines, then the entries its
 * two flags let through, then what summaryLines makes of the counts. Each line passes through
 * oneLine before its CR LF is added. writeReportFile takes finished text of whatever form and
 * either appends it to a file or replaces the file.
 */
#include "scanner/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>

#include "platform/dos/cp437.h"
#include "scanner/system_error_text.h"

namespace korax::scanner {

// Where fromUtf8 gives no result, the text stays in UTF-8 as it was, so a caller gets words in
// either case.
std::string dosText(std::string_view utf8) { return cp437::fromUtf8(utf8).value_or(std::string(utf8)); }

std::string groupedNumber(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t index = 0; index < digits.size(); ++index) {
    // The dot goes where the digits still to come are a multiple of three: 1234567 gets one before
    // the 2 and one before the 5, "1.234.567". Without the test for index 0, 123456 would begin
    // with a dot.
    if (index > 0 && (digits.size() - index) % 3 == 0) grouped += '.';
    grouped += digits[index];
  }
  return grouped;
}

std::string megabytes(std::uint64_t bytes) {
  // Counts in tenths of a megabyte, and 524288, half of 1048576, rounds to the nearest: 52429
  // bytes give 1048578 / 1048576 = 1, "0,1 MB", while 52428 give "0,0 MB".
  const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
  return groupedNumber(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

std::vector<std::string> summaryLines(const RunSummary& summary) {
  std::vector<std::string> lines;
  // The label is turned to code page 437 before it is measured, since "ü" is two bytes in UTF-8
  // and would shift the value's column.
  const auto add = [&lines](std::string_view label, const std::string& value) {
    std::string line = "  " + dosText(label);
    // Labels and values in two columns, as far as the labels allow.
    line.resize(std::max<std::size_t>(line.size() + 1, 28), ' ');
    lines.push_back(line + value);
  };
  lines.push_back(dosText("Zusammenfassung:"));
  add("Geprüfte Dateien:", groupedNumber(summary.files) + " (" + megabytes(summary.bytes) + ")");
  if (summary.passedOver > 0) add("Übergangen (ohne /ALL):", groupedNumber(summary.passedOver));
  add("Verzeichnisse:", groupedNumber(summary.directories));
  if (summary.programsInMemory > 0) add("Laufende Programme:", groupedNumber(summary.programsInMemory));
  if (summary.bootSectors > 0) add("Bootsektoren:", groupedNumber(summary.bootSectors));
  add("Infizierte Dateien:", groupedNumber(summary.infected));
  if (summary.deleted > 0) add("Gelöscht:", groupedNumber(summary.deleted));
  if (summary.moved > 0) add("Bewegt:", groupedNumber(summary.moved));
  if (summary.actionsFailed > 0) add("Aktion fehlgeschlagen:", groupedNumber(summary.actionsFailed));
  if (summary.unreadable > 0) add("Nicht lesbar:", groupedNumber(summary.unreadable));
  if (summary.notScanned > 0) add("Nicht geprüft:", groupedNumber(summary.notScanned));
  if (summary.errors > 0) add("Fehler:", groupedNumber(summary.errors));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", summary.seconds);
  std::string duration = seconds;
  for (char& ch : duration)
    if (ch == '.') ch = ',';
  add("Dauer:", duration);
  // The order decides which sentence wins: an interrupted run says so even if it found something,
  // and files not scanned come before unreadable ones. The plain "Keine Viren gefunden." needs all
  // of these counts and the errors at zero.
  if (summary.interrupted) lines.push_back(dosText("Abgebrochen: nicht alles wurde geprüft."));
  else if (summary.infected == 0 && summary.notScanned > 0)
    lines.push_back(dosText("Keine Viren gefunden, aber nicht alles wurde geprüft."));
  else if (summary.infected == 0 && summary.unreadable == 0 && summary.errors == 0)
    lines.push_back(dosText("Keine Viren gefunden."));
  else if (summary.infected == 0)
    lines.push_back(dosText("Keine Viren gefunden, aber nicht alles war lesbar."));
  else
    lines.push_back(dosText(summary.infected == 1 ? "Eine infizierte Datei gefunden!"
                                                  : groupedNumber(summary.infected) + " infizierte Dateien gefunden!"));
  return lines;
}

namespace {

// A file name or a command line may hold a CR, an LF or the end of file
// mark: written as they are, they would split a line of the report into
// two, so that a file could add a line of its own (a false summary), or end
// the report for a reader before the summary.  Each goes in as "?", as a
// character DOS cannot spell does.
std::string oneLine(std::string text) {
  for (char& ch : text)
    if (ch == '\r' || ch == '\n' || ch == '\x1A') ch = '?';
  return text;
}

}  // namespace

std::string formatReport(const ReportContent& content, bool report_all, bool report_errors) {
  std::string text;
  const auto line = [&text](const std::string& dos_line) { text += oneLine(dos_line) + "\r\n"; };
  line(dosText("KORAX scan - Bericht vom ") + content.dateTime);
  line("Befehl: " + content.commandLine);
  for (const std::string& header : content.headerLines) line(header);
  line("");
  std::size_t shown = 0;
  for (const ReportEntry& entry : content.entries) {
    // Entries of a kind other than Error and File are shown whatever the flags say.
    if (entry.kind == ReportEntry::Kind::Error && !report_errors) continue;
    if (entry.kind == ReportEntry::Kind::File && !report_all) continue;
    line(entry.text);
    ++shown;
  }
  if (shown > 0) line("");
  for (const std::string& summary : summaryLines(content.summary)) line(summary);
  return text;
}

std::optional<std::string> writeReportFile(const std::filesystem::path& file, std::string_view text, bool append) {
  const auto write_all = [text](int descriptor) {
    // A write may take only part of the text, so the loop goes on from what was taken; a signal
    // before any byte went out just repeats the call. Data that fsync cannot bring to disk counts
    // as a failure too.
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t put = ::write(descriptor, text.data() + done, text.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return ::fsync(descriptor) == 0;
  };
  if (append) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return germanErrorText(errno);
    const bool written = write_all(descriptor);
    // Kept before close, which may set errno itself.
    const int error = errno;
    ::close(descriptor);
    if (!written) return germanErrorText(error);
    return std::nullopt;
  }
  // A new file beside the old one, renamed over it only when it is whole.
  std::string temporary = file.string() + ".XXXXXX";
  // mkstemp writes the name it chose over the X's in `temporary`, which rename and unlink then
  // use. It lies in the same directory, as rename cannot cross file systems.
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return germanErrorText(errno);
  // umask can be read only by setting it, so it is put back at once. mkstemp gives the file to its
  // owner alone; with a mask of 022 it becomes 0644, as a plain open would make it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  const bool written = write_all(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
    // If the writing failed, rename was not tried and the saved error counts; otherwise errno is
    // rename's, taken before unlink can change it.
    const int failure = written ? errno : error;
    ::unlink(temporary.c_str());
    return germanErrorText(failure);
  }
  return std::nullopt;
}

}  // namespace korax::scanner
