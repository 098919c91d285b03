#include "platform/dos/text_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/dos/cp437.h"
#include "platform/dos/errors.h"
#include "platform/dos/text_functions.h"

namespace korax {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr char kEndOfFileMark = '\x1A';
constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr std::string_view kTemporaryPrefix = ".korax-";
constexpr std::string_view kTemporarySuffix = ".tmp";

ErrorCode errorFor(int error_number) {
  switch (error_number) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorCode::PermissionDenied;
    case EMFILE:
    case ENFILE:
      return ErrorCode::TooManyFiles;
    case ENOENT:
      return ErrorCode::FileNotFound;
    case ENOTDIR:
      return ErrorCode::PathNotFound;
    case ENAMETOOLONG:
      return ErrorCode::BadFileName;
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case ELOOP:
      return ErrorCode::PathFileAccessError;
    default:
      return ErrorCode::DeviceIoError;
  }
}

[[noreturn]] void throwErrno(const std::filesystem::path& path) {
  const int error_number = errno;
  throw DosError(errorFor(error_number), path.string() + ": " + std::strerror(error_number));
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and tells whether the close succeeded (some file systems
  // report a failed write only here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// A VAL-style number: sign, digits, decimal point, digits, an exponent with
// E or D; reading stops at the first byte that does not fit, and a text
// without digits is 0.  Values beyond a single throw Overflow.
float basicValue(std::string_view token) {
  std::size_t at = 0;
  const auto digitsFrom = [&] {
    const std::size_t start = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') ++at;
    return token.substr(start, at - start);
  };
  bool negative = false;
  if (at < token.size() && (token[at] == '+' || token[at] == '-')) negative = token[at++] == '-';
  const std::string_view whole = digitsFrom();
  std::string_view fraction;
  if (at < token.size() && token[at] == '.') {
    ++at;
    fraction = digitsFrom();
  }
  long exponent = 0;
  if (at < token.size() && std::string_view("EeDd").find(token[at]) != std::string_view::npos) {
    const std::size_t mark = ++at;
    bool negative_exponent = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) negative_exponent = token[at++] == '-';
    const std::string_view exponent_digits = digitsFrom();
    if (exponent_digits.empty()) at = mark;  // "1E" is 1
    for (const char digit : exponent_digits) exponent = std::min(exponent * 10 + (digit - '0'), 100000L);
    if (negative_exponent) exponent = -exponent;
  }

  // The decimal order of magnitude keeps the conversion clear of the range
  // of a double: far above a single overflows, far below is 0.
  const std::size_t whole_start = whole.find_first_not_of('0');
  const std::size_t fraction_start = fraction.find_first_not_of('0');
  long magnitude = exponent;
  if (whole_start != std::string_view::npos) {
    magnitude += static_cast<long>(whole.size() - whole_start);
  } else if (fraction_start != std::string_view::npos) {
    magnitude -= static_cast<long>(fraction_start);
  } else {
    return 0.0f;
  }
  if (magnitude > 40) throw DosError(ErrorCode::Overflow);
  if (magnitude < -50) return 0.0f;

  const std::string normal = std::string(whole.empty() ? "0" : whole) + "." +
                             std::string(fraction.empty() ? "0" : fraction) + "e" + std::to_string(exponent);
  double value = 0.0;
  std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (value > FLT_MAX) throw DosError(ErrorCode::Overflow);
  return static_cast<float>(negative ? -value : value);
}

// Reads a text file in large blocks and splits it into lines and items.
// The data ends at the end of the file or at its first Ctrl-Z.
class FieldReader {
 public:
  explicit FieldReader(UniqueFd fd) : fd_(std::move(fd)) {}

  bool atEnd() { return peek() < 0; }

  std::string text() {
    requireData();
    skipBlanks();
    std::string item;
    if (peek() == '"') {
      advance();
      take(&item, kStopAtQuote);
      if (peek() == '"') advance();
      take(nullptr, kStopAtComma);
    } else {
      take(&item, kStopAtComma);
    }
    skipSeparator();
    return item;
  }

  std::string numberToken() {
    for (;;) {
      if (peek() == ' ') {
        advance();
      } else if (atLineEnd()) {
        skipLineEnd();
      } else {
        break;
      }
    }
    requireData();
    std::string token;
    take(&token, kStopAtComma | kStopAtBlank);
    skipBlanks();
    skipSeparator();
    return token;
  }

  std::string line() {
    std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
    return lineWithin(unlimited).text;
  }

  // The line, passing over at most `budget` bytes before its line end; the
  // line end itself is free.  Not whole when the budget runs out first.
  // The buffered data is searched a run at a time for the next CR or LF,
  // so that a long line costs a scan of its blocks, not a step per byte.
  TextFiles::BudgetedLine lineWithin(std::uint64_t& budget) {
    requireData();
    TextFiles::BudgetedLine line{{}, false};
    while (fill(1)) {
      const std::size_t run = runBeforeCrOrLf();
      const std::size_t passed = static_cast<std::size_t>(std::min<std::uint64_t>(run, budget));
      keep(&line.text, passed);
      position_ += passed;
      budget -= passed;
      if (passed < run) return line;
      if (position_ == data_.size()) continue;  // the run went on to the end of the block
      if (atLineEnd()) {
        skipLineEnd();
        break;
      }
      // A CR that is no line end is a byte of the line.
      if (budget == 0) return line;
      --budget;
      keep(&line.text, 1);
      advance();
    }
    line.whole = true;
    return line;
  }

 private:
  static constexpr unsigned kStopAtComma = 1;
  static constexpr unsigned kStopAtQuote = 2;
  static constexpr unsigned kStopAtBlank = 4;

  // The byte `ahead` positions on, or -1 past the end of the data.
  int peek(std::size_t ahead = 0) {
    if (position_ + ahead >= data_.size() && !fill(ahead + 1)) return -1;
    return static_cast<unsigned char>(data_[position_ + ahead]);
  }
  void advance() { ++position_; }

  // CR LF, LF alone, or a CR that the data ends after.
  bool atLineEnd() {
    const int first = peek();
    if (first == '\n') return true;
    if (first != '\r') return false;
    const int second = peek(1);
    return second == '\n' || second < 0;
  }
  void skipLineEnd() {
    if (peek() == '\r') advance();
    if (peek() == '\n') advance();
  }
  void skipBlanks() {
    while (peek() == ' ') advance();
  }
  // The comma or line end that ends an item.
  void skipSeparator() {
    if (peek() == ',') {
      advance();
    } else if (atLineEnd()) {
      skipLineEnd();
    }
  }
  void requireData() {
    if (atEnd()) throw DosError(ErrorCode::InputPastEnd);
  }

  // Moves up to the line end, the end of the data or a stop byte, appending
  // the bytes passed to `out` (nullptr drops them).  Bytes beyond the
  // longest string are passed over without being kept.
  void take(std::string* out, unsigned stops) {
    for (int byte = peek(); byte >= 0; byte = peek()) {
      if (byte == '\n' || (byte == '\r' && atLineEnd())) return;
      if (((stops & kStopAtComma) != 0 && byte == ',') || ((stops & kStopAtQuote) != 0 && byte == '"') ||
          ((stops & kStopAtBlank) != 0 && byte == ' ')) {
        return;
      }
      if (out != nullptr && out->size() < TextFiles::kMaxStringLength) out->push_back(static_cast<char>(byte));
      advance();
    }
  }

  // The unread bytes in the buffer before its first CR or LF.
  std::size_t runBeforeCrOrLf() const {
    const char* const start = data_.data() + position_;
    const std::size_t available = data_.size() - position_;
    const void* const line_feed = std::memchr(start, '\n', available);
    const std::size_t up_to = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - start) : available;
    const void* const carriage_return = std::memchr(start, '\r', up_to);
    return carriage_return ? static_cast<std::size_t>(static_cast<const char*>(carriage_return) - start) : up_to;
  }
  // Appends the next `count` unread bytes to `out` as far as the longest
  // string holds them.
  void keep(std::string* out, std::size_t count) const {
    const std::size_t room = TextFiles::kMaxStringLength - std::min(out->size(), TextFiles::kMaxStringLength);
    out->append(data_, position_, std::min(count, room));
  }

  // Makes at least `wanted` unread bytes available if the data has them.
  bool fill(std::size_t wanted) {
    while (data_.size() - position_ < wanted && !ended_) {
      data_.erase(0, position_);
      position_ = 0;
      const std::size_t old_size = data_.size();
      data_.resize(old_size + kBlockSize);
      ssize_t count;
      do {
        count = ::read(fd_.get(), data_.data() + old_size, kBlockSize);
      } while (count < 0 && errno == EINTR);
      if (count < 0) {
        data_.resize(old_size);
        throw DosError(ErrorCode::DeviceIoError, std::strerror(errno));
      }
      data_.resize(old_size + static_cast<std::size_t>(count));
      ended_ = count == 0;
      if (const void* mark = std::memchr(data_.data() + old_size, kEndOfFileMark, static_cast<std::size_t>(count))) {
        data_.resize(static_cast<std::size_t>(static_cast<const char*>(mark) - data_.data()));
        ended_ = true;
      }
    }
    return data_.size() - position_ >= wanted;
  }

  UniqueFd fd_;
  std::string data_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// Writes a new file beside the target and puts it in the target's place on
// commit().  Left uncommitted, the new file is removed.
class ReplacingWriter {
 public:
  explicit ReplacingWriter(std::filesystem::path target) : target_(std::move(target)), fd_(createTemporary()) {}
  ReplacingWriter(const ReplacingWriter&) = delete;
  ReplacingWriter& operator=(const ReplacingWriter&) = delete;
  ~ReplacingWriter() {
    if (!committed_) ::unlink(temporary_.c_str());
  }

  void write(std::string_view bytes) {
    if (failure_) throw DosError(*failure_);
    pending_ += bytes;
    if (pending_.size() >= kBlockSize) flush();
  }

  // Throws the failure of an earlier write again: nothing was replaced.
  void commit() {
    if (failure_) throw DosError(*failure_);
    flush();
    if (::fsync(fd_.get()) != 0) fail();
    if (!fd_.close()) fail();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail();
    committed_ = true;
    syncDirectory();
  }

 private:
  // The new file's name beside the target: ".korax-<process id>-<number>.tmp",
  // the number counting the new files of this process.
  static std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() /
           (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
            std::string(kTemporarySuffix));
  }

  // A name of this process's that is there already was left by a program
  // that ended before it could remove it and had the same process id: it
  // is removed, and where that fails the next name is taken, so that a
  // leftover never stops a save.
  UniqueFd createTemporary() {
    removeLeftoversOfEndedPrograms(target_.parent_path());
    constexpr int kMostNames = 100;
    for (int tried = 0; tried < kMostNames; ++tried) {
      temporary_ = temporaryBeside(target_);
      const auto create = [this] { return ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); };
      int created = create();
      if (created < 0 && errno == EEXIST && ::unlink(temporary_.c_str()) == 0) created = create();
      if (created < 0 && errno == EEXIST) continue;
      UniqueFd fd(created);
      if (fd.get() < 0) throwErrno(target_);
      keepPropertiesOfTarget(fd.get());
      return fd;
    }
    throwErrno(target_);
  }

  // New files of this naming whose program no longer runs were left when
  // it was killed; each would stay in the user's directory for good.
  static void removeLeftoversOfEndedPrograms(const std::filesystem::path& directory) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::optional<pid_t> owner = temporaryOwner(entry->path().filename().string());
      if (owner && *owner != ::getpid() && ::kill(*owner, 0) != 0 && errno == ESRCH) ::unlink(entry->path().c_str());
    }
  }

  // The process id in a name of this naming, or nothing for any other name.
  static std::optional<pid_t> temporaryOwner(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return std::nullopt;
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto all_digits = [](std::string_view digits) {
      return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    };
    if (!all_digits(name.substr(0, dash)) || !all_digits(name.substr(dash + 1))) return std::nullopt;
    pid_t owner = 0;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + dash, owner);
    if (failure != std::errc() || owner <= 0) return std::nullopt;
    return owner;
  }

  // A replaced file keeps its permissions and its DOS attributes.
  void keepPropertiesOfTarget(int fd) const {
    struct stat old_file {};
    if (::stat(target_.c_str(), &old_file) != 0) return;
    ::fchmod(fd, old_file.st_mode & 07777);
    char attribute[64];
    const ssize_t length = ::getxattr(target_.c_str(), kAttributeName, attribute, sizeof attribute);
    if (length > 0) ::fsetxattr(fd, kAttributeName, attribute, static_cast<std::size_t>(length), 0);
  }

  void flush() {
    std::size_t written = 0;
    while (written < pending_.size()) {
      const ssize_t count = ::write(fd_.get(), pending_.data() + written, pending_.size() - written);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) fail();
      written += static_cast<std::size_t>(count);
    }
    pending_.clear();
  }

  [[noreturn]] void fail() {
    const int error_number = errno;
    failure_ = errorFor(error_number) == ErrorCode::DiskFull ? ErrorCode::DiskFull : ErrorCode::DeviceIoError;
    pending_.clear();
    throw DosError(*failure_, target_.string() + ": " + std::strerror(error_number));
  }

  // The rename lasts only once the directory is on disk too; a failure here
  // changes nothing that could be undone.
  void syncDirectory() const {
    UniqueFd directory(::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
  }

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  UniqueFd fd_;
  std::string pending_;
  std::optional<ErrorCode> failure_;
  bool committed_ = false;
};

bool isReadOnly(const struct stat& file) { return (file.st_mode & S_IWUSR) == 0; }

// The file a rewrite replaces: a symbolic link is followed to the file it
// names, which need not exist yet, so that the link stays a link and the
// new file is made in the directory of the file it replaces.
std::filesystem::path linkedFile(std::filesystem::path path) {
  constexpr int kMostLinks = 40;  // as many as the kernel follows
  for (int followed = 0; followed < kMostLinks; ++followed) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    const std::filesystem::path named = std::filesystem::read_symlink(path, error);
    if (error) throw DosError(errorFor(error.value()), path.string());
    path = path.parent_path() / named;  // an absolute link replaces the whole path
  }
  throw DosError(errorFor(ELOOP), path.string());
}

}  // namespace

// Two channels name the same file when they agree on its device and inode,
// so that links and the names a case-blind file system takes for one meet;
// two files on disk whose names differ only in case stay two.  A new file
// not yet on disk is known by its directory and its name in upper case, as
// DOS compares names.
struct TextFiles::FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string newName;  // empty for a file on disk

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

  static FileIdentity of(const std::filesystem::path& host_path) {
    struct stat file {};
    if (::stat(host_path.c_str(), &file) == 0) return {file.st_dev, file.st_ino, {}};
    if (::stat(host_path.parent_path().c_str(), &file) != 0) throw DosError(ErrorCode::PathNotFound, host_path.string());
    const std::string host_name = host_path.filename().string();
    const std::optional<std::string> dos_name = cp437::fromUtf8(host_name);
    return {file.st_dev, file.st_ino, dos_name ? cp437::toUpper(*dos_name) : host_name};
  }
};

struct TextFiles::Channel {
  template <typename Stream, typename... Arguments>
  Channel(FileIdentity file, std::in_place_type_t<Stream> type, Arguments&&... arguments)
      : identity(std::move(file)), stream(type, std::forward<Arguments>(arguments)...) {}

  FileIdentity identity;
  std::variant<FieldReader, ReplacingWriter> stream;

  FieldReader& reader() {
    if (auto* reader = std::get_if<FieldReader>(&stream)) return *reader;
    throw DosError(ErrorCode::BadFileMode);
  }
  ReplacingWriter& writer() {
    if (auto* writer = std::get_if<ReplacingWriter>(&stream)) return *writer;
    throw DosError(ErrorCode::BadFileMode);
  }
  bool isOutput() const { return std::holds_alternative<ReplacingWriter>(stream); }
};

TextFiles::TextFiles(DosFileSystem& file_system) : fileSystem_(file_system) {}

TextFiles::~TextFiles() = default;

int TextFiles::freeFile() const {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (channels_.count(channel) == 0) return channel;
  }
  throw DosError(ErrorCode::TooManyFiles);
}

void TextFiles::requireFreeChannel(int channel) const {
  if (channel < kFirstChannel || channel > kLastChannel) throw DosError(ErrorCode::BadFileNumber);
  if (channels_.count(channel) != 0) throw DosError(ErrorCode::FileAlreadyOpen);
}

void TextFiles::requireNotOpenElsewhere(const FileIdentity& identity, const std::filesystem::path& host_path,
                                        bool exclusive) const {
  for (const auto& [number, open] : channels_) {
    if (open->identity == identity && (exclusive || open->isOutput())) {
      throw DosError(ErrorCode::FileAlreadyOpen, host_path.string());
    }
  }
}

void TextFiles::openInput(int channel, std::string_view dos_path) {
  requireFreeChannel(channel);
  const std::filesystem::path host_path = fileSystem_.resolveExisting(dos_path);
  const FileIdentity identity = FileIdentity::of(host_path);
  requireNotOpenElsewhere(identity, host_path, false);
  // Non-blocking, so that a pipe or device under the name cannot hang the
  // open; only regular files are read, and for them the flag does nothing.
  UniqueFd fd(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throwErrno(host_path);
  struct stat file {};
  if (::fstat(fd.get(), &file) != 0) throwErrno(host_path);
  if (!S_ISREG(file.st_mode)) throw DosError(ErrorCode::PathFileAccessError, host_path.string());
  channels_.emplace(channel, std::make_unique<Channel>(identity, std::in_place_type<FieldReader>, std::move(fd)));
}

void TextFiles::openOutput(int channel, std::string_view dos_path) {
  requireFreeChannel(channel);
  const std::filesystem::path target = linkedFile(fileSystem_.resolveForCreate(dos_path));
  const FileIdentity identity = FileIdentity::of(target);
  requireNotOpenElsewhere(identity, target, true);
  struct stat old_file {};
  // A file the user may not write (another user's, say) is as read-only as
  // one without its write bit, although its directory would let the rename
  // replace it.
  if (::stat(target.c_str(), &old_file) == 0 &&
      (!S_ISREG(old_file.st_mode) || isReadOnly(old_file) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
    throw DosError(ErrorCode::PathFileAccessError, target.string());
  }
  channels_.emplace(channel, std::make_unique<Channel>(identity, std::in_place_type<ReplacingWriter>, target));
}

TextFiles::Channel& TextFiles::channelFor(int channel) const {
  const auto found = channels_.find(channel);
  if (found == channels_.end()) throw DosError(ErrorCode::BadFileNumber);
  return *found->second;
}

std::string TextFiles::inputText(int channel) { return channelFor(channel).reader().text(); }

float TextFiles::inputSingle(int channel) { return basicValue(channelFor(channel).reader().numberToken()); }

std::int16_t TextFiles::inputInteger(int channel) {
  const double rounded = std::nearbyint(static_cast<double>(inputSingle(channel)));  // half to even
  if (rounded < -32768.0 || rounded > 32767.0) throw DosError(ErrorCode::Overflow);
  return static_cast<std::int16_t>(rounded);
}

std::string TextFiles::lineInput(int channel) { return channelFor(channel).reader().line(); }

TextFiles::BudgetedLine TextFiles::lineInputWithin(int channel, std::uint64_t& budget) {
  return channelFor(channel).reader().lineWithin(budget);
}

bool TextFiles::endOfFile(int channel) const { return channelFor(channel).reader().atEnd(); }

void TextFiles::printLine(int channel, std::string_view text) {
  ReplacingWriter& writer = channelFor(channel).writer();
  writer.write(text);
  writer.write("\r\n");
}

void TextFiles::printInteger(int channel, long value) { printLine(channel, text::number(value) + " "); }

void TextFiles::close(int channel) {
  const auto found = channels_.find(channel);
  if (found == channels_.end()) {
    if (channel < kFirstChannel || channel > kLastChannel) throw DosError(ErrorCode::BadFileNumber);
    return;
  }
  const std::unique_ptr<Channel> closing = std::move(found->second);
  channels_.erase(found);
  if (auto* writer = std::get_if<ReplacingWriter>(&closing->stream)) writer->commit();
}

void TextFiles::closeAll() {
  std::optional<DosError> first_failure;
  while (!channels_.empty()) {
    try {
      close(channels_.begin()->first);
    } catch (const DosError& failure) {
      if (!first_failure) first_failure = failure;
    }
  }
  if (first_failure) throw *first_failure;
}

void TextFiles::deleteFile(std::string_view dos_path) {
  const std::filesystem::path host_path = fileSystem_.resolveExisting(dos_path);
  struct stat file {};
  if (::lstat(host_path.c_str(), &file) != 0) throwErrno(host_path);
  if (S_ISDIR(file.st_mode) || (S_ISREG(file.st_mode) && isReadOnly(file))) {
    throw DosError(ErrorCode::PathFileAccessError, host_path.string());
  }
  requireNotOpenElsewhere(FileIdentity::of(host_path), host_path, true);
  if (::unlink(host_path.c_str()) != 0) throwErrno(host_path);
}

}  // namespace korax
