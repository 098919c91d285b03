// SPDX-License-Identifier: GPL-2.0-or-later
// The report viewer Datles2 against report files: what each page shows,
// the line limit and its notice, the missing report, scrolling and closing.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "program_fixture.h"
#include "tests/golden_screen.h"

namespace korax {
namespace {

using Rows = std::vector<std::string>;

// "Zeile 1" to "Zeile n", CR LF after each; with a width, each padded
// with blanks to that many bytes.
std::string numberedLines(int count, const char* line_end = "\r\n", std::size_t width = 0) {
  std::string report;
  for (int line = 1; line <= count; ++line) {
    std::string text = "Zeile " + std::to_string(line);
    if (text.size() < width) text.resize(width, ' ');
    report += text + line_end;
  }
  return report;
}

// The seventeen rows of a page: the rows `leading`, the lines first to
// last, then empty rows.
Rows linesOnRows(int first, int last, Rows leading = {}) {
  Rows rows = std::move(leading);
  for (int line = first; line <= last && rows.size() < 17; ++line) rows.push_back("Zeile " + std::to_string(line));
  rows.resize(17);
  return rows;
}

// The leading blanks are part of the expected row, but there are none at the end, because pageRows
// cuts those off.
const std::string kTooLong = "         >>>>>>>  REPORT - DATEI  zu lang  <<<<<<<";
const std::string kUseAnotherViewer = "          Bitte anderen Textbetrachter verwenden";

Rows withTooLongNotice(Rows rows) {
  rows[4] = kTooLong;
  rows[5] = kUseAnotherViewer;
  return rows;
}

class ReportViewerTest : public ProgramTest {
 protected:
  // Starts the program with the report (none: no file) in the current
  // directory and opens the viewer.
  void openViewer(const std::optional<std::string>& report) {
    // Clears away the report of the previous case. No value means no file at all, which is not the
    // same as an empty string, which makes an empty file.
    fs::remove(root_ / "drive_c" / "KORAXREP.DAT");
    if (report) writeFile("drive_c/KORAXREP.DAT", *report);
    start();
    // The backend outlives each restart and its counter runs on, so the count is noted after the
    // start and before the viewer opens. beeps() then covers the opening and what follows it.
    bellsBefore = backend_.bells();
    form("Datles2").show();
    run();
  }
  // The drawing area's rows as their bytes, without trailing blanks.
  Rows pageRows() {
    // Reads the bytes drawn in the control and not the screen text, so they can be compared with
    // the report's own bytes before any conversion to UTF-8.
    const forms::Control& area = form("Datles2")["Bild1"];
    Rows rows;
    for (int row = 0; row < area.drawingHeight(); ++row) {
      std::string cells;
      for (int column = 0; column < area.drawingWidth(); ++column)
        cells += static_cast<char>(area.drawn(row, column).character);
      // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the row
      // becomes an empty string.
      rows.push_back(cells.substr(0, cells.find_last_not_of(' ') + 1));
    }
    return rows;
  }
  int beeps() const { return backend_.bells() - bellsBefore; }
  forms::Control& scrollBar() { return form("Datles2")["VBildlauf1"]; }

  int bellsBefore = 0;
};

TEST_F(ReportViewerTest, ViewerShowsAsDesigned) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the f of
  // the word would become part of \x81.
  openViewer("Keine Viren gefunden.\r\n\r\nGepr\x81" "fte Dateien: 2\r\n");
  expectGoldenScreen(backend_, "form-Datles2.txt", "Datles2 with a short report");
  EXPECT_EQ(focusRound("Datles2"), (std::vector<std::string>{"VBildlauf1", "Bild1"}));
  const forms::Control& bar = form("Datles2")["VBildlauf1"];
  EXPECT_EQ(bar.min(), 0);
  // This is the designed maximum. It holds until the first change of the scroll bar, which sets it
  // from the number of lines read.
  EXPECT_EQ(bar.max(), 50);
  EXPECT_EQ(bar.smallChange(), 1);
  EXPECT_EQ(bar.largeChange(), 15);
  EXPECT_EQ(bar.value(), 0);
  const forms::Control& area = form("Datles2")["Bild1"];
  EXPECT_EQ(area.drawingWidth(), 60);
  EXPECT_EQ(area.drawingHeight(), 17);
}

TEST_F(ReportViewerTest, FirstPageOfEachReport) {
  std::string wide(80, 'w');
  const struct {
    const char* name;
    std::optional<std::string> report;
    Rows rows;
    float line_count;
  } cases[] = {
      {"empty report", "", Rows(17), 0},
      {"one line", "Keine Viren gefunden.\r\n", {"Keine Viren gefunden.", "", "", "", "", "", "", "", "", "", "", "",
                                                  "", "", "", "", ""},
       1},
      {"no line end after the last line", "Zeile 1\r\nZeile 2", linesOnRows(1, 2), 2},
      {"19 lines: 17 show", numberedLines(19), linesOnRows(1, 17), 19},
      {"100 lines", numberedLines(100), linesOnRows(1, 17), 100},
      {"101 lines: the notice on rows 4 and 5", numberedLines(101), withTooLongNotice(linesOnRows(1, 17)), 101},
      {"250 lines: reading ends at line 101", numberedLines(250), withTooLongNotice(linesOnRows(1, 17)), 101},
      {"line feeds alone", numberedLines(19, "\n"), linesOnRows(1, 17), 19},
      {"first line empty", "\r\n" + numberedLines(30).substr(9), linesOnRows(2, 18), 30},
      {"both first lines empty", "\r\n\r\n" + numberedLines(30).substr(18), linesOnRows(3, 19), 30},
      {"an empty third line shows", "Zeile 1\r\nZeile 2\r\n\r\nZeile 4\r\n",
       {"Zeile 1", "Zeile 2", "", "Zeile 4", "", "", "", "", "", "", "", "", "", "", "", "", ""},
       4},
      {"a line wider than the area is cut", wide + "\r\n",
       {std::string(60, 'w'), "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""},
       1},
      {"bytes show as they are, a NUL included", std::string("A\0B\x01\xDB\r\n", 7),
       {std::string("A\0B\x01\xDB", 5), "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""},
       1},
      {"100 lines of 2,000 bytes show whole",
       [] {
         std::string report;
         for (int line = 1; line <= 100; ++line) {
           const std::string text = "Zeile " + std::to_string(line);
           report += text + std::string(2000 - text.size(), ' ') + "\r\n";
         }
         return report;
       }(),
       linesOnRows(1, 17), 100},
      // Of a longer line a page keeps what a row shows and reads over the
      // rest: every line shows its start and counts, however long.
      {"one line of ten megabytes", std::string(10 * 1024 * 1024, 'x'), linesOnRows(1, 0, {std::string(60, 'x')}), 1},
      {"a huge first line before short ones", std::string(6 * 1024 * 1024, 'x') + "\r\n" + numberedLines(5),
       linesOnRows(1, 5, {std::string(60, 'x')}), 6},
      {"a first line of 300 KB before ten short ones", std::string(300 * 1024, 'x') + "\r\n" + numberedLines(10),
       linesOnRows(1, 10, {std::string(60, 'x')}), 11},
      {"a huge line after short ones", numberedLines(3) + std::string(300000, 'x') + "\r\n" + numberedLines(5),
       linesOnRows(1, 5, {"Zeile 1", "Zeile 2", "Zeile 3", std::string(60, 'x')}), 9},
      {"long lines one after the other: each shows its start",
       std::string(256 * 1024 - 10, 'a') + "\r\n" + std::string(1000, 'b') + "\r\n" + numberedLines(5),
       linesOnRows(1, 5, {std::string(60, 'a'), std::string(60, 'b')}), 7},
      {"a huge first line before a hundred short ones: line 101 is one too many",
       std::string(6 * 1024 * 1024, 'x') + "\r\n" + numberedLines(100),
       withTooLongNotice(linesOnRows(1, 16, {std::string(60, 'x')})), 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openViewer(c.report);
    ASSERT_TRUE(visible("Datles2"));
    EXPECT_EQ(pageRows(), c.rows);
    EXPECT_EQ(program_.reportLineCount, c.line_count);
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(focused("Datles2"), "VBildlauf1");
    EXPECT_EQ(platform_->files.freeFile(), 1);  // closed again
  }
}

TEST_F(ReportViewerTest, NoticesShowInTheirColours) {
  openViewer(numberedLines(101));
  // The drawing area starts at row 4, column 10 of the screen.
  EXPECT_EQ(backend_.cell(8, 20).foreground, 12);
  // Column 20 is column 10 of the drawing area, where the second notice line starts after its ten
  // blanks. The cell checked next is the Z of an ordinary line, which keeps the normal colour
  // below the notice.
  EXPECT_EQ(backend_.cell(9, 20).foreground, 15);
  EXPECT_EQ(backend_.cell(10, 10).foreground, 7);
  EXPECT_EQ(backend_.cell(10, 10).background, 0);
  EXPECT_EQ(shown(8, 10, 60), " " + std::string(8, ' ') + ">>>>>>>  REPORT - DATEI  zu lang  <<<<<<<" +
                                   std::string(10, ' '));
}

TEST_F(ReportViewerTest, BytesShowAsTheirGlyphs) {
  // The length is given because the text contains a NUL, at which a plain literal would end. The
  // screen shows that byte as a blank.
  openViewer(std::string("A\0B\x01\xDB\x81\r\n", 8));
  EXPECT_EQ(shown(4, 10, 7), "A B☺█ü ");
}

TEST_F(ReportViewerTest, MissingReportGivesItsNoticeAndABeepEachTime) {
  openViewer(std::nullopt);
  Rows expected(17);
  // Rows 3 and 5 of the page are rows 7 and 9 of the screen, where the colours are checked below.
  expected[3] = "          >>>>>>>  REPORT - DATEI  fehlt  <<<<<<<";
  expected[5] = "       Virenscanner wurde vermutlich nicht gestartet.";
  EXPECT_EQ(pageRows(), expected);
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(backend_.cell(7, 25).foreground, 12);
  EXPECT_EQ(backend_.cell(9, 25).foreground, 7);
  // A change of the scroll bar reads the report again, so the notice is drawn anew and the second
  // beep follows. The count goes on from the opening.
  backend_.pressKey(KeyCode::Down);
  run();
  EXPECT_EQ(pageRows(), expected);
  EXPECT_EQ(beeps(), 2);
  EXPECT_TRUE(visible("Datles2"));
}

// Each change of the scroll bar first sets its Max from the last reading:
// the last 13 lines at the top at the end of a report of up to 100 lines.
TEST_F(ReportViewerTest, ScrollingPagesThroughTheReport) {
  const struct {
    const char* name;
    int lines;
    std::vector<KeyCode> keys;
    int value, max;
    Rows rows;
    std::size_t line_bytes = 0;  // each line padded with blanks to this length
  } cases[] = {
      {"a line down", 100, {KeyCode::Down}, 1, 87, linesOnRows(2, 18)},
      {"a page down", 100, {KeyCode::PageDown}, 15, 87, linesOnRows(16, 32)},
      {"two pages down and one line up", 100, {KeyCode::PageDown, KeyCode::PageDown, KeyCode::Up}, 29, 87,
       linesOnRows(30, 46)},
      {"to the end", 100, {KeyCode::End, KeyCode::End}, 87, 87, linesOnRows(88, 100)},
      {"to the end of a long report", 101, {KeyCode::End, KeyCode::End}, 88, 88,
       withTooLongNotice(linesOnRows(89, 100))},
      {"back to the start", 100, {KeyCode::PageDown, KeyCode::Home}, 0, 87, linesOnRows(1, 17)},
      {"an empty report", 0, {KeyCode::Down}, 0, -13, Rows(17)},
      {"a short report", 5, {KeyCode::Down}, 0, -8, linesOnRows(1, 5)},
      {"to the end of 90 lines of 3 KB", 90, {KeyCode::End, KeyCode::End}, 77, 77, linesOnRows(78, 90), 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openViewer(numberedLines(c.lines, "\r\n", c.line_bytes));
    for (const KeyCode key : c.keys) backend_.pressKey(key);
    run();
    EXPECT_EQ(scrollBar().value(), c.value);
    EXPECT_EQ(scrollBar().max(), c.max);
    EXPECT_EQ(pageRows(), c.rows);
  }
}

// Left and Right move the rows' window over long lines by 20 columns, as
// far as a line in sight goes on, and Home goes back to the first column;
// the scroll bar keeps its page, and the notices their places.
TEST_F(ReportViewerTest, SidewaysOverLongLines) {
  const std::string find = "C:\\" + std::string(110, 'p') + "\\EICAR.COM: KORAX.Test.EICAR - gel\x94scht";
  ASSERT_EQ(find.size(), 152u);  // the last window starts at column 100
  const std::string report = "Zeile 1\r\n" + find + "\r\n" + numberedLines(40).substr(18);
  // The first page from a column on: the short lines are gone from column 20.
  const auto line_rows = [&](std::size_t first_column) {
    Rows rows = first_column == 0 ? linesOnRows(1, 17) : Rows(17);
    rows[1] = find.substr(first_column, 60);
    return rows;
  };
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    int value;
    Rows rows;
  } cases[] = {
      {"Right: 20 columns on", {KeyCode::Right}, 0, line_rows(20)},
      {"Right to the end of the longest line, and no further",
       {KeyCode::Right, KeyCode::Right, KeyCode::Right, KeyCode::Right, KeyCode::Right, KeyCode::Right, KeyCode::Right},
       0, line_rows(100)},
      {"Left back", {KeyCode::Right, KeyCode::Right, KeyCode::Left}, 0, line_rows(20)},
      {"Left at the first column does nothing", {KeyCode::Left}, 0, line_rows(0)},
      {"Home: the first column", {KeyCode::Right, KeyCode::Right, KeyCode::Home}, 0, line_rows(0)},
      {"Home: the first column and the first page", {KeyCode::Down, KeyCode::Right, KeyCode::Home}, 0, line_rows(0)},
      {"the window stays while paging", {KeyCode::Right, KeyCode::Down}, 1,
       linesOnRows(1, 0, {find.substr(20, 60), "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""})},
      {"the scroll bar ignores Left and Right", {KeyCode::PageDown, KeyCode::Right, KeyCode::Left, KeyCode::Right}, 15,
       linesOnRows(16, 32)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openViewer(report);
    for (const KeyCode key : c.keys) backend_.pressKey(key);
    run();
    EXPECT_EQ(scrollBar().value(), c.value);
    EXPECT_EQ(pageRows(), c.rows);
    EXPECT_EQ(beeps(), 0);
  }

  // A report too long for the viewer: its notice stays where it is.
  std::string long_report;
  for (int line = 1; line <= 101; ++line) long_report += std::string(70, 'x') + std::to_string(line % 10) + "\r\n";
  openViewer(long_report);
  backend_.pressKey(KeyCode::Right);
  run();
  Rows rows(17, std::string(50, 'x') + "1");
  for (std::size_t row = 0; row < rows.size(); ++row) rows[row].back() = static_cast<char>('0' + (row + 1) % 10);
  EXPECT_EQ(pageRows(), withTooLongNotice(rows));

  // The next opening starts at the first column again.
  openViewer(report);
  backend_.pressKey(KeyCode::Right);
  backend_.pressKey(KeyCode::Escape);
  run();
  form("Datles2").show();
  run();
  EXPECT_EQ(pageRows(), line_rows(0));
}

TEST_F(ReportViewerTest, ClosingUnloadsTheViewer) {
  const struct {
    const char* name;
    void (*act)(HeadlessBackend&);
    bool closed;
    const char* focus;  // when still open
  } cases[] = {
      {"Esc on the scroll bar", [](HeadlessBackend& b) { b.pressKey(KeyCode::Escape); }, true, nullptr},
      {"right button on the report", [](HeadlessBackend& b) { b.click(10, 30, MouseButton::Right); }, true,
       nullptr},
      {"left button on the report", [](HeadlessBackend& b) { b.click(10, 30); }, false, "VBildlauf1"},
      {"Esc with the focus on the report", [](HeadlessBackend& b) {
         // Tab moves the focus from the scroll bar to the report area, where Esc is not taken as a
         // wish to close.
         b.pressKey(KeyCode::Tab);
         b.pressKey(KeyCode::Escape);
       },
       false, "Bild1"},
      {"left button after Tab: back to the scroll bar", [](HeadlessBackend& b) {
         b.pressKey(KeyCode::Tab);
         b.click(10, 30);
       },
       false, "VBildlauf1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openViewer(numberedLines(40));
    c.act(backend_);
    run();
    // Asks whether the form is loaded and not whether it is visible, since closing has to unload
    // it for the next opening to start afresh.
    EXPECT_EQ(runtime_->isLoaded("Datles2"), !c.closed);
    if (!c.closed) {
      EXPECT_EQ(focused("Datles2"), c.focus);
    }
  }
}

// Paging through 60 lines leaves a value of 15 and a maximum of 47. Neither these nor the old line
// count may carry over to the new report of 30 lines.
TEST_F(ReportViewerTest, NextOpeningStartsAfresh) {
  openViewer(numberedLines(60));
  backend_.pressKey(KeyCode::PageDown);
  backend_.pressKey(KeyCode::Escape);
  run();
  ASSERT_FALSE(runtime_->isLoaded("Datles2"));
  writeFile("drive_c/KORAXREP.DAT", numberedLines(30));
  form("Datles2").show();
  run();
  EXPECT_EQ(scrollBar().value(), 0);
  EXPECT_EQ(scrollBar().max(), 50);
  EXPECT_EQ(pageRows(), linesOnRows(1, 17));
  EXPECT_EQ(program_.reportLineCount, 30);
}

// The report comes from the program directory, or from C:\ after a start
// from a CD-ROM drive.
TEST_F(ReportViewerTest, ReportFollowsTheReportPath) {
  // Each copy says where it lies, so the first row of the page tells which file was read.
  writeFile("drive_c/UTIL/KORAXREP.DAT", "aus UTIL\r\n");
  writeFile("drive_c/KORAXREP.DAT", "aus C:\\\r\n");
  writeFile("cdrom/KORAXREP.DAT", "von der CD\r\n");  // never read
  mapCdRom();
  const struct {
    const char* name;
    const char* working_directory;
    const char* program_directory;
    const char* first_row;
  } cases[] = {
      {"program directory set", "drive_c", "C:\\UTIL", "aus UTIL"},
      {"program directory empty: the current directory", "drive_c/UTIL", "", "aus UTIL"},
      {"started from CD-ROM: C:\\ whatever the program directory", "cdrom", "C:\\UTIL", "aus C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startIn(root_ / c.working_directory);
    // Has to be set before the viewer opens, because the report is read on opening.
    form("Pfadang")["Text2"].setText(c.program_directory);
    form("Datles2").show();
    run();
    EXPECT_EQ(pageRows()[0], c.first_row);
    form("Datles2").unload();
  }
}

}  // namespace
}  // namespace korax
