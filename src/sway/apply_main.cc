// kbrotate-sway-apply FILE: hands the keyboard layout settings of FILE, a
// file that sway's configuration includes, to the running sway through its
// command socket, so that a switch is applied without sway reading its whole
// configuration again. A failure is one line on standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/escape.h"
#include "base/file.h"
#include "sway/layout_commands.h"
#include "sway/sway_socket.h"

namespace kbrotate::sway {
namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
// Runs that overlap switch the file under this one; it gives up when the
// file changed at each of this many answers.
constexpr int maximumSends = 20;
constexpr std::string_view me = "kbrotate-sway-apply";

int fail(System& system, std::string_view text) {
  std::string line(me);
  line.append(": ").append(escapeControlBytes(text)).push_back('\n');
  static_cast<void>(writeAll(STDOUT_FILENO, line, system));
  return exitFailure;
}

// The whole of the regular file at `path`.
Result<std::string> readFile(const std::string& path, System& system) {
  const auto unreadable = [&] { return Error(path + " is not a file that can be read"); };
  Result<File> file = File::open(path, O_RDONLY, system);
  if (!file.ok()) {
    return unreadable();
  }
  TRY_ASSIGN(const struct stat fileStat, file.value().stat());
  if (!S_ISREG(fileStat.st_mode)) {
    return unreadable();
  }
  std::string content;
  std::array<char, 4096> chunk = {};
  while (true) {
    TRY_ASSIGN(const std::size_t got, file.value().read(chunk.data(), chunk.size()));
    if (got == 0) {
      return content;
    }
    content.append(chunk.data(), got);
  }
}

int run(int argc, const char* const* argv, System& system) {
  if (argc != 2 || *argv[1] == '\0') {
    static_cast<void>(writeAll(
        STDOUT_FILENO, "usage: kbrotate-sway-apply FILE   (after kbrotate -c FILE -l LIST has succeeded)\n", system));
    return exitUsage;
  }
  const std::string path = argv[1];
  std::optional<SwaySocket> socket;
  std::string sent;
  // The file is read again after each answer and sent again until what was
  // sent is what it holds: the last of overlapping runs leaves sway with the
  // file's layout.
  for (int sends = 0;; ++sends) {
    const Result<std::string> content = readFile(path, system);
    if (!content.ok()) {
      return fail(system, content.error().text());
    }
    const Result<std::vector<LayoutSetting>> settings = readLayoutSettings(content.value(), path);
    if (!settings.ok()) {
      return fail(system, settings.error().text());
    }
    const std::string command = commandFor(settings.value());
    if (command == sent) {
      return exitSuccess;
    }
    if (sends == maximumSends) {
      return fail(system, path + " kept changing while it was applied, " + std::to_string(maximumSends) + " times");
    }
    if (!socket) {
      const char* socketPath = system.getenv("SWAYSOCK");
      if (socketPath == nullptr || *socketPath == '\0') {
        return fail(system, "SWAYSOCK is not set, so sway's socket is unknown (sway sets it for the commands it runs)");
      }
      Result<SwaySocket> connected = SwaySocket::connect(socketPath);
      if (!connected.ok()) {
        return fail(system, "sway did not apply " + path + ": " + connected.error().text());
      }
      socket.emplace(std::move(connected).takeValue());
    }
    const Result<std::string> answer = socket->run(command);
    if (!answer.ok()) {
      return fail(system, "sway did not apply " + path + ": " + answer.error().text());
    }
    const Status applied = checkAnswer(answer.value(), settings.value().size());
    if (!applied.ok()) {
      return fail(system, "sway did not apply " + path + ": " + applied.error().text());
    }
    sent = command;
  }
}

}  // namespace
}  // namespace kbrotate::sway

int main(int argc, char** argv) {
  try {
    return kbrotate::sway::run(argc, argv, kbrotate::System::real());
  } catch (const std::bad_alloc&) {
    static_cast<void>(
        kbrotate::writeAll(STDOUT_FILENO, "kbrotate-sway-apply: Cannot allocate memory\n", kbrotate::System::real()));
    return 1;
  }
}
