// SPDX-License-Identifier: GPL-2.0-or-later
// /NODOC: documents passed over at the top, whatever else picks files, and
// not taken apart inside archives; a verdict of such a run says nothing
// for one that looks into documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/engine/content_type.h"
#include "scanner/report/report.h"
#include "tests/scanner/corpus.h"
#include "tests/scanner/scan_program.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::storedZip;
using testing::writeFile;

// A PDF whose one stream holds `contents` written as hex digits: only the
// engine's reading of PDF gives the bytes back, no signature matches them
// as they stand.
std::string pdfWithHexStream(const std::string& contents) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const unsigned char byte : contents) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  hex += ">";
  return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Count 0 /Kids [] >>\nendobj\n"
         "3 0 obj\n<< /Length " + std::to_string(hex.size()) + " /Filter /ASCIIHexDecode >>\nstream\n" + hex +
         "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

// An Office Open XML file, as a zip with its list of contents first, and
// `embedded` as a part of it.
std::string officeOpenXml(const std::string& embedded) {
  return storedZip({{"[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
                    {"word/document.xml", "<w:document/>"},
                    {"word/embeddings/anlage.pdf", embedded}});
}

std::string presentation() { return readFile(testing::kClamavTestfiles / "clam.ppt"); }

struct DocumentCase {
  std::string name;
  std::string head;
  bool document;
};

TEST(Documents, AreToldByTheirContents) {
  const std::vector<DocumentCase> cases = {
      {"OLE2 (PowerPoint)", presentation(), true},
      {"PDF", pdfWithHexStream("x"), true},
      {"Office Open XML", officeOpenXml("x"), true},
      {"Office Open XML, its list of contents behind another member",
       storedZip({{"docProps/app.xml", "<Properties/>"}, {"[Content_Types].xml", "<Types/>"}}), true},
      {"a zip of other files", storedZip("liesmich.txt", "[Content_Types].xml"), false},
      {"a zip holding a PDF", storedZip("anlage.pdf", pdfWithHexStream("x")), false},
      {"a zip holding an Office Open XML file", storedZip("brief.docx", officeOpenXml("x")), false},
      {"a zip cut short in its first header", storedZip("[Content_Types].xml", "").substr(0, 40), false},
      {"a PDF's mark further in", "Vorspann\n" + pdfWithHexStream("x"), false},
      {"a program", "MZ\x90\x00", false},
  };
  for (const DocumentCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isDocument(row.head.substr(0, kContentHeadSize)), row.document);
  }
}

class DocumentScan : public testing::ScanProgram {
 protected:
  void SetUp() override {
    ScanProgram::SetUp();
    // The project's database and the first instructions of the program
    // that clamav-testfiles hide in their documents.
    testing::writeCorpusDatabase(SCAN_TEST_DATABASE, database_);
    const std::string pdf = pdfWithHexStream(testing::testVirusPattern());
    writeFile(tree() / "FOLIEN.PPT", presentation());
    writeFile(tree() / "BRIEF.PDF", pdf);
    writeFile(tree() / "BRIEF.DOCX", officeOpenXml(pdf));
    writeFile(tree() / "FOLIEN.ZIP", storedZip("folien.ppt", presentation()));
    writeFile(tree() / "AKTEN.ZIP", storedZip("brief.pdf", pdf));
    writeFile(tree() / "POST.ZIP", storedZip("brief.docx", officeOpenXml(pdf)));
    writeFile(tree() / "EICAR.COM", testing::eicar());
  }

  std::string scan(const std::string& target, const std::vector<std::string>& switches, int status) {
    std::vector<std::string> words{target, "/NOMEM", "/REPORT", "C:\\KORAXREP.DAT", "/RPTALL",
                                   "/DATABASE", database_.string()};
    words.insert(words.end(), switches.begin(), switches.end());
    const testing::Result result = run(words);
    EXPECT_EQ(result.status, status) << result.output << result.errors;
    return report();
  }

  fs::path database_ = root_.path() / "database";
};

struct RunCase {
  std::string name;
  std::vector<std::string> switches;
  std::vector<std::string> lines;  // each in the report
  // The tree's files are judged in the engine's worker processes, a file
  // alone in the run's own engine.
  std::string target = "C:\\TREE";
  int status = 1;
};

TEST_F(DocumentScan, PassesOverDocumentsAndLeavesThemUnparsedInArchives) {
  const std::string passed_over = dosText(": übergangen (Dokument)");
  const std::string found = ": KORAX.Test.";
  const std::string from_cache = ": ok (" + dosText("früher geprüft)");
  // A run with another key than the run before starts the cache afresh.
  const std::vector<RunCase> cases = {
      {"documents judged",
       {},
       {"C:\\TREE\\FOLIEN.PPT > ", "C:\\TREE\\BRIEF.PDF" + found, "C:\\TREE\\BRIEF.DOCX > anlage.pdf" + found,
        "C:\\TREE\\FOLIEN.ZIP > folien.ppt > ", "C:\\TREE\\AKTEN.ZIP > brief.pdf" + found,
        "C:\\TREE\\POST.ZIP > brief.docx > anlage.pdf" + found, "C:\\TREE\\EICAR.COM" + found}},
      {"/NODOC",
       {"/NODOC"},
       {"C:\\TREE\\FOLIEN.PPT" + passed_over, "C:\\TREE\\BRIEF.PDF" + passed_over,
        "C:\\TREE\\BRIEF.DOCX" + passed_over, "C:\\TREE\\FOLIEN.ZIP: ok\r\n", "C:\\TREE\\AKTEN.ZIP: ok\r\n",
        "C:\\TREE\\POST.ZIP: ok\r\n", "C:\\TREE\\EICAR.COM" + found}},
      {"/NODOC with /ALL, from the cache",
       {"/NODOC", "/ALL"},
       {"C:\\TREE\\FOLIEN.PPT" + passed_over, "C:\\TREE\\BRIEF.PDF" + passed_over,
        "C:\\TREE\\BRIEF.DOCX" + passed_over, "C:\\TREE\\FOLIEN.ZIP" + from_cache,
        "C:\\TREE\\AKTEN.ZIP" + from_cache, "C:\\TREE\\POST.ZIP" + from_cache, "C:\\TREE\\EICAR.COM" + found,
        dosText("  Übergangen:               3\r\n")}},
      {"/NODOC with /FAST",
       {"/NODOC", "/FAST"},
       {"C:\\TREE\\FOLIEN.PPT" + passed_over, "C:\\TREE\\BRIEF.PDF" + passed_over,
        "C:\\TREE\\BRIEF.DOCX" + passed_over, "C:\\TREE\\POST.ZIP" + from_cache}},
      // The verdicts of the runs before looked into no document: none of
      // them stands for this run.
      {"documents judged again, after /NODOC",
       {},
       {"C:\\TREE\\FOLIEN.ZIP > folien.ppt > ", "C:\\TREE\\AKTEN.ZIP > brief.pdf" + found,
        "C:\\TREE\\POST.ZIP > brief.docx > anlage.pdf" + found}},
      {"/NODOC, an archive alone", {"/NODOC", "/NOCACHE"}, {"C:\\TREE\\POST.ZIP: ok\r\n"}, "C:\\TREE\\POST.ZIP", 0},
      {"/NODOC, a document alone", {"/NODOC"}, {"C:\\TREE\\BRIEF.DOCX" + passed_over}, "C:\\TREE\\BRIEF.DOCX", 0},
  };
  for (const RunCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string text = scan(row.target, row.switches, row.status);
    for (const std::string& line : row.lines) EXPECT_TRUE(testing::has(text, line)) << line << "\n" << text;
    if (row.switches.empty()) {
      EXPECT_FALSE(testing::has(text, passed_over)) << text;
    }
  }
}

}  // namespace
}  // namespace korax::scanner
