// Reading a file whole and walking its lines, over arbitrary bytes that the
// file system hands over in chunks of the fuzzer's choosing, as a regular
// file (sized up front) or as a pipe (grown as it comes).
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/file.h"
#include "cycling/line_cursor.h"
#include "cycling/text_file.h"
#include "fake_system.h"
#include "fuzz_check.h"

namespace {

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
  if (size < 1) {
    return 0;
  }
  // The first byte: the file's kind and how much one read returns.
  const bool pipe = (data[0] & 0x80) != 0;
  const std::size_t chunk = (data[0] & 0x7f) == 0 ? 1 << 20 : std::size_t{1} << ((data[0] & 0x7f) % 18);
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  test::FakeSystem system;
  system.files["/f"] = {std::string(input), static_cast<mode_t>(pipe ? S_IFIFO : S_IFREG)};
  system.readChunk = chunk;
  Result<File> file = File::open("/f", O_RDONLY, system);
  check(file.ok());
  const Result<Buffer> read = readTextFile(file.value(), file.value().stat().value());
  check(read.ok() != hasOverLongLine(input));
  if (!read.ok()) {
    check(read.error().text() == "read /f: token too long: a line holds more than 65535 bytes");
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
    if (input[i] != '\r' || !endsLine) {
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
