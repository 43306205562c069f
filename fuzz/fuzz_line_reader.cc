// The line reader over arbitrary bytes, read from a real (memory) file.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cycling/file.h"
#include "cycling/line_reader.h"

namespace {

void check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// Whether some line holds more than the limit before its line feed or the
// end of the text, counted the simplest way.
bool hasOverLongLine(std::string_view text) {
  std::size_t length = 0;
  for (const char c : text) {
    if (c == '\n') {
      if (length > kbrotate::maxLineLength) {
        return true;
      }
      length = 0;
    } else {
      ++length;
    }
  }
  return length > kbrotate::maxLineLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kbrotate;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const int fd = ::memfd_create("fuzz_line_reader", 0);
  check(fd >= 0 && ::ftruncate(fd, 0) == 0 && ::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));

  Result<File> file = File::open("/proc/self/fd/" + std::to_string(fd), O_RDONLY);
  check(file.ok());
  Result<Buffer> read = readLines(file.value(), file.value().status().value());
  check(read.ok() != hasOverLongLine(input));
  if (!read.ok()) {
    return 0;
  }
  check(read.value().view() == input);

  // Joining the lines with line feeds gives the text back, less the
  // carriage returns of the line ends and plus a final line feed.
  std::string joined;
  LineCursor lines(read.value().view());
  std::string_view line;
  while (lines.next(line)) {
    check(line.find('\n') == std::string_view::npos);
    joined.append(line).push_back('\n');
  }
  std::string expected;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const bool endsLine = i + 1 == input.size() || input[i + 1] == '\n';
    if (!(input[i] == '\r' && endsLine)) {
      expected.push_back(input[i]);
    }
  }
  if (!expected.empty() && expected.back() != '\n') {
    expected.push_back('\n');
  }
  // A lone carriage return at the end of the text is a line of its own.
  if (!input.empty() && input.back() == '\r' && (input.size() == 1 || input[input.size() - 2] == '\n')) {
    expected.push_back('\n');
  }
  check(joined == expected);
  return 0;
}
