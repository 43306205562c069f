// Failures as values: how their text is made and how TRY passes them up.
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kbrotate {
namespace {

TEST(ErrorTest, ReadsFromTheOutsideInAndKeepsItsCause) {
  const Error wrapped = Error::wrap("could not get user home directory", Error("$HOME is not defined"));
  EXPECT_EQ(wrapped.text(), "could not get user home directory: $HOME is not defined");
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->text(), "$HOME is not defined");
  EXPECT_EQ(wrapped.cause()->cause(), nullptr);

  const Error noted = Error::withNote(Error::fromErrno("write", "/c", ENOSPC), "the file keeps its previous content");
  EXPECT_EQ(noted.text(), "write /c: No space left on device (the file keeps its previous content)");
  ASSERT_NE(noted.cause(), nullptr);
  EXPECT_EQ(noted.cause()->text(), "write /c: No space left on device");

  EXPECT_EQ(Error::fromErrno("open", "/x", ENOENT).text(), "open /x: No such file or directory");
  EXPECT_EQ(Error::fromErrno("getrlimit", EINVAL).text(), "getrlimit: Invalid argument");
}

Result<int> half(int n) {
  if (n % 2 != 0) {
    return Error("odd");
  }
  return n / 2;
}

Result<int> quarter(int n) {
  TRY_ASSIGN(const int h, half(n));
  return half(h);
}

Status even(int n) {
  TRY(half(n));
  return {};
}

TEST(ErrorTest, TryPassesTheFirstFailureUp) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().text(), "odd");
  EXPECT_EQ(quarter(3).error().text(), "odd");
  EXPECT_TRUE(even(2).ok());
  EXPECT_EQ(even(1).error().text(), "odd");
  EXPECT_EQ(half(4).takeValue(), 2);
}

TEST(ErrorDeathTest, AskingAResultForWhatItDoesNotHoldEndsTheProcess) {
  EXPECT_DEATH(static_cast<void>(half(1).value()), "internal fault: value of a failed Result");
  EXPECT_DEATH(static_cast<void>(half(2).error()), "internal fault: error of a successful Result");
  EXPECT_DEATH(static_cast<void>(Status().error()), "internal fault: error of a successful Status");
}

}  // namespace
}  // namespace kbrotate
