#include "cli/options.h"

#include <algorithm>
#include <vector>

#include "base/escape.h"

namespace kbrotate {
namespace {

// `text` in double quotes, with quotes, backslashes and control characters
// escaped.
std::string quote(std::string_view text) {
  std::string quoted = "\"";
  appendEscaped(quoted, text, "\"\\");
  quoted.push_back('"');
  return quoted;
}

}  // namespace

OptionParser::OptionParser(std::span<const Option> options) : options_(options) {
  for (const Option& option : options_) {
    *option.value = option.defaultValue;
  }
}

const OptionParser::Option* OptionParser::find(std::string_view name) const {
  const auto found =
      std::find_if(options_.begin(), options_.end(), [name](const Option& option) { return option.name == name; });
  return found == options_.end() ? nullptr : &*found;
}

OptionParser::Parse OptionParser::parse(std::span<const std::string_view> args) const {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
      break;
    }
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return {Verdict::failed, "bad flag syntax: " + std::string(arg)};
    }
    std::string_view value;
    bool hasValue = false;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      hasValue = true;
    }
    const Option* option = find(name);
    if (option == nullptr) {
      if (name == "h" || name == "help") {
        return {Verdict::helpWanted, {}};
      }
      return {Verdict::failed, "flag provided but not defined: -" + std::string(name)};
    }
    if (!hasValue) {
      if (i + 1 == args.size()) {
        return {Verdict::failed, "flag needs an argument: -" + std::string(name)};
      }
      value = args[++i];
    }
    *option->value = value;
  }
  return {Verdict::parsed, {}};
}

std::string OptionParser::usage(std::string_view program) const {
  std::vector<const Option*> byName;
  for (const Option& option : options_) {
    byName.push_back(&option);
  }
  std::sort(byName.begin(), byName.end(), [](const Option* a, const Option* b) { return a->name < b->name; });

  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const Option* option : byName) {
    text.append("  -").append(option->name).append(" string\n    \t").append(option->help);
    if (!option->defaultValue.empty()) {
      text.append(" (default ").append(quote(option->defaultValue)).append(")");
    }
    text.push_back('\n');
  }
  return text;
}

}  // namespace kbrotate
