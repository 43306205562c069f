// The option parser and path resolution over arbitrary arguments. The input
// is a list of arguments separated by NUL bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/lexical_path.h"
#include "cli/options.h"
#include "cli/path_resolver.h"
#include "fuzz_check.h"

namespace {

// No empty or "." element, no trailing slash, and ".." only at the start of
// a relative path.
bool isClean(std::string_view path) {
  if (path == "/" || path == ".") {
    return true;
  }
  const bool rooted = path.starts_with('/');
  if (rooted) {
    path.remove_prefix(1);
  }
  bool parentsAllowed = !rooted;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    if (element.empty() || element == "." || (element == ".." && !parentsAllowed)) {
      return false;
    }
    parentsAllowed = parentsAllowed && element == "..";
    if (slash == std::string_view::npos) {
      return true;
    }
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kbrotate;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t nul = input.find('\0'); nul != std::string_view::npos; nul = input.find('\0')) {
    args.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  args.push_back(input);

  std::string configFile;
  std::string layoutFile;
  const OptionParser::Option options[] = {{"c", "inputs.conf", "config", &configFile},
                                          {"l", "kb_layouts.txt", "layouts", &layoutFile}};
  const OptionParser parser(options);
  const OptionParser::Parse parse = parser.parse(args);
  check((parse.verdict == OptionParser::Verdict::failed) == !parse.message.empty());

  for (const std::string_view path : args) {
    const std::string clean = cleanPath(path);
    check(cleanPath(clean) == clean);
    check(isClean(clean));
    check(clean.starts_with('/') == path.starts_with('/'));
    // Paths that do not start with "~" need no environment.
    if (!path.starts_with('~')) {
      const Result<std::string> expanded = PathResolver("/opt/bin/tool", System::real()).expandPath(path);
      check(expanded.ok() && expanded.value().starts_with('/'));
      if (!path.starts_with('/')) {
        check(expanded.value() == cleanPath("/opt/bin/" + std::string(path)));
      }
    }
  }
  return 0;
}
