// Cleaning and joining paths as text.
#include "base/lexical_path.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kbrotate {
namespace {

// The text alone decides: ".." cancels the element before it. In "a/b/../../..", two of them
// cancel "b" and "a", and the third has nothing left to cancel, so it stays; at the root, as in
// "/..", it is dropped.
TEST(CleanPathTest, IsLexical) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//a//b//", "/a/b"},
      {"a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"/..", "/"},
      {"/../a", "/a"},
      {"../a", "../a"},
      {"../../a/..", "../.."},
      {"a/b/../../..", ".."},
      {"./..", ".."},
      {"/a/b/../../..", "/"},
      {"a//b/c/", "a/b/c"},
      {"...", "..."},
      // Elements that start with a dot but are neither "." nor "..".
      {".a/b", ".a/b"},
      {"a/.x", "a/.x"},
      {"a/..x/y", "a/..x/y"},
      {"a/.x./..", "a"},
      {"/.x", "/.x"},
      {"..a", "..a"},
      {"x/.", "x"},
  };
  for (const auto& [path, clean] : cases) {
    EXPECT_EQ(cleanPath(path), clean) << path;
  }
}

// The joined path comes out cleaned, so "u" with "../../x" gives "../x", but two empty parts give
// "" and not ".". A leading slash in the second part does not restart at the root.
TEST(JoinPathTest, SkipsEmptyElements) {
  EXPECT_EQ(joinPath("", ""), "");
  EXPECT_EQ(joinPath("", "a/"), "a");
  EXPECT_EQ(joinPath("/home/u", ""), "/home/u");
  EXPECT_EQ(joinPath("/home/u/", "/x"), "/home/u/x");
  EXPECT_EQ(joinPath("u", "../../x"), "../x");
}

// What follows the last slash is dropped and the rest cleaned; "bin/" has nothing after its slash.
TEST(DirectoryOfTest, KeepsUpToTheLastSlash) {
  EXPECT_EQ(directoryOf("/tool"), "/");
  EXPECT_EQ(directoryOf("bin/tool"), "bin");
  EXPECT_EQ(directoryOf("tool"), ".");
  EXPECT_EQ(directoryOf(""), ".");
  EXPECT_EQ(directoryOf("/opt//t/./bin/tool"), "/opt/t/bin");
  EXPECT_EQ(directoryOf("bin/"), "bin");
}

}  // namespace
}  // namespace kbrotate
