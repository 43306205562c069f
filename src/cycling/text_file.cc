#include "cycling/text_file.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace kbrotate {
namespace {

constexpr std::size_t firstCapacity = 4096;
// A window of this many bytes after a line's start holds its line feed,
// unless the line is over-long.
constexpr std::size_t lineWindow = maxLineLength + 1;

const char* findLastLineFeed(const char* from, std::size_t length) {
  return static_cast<const char*>(::memrchr(from, '\n', length));
}

// Makes a failure to read `file`: "read PATH: cause".
auto readFailure(const File& file) {
  return [&file](Error cause) { return Error::file("read", file.path(), std::move(cause)); };
}

// When a stream must end by.
struct StreamDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::seconds wait;  // how long after the start of the wait `at` is
  std::string_view kind;      // what the stream is: "pipe", "terminal", ...
};

// What a failure calls a stream that is read against a deadline.
std::string_view kindOf(const File& file, const struct stat& fileStat) {
  if (S_ISFIFO(fileStat.st_mode)) {
    return "pipe";
  }
  termios settings{};
  return file.control(TCGETS, &settings).ok() ? "terminal" : "device";
}

// When a deadline is set, waits until `file` has input or its writer went,
// and fails once the deadline passed.
Status waitForInput(const File& file, const std::optional<StreamDeadline>& deadline) {
  if (!deadline) {
    return {};
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline->at - file.system().now());
  TRY_ASSIGN(const bool ready, file.waitForInput(std::max(left, std::chrono::milliseconds(0))));
  if (!ready) {
    return Error::file("read", file.path(),
                       Error("the " + std::string(deadline->kind) + " did not end within " +
                             std::to_string(deadline->wait.count()) + " s"));
  }
  return {};
}

Result<Buffer> readWhole(const File& file, const struct stat& fileStat, const std::optional<StreamDeadline>& deadline) {
  const bool regular = S_ISREG(fileStat.st_mode);
  // A regular file is read into a buffer of its size, plus one byte so the
  // read that finds the end asks for something; anything else grows as it
  // comes.
  const std::size_t sizeHint = regular ? static_cast<std::size_t>(fileStat.st_size) + 1 : firstCapacity;
  // Past this a stream fails: one byte more than it may hold.
  const std::size_t limit = regular ? std::string::npos : maxStreamLength + 1;

  // A file larger than memory (a huge sparse one, say) still gets read up to
  // its first over-long line: the buffer that gets no memory for it stays
  // empty, and grows below from firstCapacity.
  Buffer buffer;
  static_cast<void>(buffer.reserve(sizeHint));

  std::size_t lineStart = 0;  // where the line not yet ended by a line feed starts
  for (;;) {
    const std::size_t size = buffer.size();
    const std::size_t windowEnd = lineStart + lineWindow;
    if (size >= windowEnd) {
      return Error::file("read", file.path(),
                         Error("token too long: a line holds more than " + std::to_string(maxLineLength) + " bytes"));
    }
    if (size >= limit) {
      return Error::file("read", file.path(), Error("more than 64 MiB"));
    }
    if (size == buffer.capacity()) {
      TRY(buffer.reserve(std::max(buffer.capacity() * 2, firstCapacity)), readFailure(file));
    }
    // Never read past the window of the current line: a file without line
    // feeds is given up on after one window, not read to its end.
    const std::size_t wanted = std::min({buffer.capacity(), windowEnd, limit}) - size;
    TRY(waitForInput(file, deadline));
    TRY_ASSIGN(const std::size_t got, file.read(buffer.data() + size, wanted));
    if (got == 0) {
      return buffer;
    }
    // Every line that ends inside this chunk started less than a window
    // before its line feed, so only the last line feed matters.
    if (const char* lineFeed = findLastLineFeed(buffer.data() + size, got)) {
      lineStart = static_cast<std::size_t>(lineFeed - buffer.data()) + 1;
    }
    // The buffer counts what it holds, so that growing it keeps all of it.
    buffer.resize(size + got);
  }
}

}  // namespace

Result<Buffer> readTextFile(const File& file, const struct stat& fileStat) {
  return readWhole(file, fileStat, std::nullopt);
}

Result<Buffer> readStream(const File& file, const struct stat& fileStat, std::chrono::seconds wait) {
  // One deadline for the first bytes and for the end, so that a writer that
  // keeps a pipe open, or a terminal that nobody types on, cannot hold the
  // run up either.
  const std::string_view kind = kindOf(file, fileStat);
  const StreamDeadline deadline{file.system().now() + wait, wait, kind};
  TRY_ASSIGN(const bool written, file.waitForInput(wait));
  if (!written) {
    return Error::file(
        "read", file.path(),
        Error("nothing was written to the " + std::string(kind) + " within " + std::to_string(wait.count()) + " s"));
  }
  TRY(file.makeBlocking());
  return readWhole(file, fileStat, deadline);
}

}  // namespace kbrotate
