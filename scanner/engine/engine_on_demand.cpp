// SPDX-License-Identifier: GPL-2.0-or-later
#include "scanner/engine/engine_on_demand.h"

namespace korax::scanner {

std::optional<EngineError> EngineOnDemand::load() const {
  std::call_once(once_, [this] {
    auto loaded = loader_();
    if (auto* failure = std::get_if<EngineError>(&loaded)) failure_ = std::move(*failure);
    else engine_ = std::move(std::get<std::unique_ptr<Engine>>(loaded));
  });
  return failure_;
}

namespace {

// Still reachable from here.  The leak checker of the sanitizer build
// cannot see through libclamav's own memory pool, which is mapped apart
// from the heap: there the engine is freed as usual.
[[maybe_unused]] Engine* engineLeftToProcessEnd = nullptr;

}  // namespace

void EngineOnDemand::leaveToProcessEnd() {
#if !defined(__SANITIZE_ADDRESS__)
  engineLeftToProcessEnd = engine_.release();
#endif
}

Verdict EngineOnDemand::scan(const void* data, std::size_t size, const std::string& name, bool unpack) const {
  if (const auto failure = load()) return {Verdict::Kind::Failed, failure->why};
  return engine_->scan(data, size, name, unpack);
}

}  // namespace korax::scanner
