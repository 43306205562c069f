// The command-line option parser: named text options, each written with one
// or two leading dashes and followed by its value, and the usage text that
// lists them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kbrotate {

class OptionParser {
 public:
  // A text option: its name, its default value, its help text, and where
  // its value lands.
  struct Option {
    std::string_view name;
    std::string_view defaultValue;
    std::string_view help;
    std::string* value;
  };

  // What the caller does after parsing.
  enum class Verdict {
    parsed,      // the options are set; run the tool
    helpWanted,  // -h, -help or --help: show the usage and end successfully
    failed,      // show `message`, then the usage, and end with status 2
  };

  struct Parse {
    Verdict verdict;
    std::string message;
  };

  // Registers `options`, which must outlive the parser, and sets each value
  // to its default.
  explicit OptionParser(std::span<const Option> options);

  // Parses `args`, the command line without the invocation path. Parsing
  // stops at the first argument that is not an option and after "--"; the
  // rest is ignored. Values may follow "=" or come as the next argument.
  [[nodiscard]] Parse parse(std::span<const std::string_view> args) const;

  // The usage text, naming the invocation path `program`.
  [[nodiscard]] std::string usage(std::string_view program) const;

 private:
  [[nodiscard]] const Option* find(std::string_view name) const;

  std::span<const Option> options_;
};

}  // namespace kbrotate
