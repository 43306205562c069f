// The command-line option parser: named text options with one or two leading
// dashes, in the manner of Go's flag package, which users of tools of this
// kind know.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kbrotate {

class OptionParser {
 public:
  enum class Outcome {
    parsed,      // the options are set; run the tool
    helpWanted,  // -h, -help or --help: show the usage and end successfully
    failed,      // show `message`, then the usage, and end with status 2
  };

  struct Parse {
    Outcome outcome;
    std::string message;
  };

  // Registers the option `name`, whose value lands in `value`, which starts
  // as `defaultValue`. `value` must outlive the parser.
  void add(std::string_view name, std::string_view defaultValue, std::string_view help, std::string* value);

  // Parses `args`, the command line without the invocation path. Parsing
  // stops at the first argument that is not an option and after "--"; the
  // rest is ignored. Values may follow "=" or come as the next argument.
  Parse parse(std::span<const std::string_view> args) const;

  // The usage text, naming the invocation path `program`.
  [[nodiscard]] std::string usage(std::string_view program) const;

 private:
  struct Option {
    std::string_view name;
    std::string_view defaultValue;
    std::string_view help;
    std::string* value;
  };

  [[nodiscard]] const Option* find(std::string_view name) const;

  std::vector<Option> options_;
};

}  // namespace kbrotate
