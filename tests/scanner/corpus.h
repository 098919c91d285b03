// SPDX-License-Identifier: GPL-2.0-or-later
// A corpus of real-sized containers for the differential test of scan
// against clamscan: zip (stored, deflated, zip in zip), tar, tar.gz, 7z
// and plain programs, of sizes on both sides of each size at which scan
// changes how it reads or sends a file, with one to hundreds of members and
// the find first, in the middle or last; and Debian's clamav-testfiles.
// The random contents come from fixed seeds and do not compress, so that
// deflated archives are as large as their contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korax::scanner::testing {

// What the test's own `make test` has time for, or all of it for the bench.
enum class CorpusScale { Slice, Whole };

struct CorpusFile {
  std::string name;  // in the corpus's directory
  bool planted;      // holds something the corpus's database finds
};

struct Corpus {
  std::vector<CorpusFile> files;
  std::uint64_t bytes = 0;         // all of them together
  // Pairs of files of the same size that differ in the last byte of their
  // find alone: the first is found, its twin is not.
  std::vector<std::pair<std::string, std::string>> twins;
  // The StreamMaxLength of the clamd the corpus is meant for: the corpus
  // holds files at it and clean ones beyond it.
  std::uint64_t streamLimit = 0;
};

// Where Debian's package clamav-testfiles puts its files.
inline const std::filesystem::path kClamavTestfiles = "/usr/share/clamav-testfiles";

// Writes the corpus into `directory` (made if need be).  Throws
// std::runtime_error when a file cannot be written or a tool fails.
Corpus writeCorpus(const std::filesystem::path& directory, CorpusScale scale);

// Writes the database the corpus is judged with into `database`: the
// signature files of `test_database` (the project's), a body signature of
// the program that every file of clamav-testfiles carries in some form,
// and hash signatures of two of the corpus's random members.
void writeCorpusDatabase(const std::filesystem::path& test_database, const std::filesystem::path& database);

}  // namespace korax::scanner::testing
