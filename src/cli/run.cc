#include "cli/run.h"

#include <unistd.h>

#include <array>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/escape.h"
#include "base/file.h"
#include "cli/options.h"
#include "cli/path_resolver.h"
#include "cycling/cycle.h"

namespace kbrotate {
namespace {

// Exit statuses.
constexpr int exitSuccess = 0;  // the run went through, or the usage was shown
constexpr int exitFailure = 1;  // the run failed after its options were read
constexpr int exitUsage = 2;    // the command line was wrong

// Writes all of `text` to the descriptor `fd`; there is nobody to tell when
// that fails.
void print(System& system, int fd, std::string_view text) { static_cast<void>(writeAll(fd, text, system)); }

// Reports `error` as one line on standard output (failureLine).
int fail(System& system, std::string_view prefix, const Error& error) {
  print(system, STDOUT_FILENO, failureLine(prefix, error.text()));
  return exitFailure;
}

// The tool's options, whose values land in `configFile` and `layoutFile`.
std::array<OptionParser::Option, 2> init(std::string& configFile, std::string& layoutFile) {
  return {{
      {"c", "inputs.conf", "Path to the configuration file (e.g., ~/.config/hypr/inputs.conf)", &configFile},
      {"l", "kb_layouts.txt", "Path to the keyboard layout file (e.g., ~/.config/hypr/kb_layouts.txt)", &layoutFile},
  }};
}

}  // namespace

int runTool(int argc, const char* const* argv, System& system) {
  // Without any argv[0], the tool acts as if started by a bare name.
  const std::string_view invocationPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";

  std::string configFile;
  std::string layoutFile;
  const auto options = init(configFile, layoutFile);
  const OptionParser parser(options);

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const OptionParser::Parse parse = parser.parse(args);
  switch (parse.verdict) {
    case OptionParser::Verdict::parsed:
      break;
    case OptionParser::Verdict::helpWanted:
      print(system, STDERR_FILENO, parser.usage(invocationPath));
      return exitSuccess;
    case OptionParser::Verdict::failed:
      print(system, STDERR_FILENO, parse.message + "\n" + parser.usage(invocationPath));
      return exitUsage;
  }

  PathResolver paths(invocationPath, system);
  const Result<std::string> configFilePath = paths.expandPath(configFile);
  if (!configFilePath.ok()) {
    return fail(system, "Error processing config file path: ", configFilePath.error());
  }
  const Result<std::string> layoutFilePath = paths.expandPath(layoutFile);
  if (!layoutFilePath.ok()) {
    return fail(system, "Error processing layout file path: ", layoutFilePath.error());
  }

  const Status cycled = cycleKbLayout(configFilePath.value(), layoutFilePath.value(), system);
  if (!cycled.ok()) {
    return fail(system, "Error cycling keyboard layout: ", cycled.error());
  }
  return exitSuccess;
}

}  // namespace kbrotate
