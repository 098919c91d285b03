#include "scanner/judge.h"

#include "scanner/report.h"

namespace korax::scanner {

Verdict Judge::judge(std::size_t connection, const void* data, std::size_t size, int file, const std::string& name,
                     bool unpack) const {
  if (!servers_) return engine_->scan(data, size, name, unpack);
  return servers_->scan(connection, data, size, file);
}

void Judge::readyToJudge(std::size_t workers, const std::filesystem::path& temporary) {
  if (servers_ || workers_) return;
  if (engine_->load()) return;
  if (workers > 0) workers_ = std::make_unique<EngineWorkers>(*engine_->loaded(), workers, temporary);
}

Verdict Judge::judgeFile(std::size_t connection, FileInMemory& file, const std::string& name, bool unpack) const {
  if (file.size() == 0) return {};
  if (workers_) return workers_->scanDescriptor(connection, file.descriptor(), file.size(), name, unpack);
  if (file.data() != nullptr) return judge(connection, file.data(), file.size(), file.descriptor(), name, unpack);
  if (!servers_) return engine_->scanDescriptor(file.descriptor(), file.size(), name, unpack);
  // A server is sent the file from memory: it is read whole first, up to
  // a bound that keeps a thread per connection within reason.
  if (file.readWhole(kServerFileLimit))
    return judge(connection, file.data(), file.size(), file.descriptor(), name, unpack);
  if (file.changedSinceOpened()) return {};
  return {Verdict::Kind::Failed, "größer als " + megabytes(kServerFileLimit) + ", für die Server"};
}

}  // namespace korax::scanner
