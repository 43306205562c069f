#include "sway/apply.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/escape.h"
#include "base/file.h"
#include "sway/layout_commands.h"
#include "sway/sway_socket.h"

namespace kbrotate::sway {
namespace {

// Runs that overlap switch the file under this one; it gives up when the
// file changed at each of this many answers.
constexpr int maximumSends = 20;

// The whole exchange with sway (the connect, every command and every
// answer) ends within this.
constexpr std::chrono::seconds exchangeTimeout{5};

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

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

// The connection to the sway whose socket SWAYSOCK names, held to the
// exchange's deadline from now on.
Result<SwaySocket> connectToSway(const std::string& path, System& system) {
  const char* socketPath = system.getenv("SWAYSOCK");
  if (socketPath == nullptr || *socketPath == '\0') {
    return Error("SWAYSOCK is not set, so sway's socket is unknown (sway sets it for the commands it runs)");
  }
  Result<SwaySocket> connected = SwaySocket::connect(socketPath, exchangeTimeout);
  if (!connected.ok()) {
    return Error("sway did not apply " + path + ": " + connected.error().text());
  }
  return connected;
}

}  // namespace

Status applyLayouts(const std::string& path, System& system) {
  std::optional<SwaySocket> socket;
  std::string sent;
  // The file is read again after each answer and sent again until what was
  // sent is what it holds: the last of overlapping runs leaves sway with the
  // file's layout.
  for (int sends = 0;; ++sends) {
    const Result<std::string> content = readFile(path, system);
    if (!content.ok()) {
      return Error(content.error().text());
    }
    const Result<std::vector<LayoutSetting>> settings = readLayoutSettings(content.value(), path);
    if (!settings.ok()) {
      return Error(settings.error().text());
    }
    const std::string command = commandFor(settings.value());
    if (command == sent) {
      return {};
    }
    if (command.size() > maxCommandLength) {
      return Error(path + " makes a command of " + std::to_string(command.size()) + " bytes, more than the " +
                   std::to_string(maxCommandLength) + " sway is sent at once; it was not sent");
    }
    if (sends == maximumSends) {
      return Error(path + " kept changing while it was applied, " + std::to_string(maximumSends) + " times");
    }
    if (!socket) {
      Result<SwaySocket> connected = connectToSway(path, system);
      if (!connected.ok()) {
        return std::move(connected).takeError();
      }
      socket.emplace(std::move(connected).takeValue());
    }
    const Result<std::string> answer = socket->run(command);
    if (!answer.ok()) {
      return Error("sway did not apply " + path + ": " + answer.error().text());
    }
    const Status applied = checkAnswer(answer.value(), settings.value().size());
    if (!applied.ok()) {
      return Error("sway did not apply " + path + ": " + applied.error().text());
    }
    sent = command;
  }
}

int runApply(int argc, const char* const* argv, System& system) {
  if (argc != 2 || *argv[1] == '\0') {
    static_cast<void>(writeAll(
        STDERR_FILENO, "usage: kbrotate-sway-apply FILE   (after kbrotate -c FILE -l LIST has succeeded)\n", system));
    return exitUsage;
  }
  const Status applied = applyLayouts(argv[1], system);
  if (applied.ok()) {
    return exitSuccess;
  }
  static_cast<void>(writeAll(STDOUT_FILENO, failureLine("kbrotate-sway-apply: ", applied.error().text()), system));
  return exitFailure;
}

}  // namespace kbrotate::sway
