// SPDX-License-Identifier: GPL-2.0-or-later
// What a run of freshclam came to, read from the lines it writes and its
// exit status: freshclam says a mirror's refusal or a rate limit only in
// words (it even ends with 0 after a 429), so its lines decide.
#pragma once

#include <string>
#include <string_view>

namespace korax::scanner {

struct UpdateOutcome {
  enum class Kind {
    Updated,          // something new was loaded
    Current,          // nothing was new
    NoFreshclam,      // freshclam is not installed
    NameNotResolved,  // the server's name has no address
    NoNetwork,        // no connection to the server
    Refused,          // HTTP 403
    RateLimited,      // HTTP 429, or freshclam waits out an earlier one
    NotFound,         // HTTP 404
    HttpError,        // another answer of the server: detail is its code
    DiskFull,
    CheckFailed,      // what was loaded fails freshclam's test of it
    NotWritable,      // the database directory
    Failed,           // anything else: detail is freshclam's last error
  };
  Kind kind = Kind::Failed;
  std::string detail;
  int status = 0;  // freshclam's exit status

  bool failed() const { return kind != Kind::Updated && kind != Kind::Current; }
};

// Takes freshclam's lines one by one, as they come.
class FreshclamReading {
 public:
  void take(std::string_view line);
  // The outcome, once freshclam ended with `status`.
  UpdateOutcome outcome(int status) const;

 private:
  bool anyUpdated_ = false;
  bool failureSeen_ = false;
  UpdateOutcome::Kind failure_ = UpdateOutcome::Kind::Failed;  // the first cause it names
  std::string detail_;
  std::string lastError_;
};

// The outcome in German (UTF-8), one line: "schon aktuell", or the cause.
std::string updateOutcomeText(const UpdateOutcome& outcome);

}  // namespace korax::scanner
