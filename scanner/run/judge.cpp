// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/run/judge.h"

#include "scanner/report/outcome.h"

namespace korax::scanner {

Verdict Judge::judge(std::size_t connection, const void* data, std::size_t size, int file, const std::string& name,
                     bool unpack) const {
  if (!servers_) return engine_->scan(data, size, name, unpack);
  return servers_->scan(connection, data, size, file);
}

void Judge::readyToJudge(std::size_t workers, const std::filesystem::path& temporary, int stop) {
  if (servers_ || workers_) return;
  if (cache_ && !fileToJudgeAhead_ && engine_->loaded() == nullptr) return;
  if (engine_->load()) return;
  if (workers > 0) workers_ = std::make_unique<EngineWorkers>(*engine_->loaded(), workers, temporary, stop);
}

namespace {

// What a server judged, given the open file as well as the bytes in
// memory: the bytes, or the file as it read then.  Either is what was read
// before, where the bytes in memory and the file as it reads afterwards
// are that still.
std::optional<ContentDigest> judgedByServer(const FileInMemory& file, const std::optional<ContentDigest>& before) {
  if (!before || digestOf(file.data(), file.size()) != before) return std::nullopt;
  return digestOfFile(file.descriptor(), file.size()) == before ? before : std::nullopt;
}

}  // namespace

FileJudgement Judge::judgeHere(FileInMemory& file, const std::string& name, bool unpack,
                               const std::optional<ContentDigest>& before) const {
  // The bytes in memory, which are what was hashed before.
  if (file.data() != nullptr) return {engine_->scan(file.data(), file.size(), name, unpack), before};
  if (const auto failure = engine_->load()) return {{Verdict::Kind::Failed, failure->why}, std::nullopt};
  return judgeOpenFile(*engine_->loaded(), file.descriptor(), file.size(), name, unpack, before.has_value());
}

FileJudgement Judge::judgeFile(std::size_t connection, FileInMemory& file, const std::string& name, bool unpack,
                               const std::optional<ContentDigest>& before) const {
  if (file.size() == 0) return {};
  if (workers_ && workers_->serves(connection))
    return workers_->judge(connection, file.descriptor(), file.size(), name, unpack, before.has_value());
  if (!servers_)
    return inProcess_->judge(connection, [&, this] { return judgeHere(file, name, unpack, before); });
  // A server is sent the file from memory: it is read whole first, up to
  // a bound that keeps a thread per connection within reason.
  if (file.readWhole(kServerFileLimit)) {
    Verdict verdict = judge(connection, file.data(), file.size(), file.descriptor(), name, unpack);
    return {std::move(verdict), judgedByServer(file, before)};
  }
  if (file.changedSinceOpened()) return {};
  return {{Verdict::Kind::Failed, {Reason::TooLargeForServers, {}, {kServerFileLimit}}}, std::nullopt};
}

}  // namespace korax::scanner
