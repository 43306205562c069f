// Resolving the option values into the paths of the two files.
#include "cli/path_resolver.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kbrotate {
namespace {
// Sets $HOME (or unsets it) for one test and puts it back afterwards.
class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    if (const char* old = std::getenv("HOME")) {
      old_ = old;
    }
    value != nullptr ? ::setenv("HOME", value, 1) : ::unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;
  ~ScopedHome() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }

 private:
  std::optional<std::string> old_;
};

std::string workingDirectory() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer);
}

struct ExpandCase {
  const char* home;
  std::string path;
  std::string invocationPath;
  std::string expanded;  // "$CWD" stands for the working directory
};

TEST(ExpandPathTest, Resolves) {
  const ExpandCase cases[] = {
      {"/home/u", "inputs.conf", "/home/u/bin/tool", "/home/u/bin/inputs.conf"},
      {"/home/u", "conf/in.conf", "/opt/t/bin/tool", "/opt/t/bin/conf/in.conf"},
      {"/home/u", "conf/in.conf", "tool", "$CWD/conf/in.conf"},
      {"/home/u", "conf/in.conf", "./bin/tool", "$CWD/bin/conf/in.conf"},
      {"/home/u", "conf/in.conf", "", "$CWD/conf/in.conf"},
      {"/home/u", "~/x.conf", "/bin/tool", "/home/u/x.conf"},
      {"/home/u", "~other/x", "/bin/tool", "/home/u/other/x"},
      {"/home/u", "~", "/bin/tool", "/home/u"},
      {"/home/u/", "~/../v/./x", "/bin/tool", "/home/v/x"},
      {"u", "~/x", "/opt/tool", "/opt/u/x"},
      {"/home/u", "/a/./b.conf", "/bin/tool", "/a/./b.conf"},
      {"/home/u", "a/../b.conf", "/opt/tool", "/opt/b.conf"},
      {"/home/u", "", "/opt/bin/tool", "/opt/bin"},
      {"/home/u", "x~", "/opt/tool", "/opt/x~"},
  };
  const std::string cwd = workingDirectory();
  for (const ExpandCase& c : cases) {
    ScopedHome home(c.home);
    std::string expected = c.expanded;
    if (expected.starts_with("$CWD")) {
      expected.replace(0, 4, cwd);
    }
    Result<std::string> expanded = PathResolver(c.invocationPath).expandPath(c.path);
    ASSERT_TRUE(expanded.ok()) << c.path << ": " << expanded.error().text();
    EXPECT_EQ(expanded.value(), expected) << c.path << " invoked as " << c.invocationPath;
  }
}

TEST(ExpandPathTest, NeedsHomeOnlyForTilde) {
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    ScopedHome scoped(home);
    Result<std::string> expanded = PathResolver("/bin/tool").expandPath("~/x");
    ASSERT_FALSE(expanded.ok());
    EXPECT_EQ(expanded.error().text(), "could not get user home directory: $HOME is not defined");
    ASSERT_NE(expanded.error().cause(), nullptr);
    EXPECT_EQ(expanded.error().cause()->text(), "$HOME is not defined");
    EXPECT_TRUE(PathResolver("/bin/tool").expandPath("x").ok());
  }
}

}  // namespace
}  // namespace kbrotate
