// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/dos/cp437.h"
#include "scanner/report/system_error_text.h"

namespace korax::scanner {

// Builds the German text of a scan report in code page 437 and writes it to disk. The head, the
// entries and the summary lines go through reportLine one by one; formatReport joins them in
// memory, while a ReportFile takes its text piece by piece. A ReportFile is opened, written to and
// then committed, and until the commit its text sits in a temporary file beside the target. A
// write that fails is remembered in error_ and comes out at commit, so write itself returns
// nothing.
std::string dosText(std::string_view utf8) { return cp437::fromUtf8(utf8).value_or(std::string(utf8)); }

std::string groupedNumber(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t index = 0; index < digits.size(); ++index) {
    // A dot goes in where the digits still to come are a multiple of three: 1234567 gets one at
    // index 1 (six left) and at index 4 (three left), giving 1.234.567. The test for index 0 keeps
    // 123 from becoming .123.
    if (index > 0 && (digits.size() - index) % 3 == 0) grouped += '.';
    grouped += digits[index];
  }
  return grouped;
}

std::string megabytes(std::uint64_t bytes) {
  // Whole tenths of a megabyte, with half a divisor (524288) added so that the division rounds to
  // the nearest: 52428 bytes give 0,0 MB and 52429 give 0,1 MB.
  const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
  return groupedNumber(tenths / 10) + "," + std::to_string(tenths % 10) + " MB";
}

std::vector<std::string> summaryLines(const RunSummary& summary) {
  std::vector<std::string> lines;
  const auto add = [&lines](std::string_view label, const std::string& value) {
    // The label is converted before it is measured, as an umlaut is one byte in code page 437 but
    // two in UTF-8. "Nicht vollständig geprüft:" fills all 28 columns with its indent, so its
    // value starts one column further right than the others.
    std::string line = "  " + dosText(label);
    // Labels and values in two columns, as far as the labels allow.
    line.resize(std::max<std::size_t>(line.size() + 1, 28), ' ');
    lines.push_back(line + value);
  };
  lines.push_back(dosText("Zusammenfassung:"));
  add("Geprüfte Dateien:", groupedNumber(summary.files) + " (" + megabytes(summary.bytes) + ")");
  if (summary.fromCache > 0) add("Davon aus dem Cache:", groupedNumber(summary.fromCache));
  // Without /ALL, as no program, document or archive, and with /NODOC as
  // a document: each file's line says which.
  if (summary.passedOver > 0) add("Übergangen:", groupedNumber(summary.passedOver));
  add("Verzeichnisse:", groupedNumber(summary.directories));
  if (summary.programsInMemory > 0) add("Laufende Programme:", groupedNumber(summary.programsInMemory));
  if (summary.bootSectors > 0) add("Bootsektoren:", groupedNumber(summary.bootSectors));
  add("Infizierte Dateien:", groupedNumber(summary.infected));
  if (summary.deleted > 0) add("Gelöscht:", groupedNumber(summary.deleted));
  if (summary.moved > 0) add("Bewegt:", groupedNumber(summary.moved));
  if (summary.actionsFailed > 0) add("Aktion fehlgeschlagen:", groupedNumber(summary.actionsFailed));
  if (summary.unreadable > 0) add("Nicht lesbar:", groupedNumber(summary.unreadable));
  if (summary.notScanned > 0) add("Nicht geprüft:", groupedNumber(summary.notScanned));
  if (summary.incomplete > 0) add("Nicht vollständig geprüft:", groupedNumber(summary.incomplete));
  if (summary.changed > 0) add("Beim Lesen verändert:", groupedNumber(summary.changed));
  if (summary.errors > 0) add("Fehler:", groupedNumber(summary.errors));
  if (summary.damaged > 0) add("Beschädigt:", groupedNumber(summary.damaged));
  if (summary.changedFiles > 0) add("Verändert:", groupedNumber(summary.changedFiles));
  if (summary.newFiles > 0) add("Neu (ohne Prüfcode):", groupedNumber(summary.newFiles));
  if (summary.missingFiles > 0) add("Fehlend:", groupedNumber(summary.missingFiles));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", summary.seconds);
  std::string duration = seconds;
  for (char& ch : duration)
    if (ch == '.') ch = ',';
  add("Dauer:", duration);
  // These two flags matter only when the run was not interrupted and found neither infections nor
  // differing files, since the first case that fits gives the closing line. Files passed over,
  // failed actions and damaged files count in neither flag.
  const bool nothing_judged = summary.files + summary.programsInMemory + summary.bootSectors == 0;
  const bool something_not_judged = summary.unreadable + summary.notScanned + summary.incomplete +
                                        summary.changed + summary.errors >
                                    0;
  // Only a run that judged everything it met says it found nothing.
  if (summary.interrupted) lines.push_back(dosText("Abgebrochen: nicht alles wurde geprüft."));
  else if (summary.infected > 0)
    lines.push_back(dosText(summary.infected == 1 ? "Eine infizierte Datei gefunden!"
                                                  : groupedNumber(summary.infected) + " infizierte Dateien gefunden!"));
  else if (const std::uint64_t differing = summary.changedFiles + summary.newFiles + summary.missingFiles;
           differing > 0)
    lines.push_back(dosText(differing == 1 ? "Eine Datei verändert, neu oder fehlend!"
                                           : groupedNumber(differing) + " Dateien verändert, neu oder fehlend!"));
  else if (nothing_judged) lines.push_back(dosText("Nichts geprüft."));
  else if (something_not_judged) lines.push_back(dosText("Kein Fund, aber nicht alles wurde geprüft."));
  else lines.push_back(dosText("Keine Viren gefunden."));
  return lines;
}

namespace {

// A file name, a command line or a server's answer may hold any control
// character: a CR, an LF or the end of file mark would split a line of the
// report into two, so that a file could add a line of its own (a false
// summary), or end the report for a reader before the summary; ESC and the
// rest are commands to a terminal that shows the report.  Each goes in as
// "?", as a character DOS cannot spell does.
std::string oneLine(std::string text) {
  // The cast matters where char is signed: the bytes from 0x80 up, umlauts among them, would be
  // negative there, fall below 0x20 and turn into "?".
  for (char& ch : text)
    if (const auto byte = static_cast<unsigned char>(ch); byte < 0x20 || byte == 0x7F) ch = '?';
  return text;
}

// What a report file is written through: small enough to keep memory
// flat, large enough that writing costs few calls.
constexpr std::size_t kReportBuffer = 64 * 1024;

}  // namespace

bool writeAll(int descriptor, std::string_view text) {
  // A write may take only part of the text: if 4 of 10 bytes go out, the next call starts at byte
  // 4 with 6 left. Empty text makes no call and succeeds.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t put = ::write(descriptor, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

std::string reportDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y  %H:%M:%S", &local);
  return text;
}

std::string reportLine(std::string dos_text) { return oneLine(std::move(dos_text)) + "\r\n"; }

std::string reportHead(const std::string& date_time, const std::string& command_line,
                       const std::vector<std::string>& header_lines) {
  std::string text = reportLine(dosText("KORAX scan - Bericht vom ") + date_time);
  text += reportLine("Befehl: " + command_line);
  for (const std::string& header : header_lines) text += reportLine(header);
  return text + reportLine("");
}

bool isReported(ReportEntry::Kind kind, bool report_all, bool report_errors, bool report_modified,
                bool report_damaged) {
  if (kind == ReportEntry::Kind::Error) return report_errors;
  if (kind == ReportEntry::Kind::File) return report_all;
  if (kind == ReportEntry::Kind::Modified) return report_all || report_modified;
  if (kind == ReportEntry::Kind::Damaged) return report_all || report_damaged;
  // Finds and notices get here, whatever the switches say.
  return true;
}

std::string formatReport(const ReportContent& content, bool report_all, bool report_errors) {
  std::string text = reportHead(content.dateTime, content.commandLine, content.headerLines);
  // Counts the entries written, so that the blank line before the summary appears only if there
  // are entries to part from it.
  std::size_t shown = 0;
  for (const ReportEntry& entry : content.entries) {
    if (!isReported(entry.kind, report_all, report_errors)) continue;
    text += reportLine(entry.text);
    ++shown;
  }
  if (shown > 0) text += reportLine("");
  for (const std::string& summary : summaryLines(content.summary)) text += reportLine(summary);
  return text;
}

std::variant<ReportFile, std::string> ReportFile::open(const std::filesystem::path& file, bool append) {
  // The temporary file lies in the target's own directory because rename cannot cross file
  // systems. mkstemp overwrites the six X in place, so the string then holds the real name.
  std::string temporary = file.string() + ".XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return germanErrorText(errno);
  // mkstemp makes the file readable by its owner only, so it is given the mode of an ordinary new
  // file: with a mask of 022, 0666 becomes 0644. The mask can be read only by setting it, hence
  // the second call that puts it back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  // From here on the object owns the temporary file, and each error return below removes it
  // through the destructor.
  ReportFile report(file, std::move(temporary), descriptor);
  if (!append) return report;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
  const Descriptor old(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!old.valid() && errno == ENOENT) return report;
  if (!old.valid()) return germanErrorText(errno);
  char chunk[kReportBuffer];
  std::optional<char> last;  // of the old text
  while (true) {
    const ssize_t got = ::read(old.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // The end of the old file, a read error and a failed write all end the loop here; only the
    // first has got == 0 and leads to a usable report. The old text goes straight to the
    // descriptor, which keeps the order because buffer_ is still empty. An empty old file leaves
    // last unset and gets no blank line.
    if (got <= 0 || !writeAll(descriptor, {chunk, static_cast<std::size_t>(got)})) {
      const int error = got == 0 ? 0 : errno;
      if (error != 0) return germanErrorText(error);
      // A blank line parts the old report from the new one, once the old
      // one's last line is ended.
      if (last) report.write(std::string(*last == '\n' ? "" : "\r\n") + "\r\n");
      return report;
    }
    last = chunk[got - 1];
  }
}

ReportFile::ReportFile(ReportFile&& other) noexcept
    : file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)),
      descriptor_(std::move(other.descriptor_)),
      buffer_(std::move(other.buffer_)),
      error_(other.error_) {
  // A moved-from string need not be empty, and a name left in it would make the source's
  // destructor delete the file that now belongs to this object.
  other.temporary_.clear();
}

ReportFile::~ReportFile() {
  descriptor_ = Descriptor(-1);
  // The name is empty after a successful commit or a move; otherwise the unfinished file goes.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReportFile::flush() {
  // After the first error nothing more is written and its errno is kept. The buffer is emptied all
  // the same, so that memory stays bounded on a full disk.
  if (error_ == 0 && !writeAll(descriptor_.get(), buffer_)) error_ = errno;
  buffer_.clear();
  return error_ == 0;
}

void ReportFile::write(std::string_view text) {
  buffer_ += text;
  // The text is added whole before the check, so the buffer can pass the limit by the length of
  // one piece.
  if (buffer_.size() >= kReportBuffer) flush();
}

std::optional<std::string> ReportFile::commit() {
  // The data is forced to disk before the rename, so that a crash does not leave the final name on
  // a file whose contents were not yet stored. Each step runs only if those before it succeeded,
  // and a failure leaves the old report in place.
  if (flush() && ::fsync(descriptor_.get()) != 0) error_ = errno;
  descriptor_ = Descriptor(-1);
  if (error_ == 0 && std::rename(temporary_.c_str(), file_.c_str()) != 0) error_ = errno;
  if (error_ != 0) return germanErrorText(error_);
  temporary_.clear();
  return std::nullopt;
}

std::optional<std::string> writeReportFile(const std::filesystem::path& file, std::string_view text, bool append) {
  auto opened = ReportFile::open(file, append);
  // On this path there is no ReportFile to commit; if commit fails instead, the temporary file
  // goes when opened leaves scope.
  if (auto* failure = std::get_if<std::string>(&opened)) return *failure;
  ReportFile& report = std::get<ReportFile>(opened);
  report.write(text);
  return report.commit();
}

}  // namespace korax::scanner
