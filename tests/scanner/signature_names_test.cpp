// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/signature_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scanner/engine/engine.h"
#include "tests/scanner/test_files.h"

namespace korax::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;
using testing::writeFile;

// A database of each kind of signature file, and a sample each signature
// finds: the list names every find the engine reports, as it reports it,
// and nothing of the files that name no malware, nor what is ignored.
TEST(SignatureNames, NameEveryFindAsTheEngineReportsIt) {
  const TemporaryDirectory root;
  const fs::path database = root.path() / "database";
  // Each row becomes one signature file. The patterns are the hex of text inside the sample:
  // 4b4f5241582d424f4459 reads KORAX-BODY. A row with an empty sample is tested through the list
  // of names alone.
  const struct {
    std::string file, line, sample;
  } signatures[] = {
      {"body.ndb", "Test.Body:0:*:4b4f5241582d424f4459", "xx KORAX-BODY xx"},
      {"hash.hdb", "2a0a6ef3adb0b1aa8b0d2e5f4fc0f3a1:13:Test.Hash", ""},
      {"logic.ldb", "Test.Logic;Engine:51-255,Target:0;0;4b4f5241582d4c4f474943", "KORAX-LOGIC"},
      {"old.db", "Test.Old=4b4f5241582d4f4c44", "then KORAX-OLD"},
      {"rules.yar", "rule TestRule { strings: $a = \"KORAX-RULE\" condition: $a }", "a KORAX-RULE b"},
  };
  // The comment line ahead of each signature shows that such a line adds no name, since the list
  // is compared whole at the end.
  for (const auto& signature : signatures) writeFile(database / signature.file, "# a comment\n" + signature.line + "\n");
  // None of these name a virus.
  writeFile(database / "allow.fp", "2a0a6ef3adb0b1aa8b0d2e5f4fc0f3a1:13:Allowed.File\n");
  // The pattern is the hex of KORAX-IGNORED, the text scanned below. The entry in ignore.ign2
  // withdraws this name, so both the list and the engine must pass it over.
  writeFile(database / "ignored.ndb", "Test.Ignored:0:*:4b4f5241582d49474e4f524544\n");
  writeFile(database / "ignore.ign2", "Test.Ignored\n");
  writeFile(database / "domains.pdb", "R:example.com\n");
  writeFile(database / "notes.txt", "Not.A.Signature:0:*:00\n");

  const auto names = signatureNames(database, root.path());
  ASSERT_TRUE(names);
  EXPECT_TRUE(std::is_sorted(names->begin(), names->end()));

  auto loaded = Engine::load(database, root.path(), EngineLimits{});
  // Fatal, because std::get on the other alternative would throw.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Engine>>(loaded));
  const Engine& engine = *std::get<std::unique_ptr<Engine>>(loaded);
  std::vector<std::string> found;
  for (const auto& signature : signatures) {
    if (signature.sample.empty()) continue;
    const Verdict verdict = engine.scan(signature.sample.data(), signature.sample.size(), signature.file, true);
    EXPECT_EQ(verdict.kind, Verdict::Kind::Infected) << signature.file;
    // The names come from the engine's own verdicts, so the list is held against what a scan
    // reports and not just against the literals below.
    found.push_back(verdict.why.name);
  }
  const std::string ignored = "KORAX-IGNORED";
  EXPECT_EQ(engine.scan(ignored.data(), ignored.size(), "ignored", true).kind, Verdict::Kind::Clean);
  for (const std::string& name : found)
    EXPECT_NE(std::find(names->begin(), names->end(), name), names->end()) << name << " is a find the list lacks";
  // An exact comparison also catches names too many, such as Allowed.File, and fixes the YARA.
  // prefix and the .UNOFFICIAL ending.
  EXPECT_EQ(*names, (std::vector<std::string>{"Test.Body.UNOFFICIAL", "Test.Hash.UNOFFICIAL", "Test.Logic.UNOFFICIAL",
                                              "Test.Old.UNOFFICIAL", "YARA.TestRule.UNOFFICIAL"}));
}

TEST(SignatureNames, AContainerThatWillNotUnpackGivesNoList) {
  const TemporaryDirectory root;
  writeFile(root.path() / "database" / "main.cvd", "ClamAV-VDB:kein echter Kopf");
  // The result must be empty as a whole, which a caller can tell from a list without names.
  EXPECT_FALSE(signatureNames(root.path() / "database", root.path()));
}

}  // namespace
}  // namespace korax::scanner
