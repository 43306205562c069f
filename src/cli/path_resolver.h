// Turning the option values into the paths of the two files.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/system.h"

namespace kbrotate {

// Resolves the paths of the options of one invocation.
class PathResolver {
 public:
  // `invocationPath` is the program's argv[0]; it must outlive the resolver.
  // $HOME and the working directory come from `system`.
  PathResolver(std::string_view invocationPath, System& system) : invocationPath_(invocationPath), system_(system) {}

  // Resolves an option's path. A leading "~" stands for the home directory
  // ($HOME, joined with the rest of the path). A path that is then absolute
  // is returned as it is; any other is taken relative to the directory of the
  // invocation path, made absolute against the working directory, which is
  // looked up once, when a path first needs it. Fails when "~" is used and
  // $HOME is unset or empty, or when the working directory is needed and
  // cannot be determined.
  Result<std::string> expandPath(std::string_view path);

 private:
  std::string_view invocationPath_;
  System& system_;
  std::string exeDir_;  // absolute once known; empty before
};

}  // namespace kbrotate
