// SPDX-License-Identifier: GPL-2.0-or-later
// The own engine, loaded when a first file needs it.  A run whose files all
// come from the verdict cache never pays for loading the database, which
// with a full one takes seconds.  The run loads it before its scanning
// threads start; whoever asks first loads it, and others wait for that.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "scanner/engine/engine.h"

namespace korax::scanner {

class EngineOnDemand {
 public:
  using Loader = std::function<std::variant<std::unique_ptr<Engine>, EngineError>()>;

  explicit EngineOnDemand(Loader loader) : loader_(std::move(loader)) {}

  // Loads the engine unless it is loaded; what went wrong, if anything.
  std::optional<EngineError> load() const;
  // Once loaded.
  unsigned signatures() const { return engine_ ? engine_->signatures() : 0; }
  // The engine when it is loaded already, else none.
  Engine* loaded() const { return engine_.get(); }
  // Leaves the loaded engine to the end of the process, which gives its
  // memory back at once: freeing the millions of pieces of a full
  // database one by one takes a good part of a second.  Once a process.
  void leaveToProcessEnd();

  // As the engine's own; a file the engine could not be loaded for is not
  // judged.
  Verdict scan(const void* data, std::size_t size, const std::string& name, bool unpack) const;

 private:
  Loader loader_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<Engine> engine_;
  mutable std::optional<EngineError> failure_;
};

}  // namespace korax::scanner
