// Failures as values: how their text is made and how TRY passes them up.
#include "base/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "fake_system.h"

namespace kbrotate {
namespace {

TEST(ErrorTest, ReadsFromTheOutsideInAndKeepsItsCause) {
  const Error wrapped = Error::wrap("could not get user home directory", Error("$HOME is not defined"));
  EXPECT_EQ(wrapped.text(), "could not get user home directory: $HOME is not defined");
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->text(), "$HOME is not defined");
  EXPECT_EQ(wrapped.cause()->cause(), nullptr);

  const Error noted = Error::withNote(Error::fromErrno("write", std::make_shared<const std::string>("/c"), ENOSPC),
                                      "the file keeps its previous content");
  EXPECT_EQ(noted.text(), "write /c: No space left on device (the file keeps its previous content)");
  ASSERT_NE(noted.cause(), nullptr);
  EXPECT_EQ(noted.cause()->text(), "write /c: No space left on device");

  EXPECT_EQ(Error::fromErrno("open", std::make_shared<const std::string>("/x"), ENOENT).text(),
            "open /x: No such file or directory");
  EXPECT_EQ(Error::fromErrno("getrlimit", EINVAL).text(), "getrlimit: Invalid argument");
}

// A failed call holds only its operation, its errno and the path it shares
// with its File: made, moved and passed up, it takes no memory; its text is
// made when it is asked for.
TEST(ErrorTest, AFailedCallTakesNoMemoryUntilItIsRead) {
  const Error::Path path = std::make_shared<const std::string>("/home/someone/.config/hypr/inputs.conf");
  const std::size_t before = test::allocationsByTheTool;
  Status failed = Error::fromErrno("write", path, ENOSPC);
  const Status passed = std::move(failed);
  const Error noBytes = Error::tookNoBytes("write", path);
  const Error memory = Error::outOfMemory();
  EXPECT_EQ(test::allocationsByTheTool, before);
  EXPECT_EQ(passed.error().text(), "write " + *path + ": No space left on device");
  EXPECT_EQ(passed.error().errnum(), ENOSPC);
  EXPECT_EQ(passed.error().cause(), nullptr);
  EXPECT_EQ(noBytes.text(), "write " + *path + ": the system took no bytes");
  EXPECT_EQ(memory.text(), "Cannot allocate memory");
}

// An Error is moved, never copied: the chain it heads goes with it. It is
// a failed call or a text with its cause, and no larger than the larger.
static_assert(!std::is_copy_constructible_v<Error> && !std::is_copy_assignable_v<Error>);
static_assert(sizeof(Error) <= 48);

TEST(ErrorTest, AMoveKeepsTheWholeChain) {
  Error moved("");
  {
    Error original = Error::withNote(Error::file("write", "/c", Error("too long")), "kept");
    moved = std::move(original);
  }
  EXPECT_EQ(moved.text(), "write /c: too long (kept)");
  ASSERT_NE(moved.cause(), nullptr);
  EXPECT_EQ(moved.cause()->text(), "write /c: too long");
  ASSERT_NE(moved.cause()->cause(), nullptr);
  EXPECT_EQ(moved.cause()->cause()->text(), "too long");
  EXPECT_EQ(moved.errnum(), 0);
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
