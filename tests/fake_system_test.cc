// The fake refuses what the kernel refuses: the same opens and reads, made on
// real files and on the fake's, succeed or fail alike.
#include "fake_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "temp_dir.h"

namespace kbrotate {
namespace {

// What opening `path` with `flags` and reading from it gives, as text:
// "opened, read 3" or the errno of the call that failed.
std::string openAndRead(System& system, const std::string& path, int flags) {
  const int fd = system.open(path.c_str(), flags, 0666);
  if (fd < 0) {
    return std::string("open: ") + std::strerror(errno);
  }
  char bytes[16];
  const ssize_t got = system.read(fd, bytes, sizeof bytes);
  const int readErrno = errno;
  system.close(fd);
  return got < 0 ? std::string("read: ") + std::strerror(readErrno) : "read " + std::to_string(got);
}

TEST(FakeSystemTest, OpensAndReadsAsTheKernelDoes) {
  test::TempDir dir;
  const std::string file = dir / "file";
  const std::string directory = dir / "directory";
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  test::FakeSystem fake;
  for (const int flags : {O_RDONLY, O_RDONLY | O_DIRECTORY, O_RDONLY | O_NONBLOCK, O_WRONLY, O_RDWR, O_RDWR | O_CREAT,
                          O_WRONLY | O_DIRECTORY}) {
    for (const std::string& path : {file, directory}) {
      test::writeFile(file, "abc");
      fake.files = {{file, {"abc"}}, {directory, {"", S_IFDIR}}};
      EXPECT_EQ(openAndRead(fake, path, flags), openAndRead(System::real(), path, flags))
          << path << " with flags " << std::oct << flags;
    }
  }
}

}  // namespace
}  // namespace kbrotate
