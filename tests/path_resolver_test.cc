// Resolving the option values into the paths of the two files.
#include "cli/path_resolver.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_system.h"

namespace kbrotate {
namespace {

// Gives the fake process `system` the $HOME `home` (unset when null); its
// working directory is /work.
void setHome(test::FakeSystem& system, const char* home) {
  if (home != nullptr) {
    system.environment["HOME"] = home;
  }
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
  for (const ExpandCase& c : cases) {
    test::FakeSystem system;
    setHome(system, c.home);
    std::string expected = c.expanded;
    if (expected.starts_with("$CWD")) {
      expected.replace(0, 4, "/work");
    }
    Result<std::string> expanded = PathResolver(c.invocationPath, system).expandPath(c.path);
    ASSERT_TRUE(expanded.ok()) << c.path << ": " << expanded.error().text();
    EXPECT_EQ(expanded.value(), expected) << c.path << " invoked as " << c.invocationPath;
  }
}

TEST(ExpandPathTest, NeedsHomeOnlyForTilde) {
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    test::FakeSystem system;
    setHome(system, home);
    Result<std::string> expanded = PathResolver("/bin/tool", system).expandPath("~/x");
    ASSERT_FALSE(expanded.ok());
    EXPECT_EQ(expanded.error().text(), "could not get user home directory: $HOME is not defined");
    ASSERT_NE(expanded.error().cause(), nullptr);
    EXPECT_EQ(expanded.error().cause()->text(), "$HOME is not defined");
    EXPECT_TRUE(PathResolver("/bin/tool", system).expandPath("x").ok());
  }
}

// The working directory is asked for once, and only for a relative path
// from a relative invocation path.
TEST(ExpandPathTest, NeedsTheWorkingDirectoryOnlyForARelativeInvocationPath) {
  test::FakeSystem system;
  setHome(system, "/home/u");
  system.workingDirectory.reset();
  EXPECT_EQ(PathResolver("/bin/tool", system).expandPath("x").value(), "/bin/x");
  EXPECT_EQ(PathResolver("bin/tool", system).expandPath("/x").value(), "/x");
  EXPECT_EQ(PathResolver("bin/tool", system).expandPath("~/x").value(), "/home/u/x");
  Result<std::string> expanded = PathResolver("bin/tool", system).expandPath("x");
  ASSERT_FALSE(expanded.ok());
  EXPECT_EQ(expanded.error().text(),
            "could not get executable directory: cannot determine the working directory: No such file or directory");

  test::FakeSystem counted;
  setHome(counted, "/home/u");
  PathResolver paths("tool", counted);
  EXPECT_EQ(paths.expandPath("a").value(), "/work/a");
  EXPECT_EQ(paths.expandPath("b").value(), "/work/b");
  EXPECT_EQ(counted.count(test::FakeSystem::Call::getcwd), 1);
}

}  // namespace
}  // namespace kbrotate
