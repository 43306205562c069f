#include "cycling/write_room.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kbrotate {
namespace {

// File systems that write every changed block to a new place (f_type).
constexpr long btrfsMagic = 0x9123683E;
constexpr long bcachefsMagic = 0xCA451A4E;
constexpr long zfsMagic = 0x2FC12FC1;

std::size_t roundUp(std::size_t bytes, std::size_t block) { return (bytes + block - 1) / block * block; }

}  // namespace

Result<Overwrite> checkWriteRoom(const File& file, const struct stat& status, const WritePlan& plan) {
  const std::size_t end = plan.end;
  struct rlimit limit = {};
  if (file.system().getrlimit(RLIMIT_FSIZE, &limit) != 0) {
    return Error::file("write", file.path(), Error::fromErrno("getrlimit", errno));
  }
  if (limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur) {
    return Error::file(
        "write", file.path(),
        Error("the new content would pass the file-size limit of " + std::to_string(limit.rlim_cur) + " bytes"));
  }

  TRY_ASSIGN(const struct statfs fileSystem, file.fileSystem());
  const bool copyOnWrite =
      fileSystem.f_type == btrfsMagic || fileSystem.f_type == bcachefsMagic || fileSystem.f_type == zfsMagic;
  const auto block = static_cast<std::size_t>(fileSystem.f_bsize);
  const auto held = static_cast<std::size_t>(status.st_blocks) * 512;
  const std::size_t blocksEnd = roundUp(end, block);
  const std::size_t needed = blocksEnd - std::min(blocksEnd, held);
  const std::size_t available = static_cast<std::size_t>(fileSystem.f_bavail) * block;
  if (needed > available) {
    return Error::file(
        "write", file.path(),
        Error("not enough free space to rewrite it safely (" + std::to_string(roundUp(needed, 1024) / 1024) +
              " KiB needed, " + std::to_string(available / 1024) + " KiB free)"));
  }
  return copyOnWrite ? Overwrite::takesRoom : Overwrite::inPlace;
}

}  // namespace kbrotate
