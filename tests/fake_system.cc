#include "fake_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace kbrotate::test {
namespace {

// Where the last 4 KiB block (and page) that holds `file`'s bytes ends.
std::size_t blocksEnd(const FakeSystem::FakeFile& file) { return (file.bytes.size() + 4095) / 4096 * 4096; }

// The bytes of `file`'s holes.
std::size_t holeBytes(const FakeSystem::FakeFile& file) {
  std::size_t bytes = 0;
  for (const auto& [offset, length] : file.holes) {
    bytes += length;
  }
  return bytes;
}

}  // namespace

int FakeSystem::count(Call call) const {
  const auto found = counts_.find(call);
  return found == counts_.end() ? 0 : found->second;
}

bool FakeSystem::failsAsPlanned(Call call, std::optional<std::size_t>* bytes) {
  calls.push_back(call);
  const int nth = ++counts_[call];
  const auto fault =
      std::find_if(faults.begin(), faults.end(), [&](const Fault& f) { return f.call == call && f.nth == nth; });
  if (fault == faults.end()) {
    return false;
  }
  if (fault->bytes && bytes != nullptr) {
    *bytes = fault->bytes;
  } else {
    errno = fault->errnum;
  }
  return true;
}

FakeSystem::Descriptor* FakeSystem::descriptorFor(Call call, int fd, std::optional<std::size_t>* bytes) {
  if (failsAsPlanned(call, bytes) && (bytes == nullptr || !*bytes)) {
    return nullptr;
  }
  const auto found = descriptors_.find(fd);
  if (found == descriptors_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return &found->second;
}

int FakeSystem::writingOpens() const {
  return static_cast<int>(std::count_if(flagsAtEachOpen.begin(), flagsAtEachOpen.end(),
                                        [](int flags) { return (flags & O_ACCMODE) != O_RDONLY; }));
}

int FakeSystem::open(const char* path, int flags, mode_t /*mode*/) {
  const Bookkeeping quiet;
  descriptorsAtEachOpen.push_back(descriptors_.size());
  flagsAtEachOpen.push_back(flags);
  if (replacement && replacement->atOpen == static_cast<int>(flagsAtEachOpen.size())) {
    files[replacement->path] = replacement->file;
  }
  if (failsAsPlanned(Call::open)) {
    return -1;
  }
  auto file = files.find(path);
  // The kernel's link to an open descriptor opens its file.
  const std::string_view name(path);
  if (constexpr std::string_view links = "/proc/self/fd/"; name.starts_with(links)) {
    int number = -1;
    std::from_chars(path + links.size(), path + name.size(), number);
    const auto linked = descriptors_.find(number);
    file = linked == descriptors_.end() ? files.end() : files.find(linked->second.path);
  }
  if (file == files.end()) {
    errno = ENOENT;
    return -1;
  }
  // In the kernel's order: a directory asked for, then one asked to be
  // written, then the permission.
  const bool directory = S_ISDIR(file->second.type);
  const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
  if ((flags & O_DIRECTORY) != 0 && !directory) {
    errno = ENOTDIR;
    return -1;
  }
  if (directory && writing) {
    errno = EISDIR;
    return -1;
  }
  if ((flags & O_ACCMODE) != O_RDONLY && !file->second.writable) {
    errno = EACCES;
    return -1;
  }
  int fd = lowestDescriptor;
  while (descriptors_.contains(fd)) {
    ++fd;
  }
  descriptors_[fd] = {file->first, flags};
  return fd;
}

int FakeSystem::close(int fd) {
  const Bookkeeping quiet;
  return descriptors_.erase(fd) == 1 ? 0 : (errno = EBADF, -1);
}

int FakeSystem::fstat(int fd, struct stat* status) {
  const Bookkeeping quiet;
  const Descriptor* descriptor = descriptorFor(Call::fstat, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  const FakeFile& file = files.at(descriptor->path);
  *status = {};
  status->st_mode = file.type | 0644;
  status->st_size = static_cast<off_t>(file.bytes.size());
  status->st_blocks = static_cast<blkcnt_t>((blocksEnd(file) - holeBytes(file)) / 512);
  status->st_dev = file.device;
  status->st_ino =
      file.inode != 0 ? file.inode : static_cast<ino_t>(std::distance(files.begin(), files.find(descriptor->path)) + 1);
  return 0;
}

int FakeSystem::fcntl(int fd, int command, int argument) {
  const Bookkeeping quiet;
  Descriptor* descriptor = descriptorFor(Call::fcntl, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  if (command == F_GETFL) {
    return descriptor->flags;
  }
  descriptor->flags = argument;
  return 0;
}

ssize_t FakeSystem::read(int fd, void* into, std::size_t size) {
  const Bookkeeping quiet;
  Descriptor* descriptor = descriptorFor(Call::read, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  if ((descriptor->flags & O_ACCMODE) == O_WRONLY) {
    errno = EBADF;
    return -1;
  }
  const FakeFile& file = files.at(descriptor->path);
  if (S_ISDIR(file.type)) {
    errno = EISDIR;
    return -1;
  }
  if (S_ISCHR(file.type) && (descriptor->flags & O_NONBLOCK) != 0) {
    // A terminal without input ready: a read that does not wait gets nothing.
    errno = EAGAIN;
    return -1;
  }
  const std::string& bytes = file.bytes;
  const std::size_t start = std::min(descriptor->position, bytes.size());
  const std::size_t got = std::min({size, readChunk, bytes.size() - start});
  std::memcpy(into, bytes.data() + start, got);
  descriptor->position = start + got;
  return static_cast<ssize_t>(got);
}

ssize_t FakeSystem::writeInto(Descriptor& descriptor, const char* from, std::size_t size, std::size_t offset, Call call,
                              std::optional<std::size_t> shortLength) {
  if ((descriptor.flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  std::size_t length = std::min(size, shortLength.value_or(size));
  if (offset + length > sizeLimit) {
    length = offset >= sizeLimit ? 0 : sizeLimit - offset;
    if (length == 0) {
      errno = EFBIG;
      return -1;
    }
  }
  std::string& bytes = files.at(descriptor.path).bytes;
  if (bytes.size() < offset + length) {
    bytes.resize(offset + length, '\0');
  }
  bytes.replace(offset, length, from, length);
  if (length > 0) {
    changes.push_back(
        {call, descriptor.path, offset, length, bytes, sigismember(&signalMask_, SIGTERM) == 1, allocationsByTheTool});
  }
  return static_cast<ssize_t>(length);
}

ssize_t FakeSystem::write(int fd, const void* from, std::size_t size) {
  const Bookkeeping quiet;
  std::optional<std::size_t> shortLength;
  Descriptor* descriptor = descriptorFor(Call::write, fd, &shortLength);
  if (descriptor == nullptr) {
    return -1;
  }
  if (!files.at(descriptor->path).takesBytes && (descriptor->flags & O_NONBLOCK) != 0) {
    errno = EAGAIN;
    return -1;
  }
  const ssize_t wrote =
      writeInto(*descriptor, static_cast<const char*>(from), size, descriptor->position, Call::write, shortLength);
  if (wrote > 0) {
    descriptor->position += static_cast<std::size_t>(wrote);
  }
  return wrote;
}

ssize_t FakeSystem::pwrite(int fd, const void* from, std::size_t size, off_t offset) {
  const Bookkeeping quiet;
  std::optional<std::size_t> shortLength;
  Descriptor* descriptor = descriptorFor(Call::pwrite, fd, &shortLength);
  if (descriptor == nullptr) {
    return -1;
  }
  return writeInto(*descriptor, static_cast<const char*>(from), size, static_cast<std::size_t>(offset), Call::pwrite,
                   shortLength);
}

int FakeSystem::flock(int fd, int /*operation*/) {
  const Bookkeeping quiet;
  if (descriptorFor(Call::flock, fd) == nullptr) {
    return -1;
  }
  if (lockBusyFor > 0 || elapsed_ < lockHeldFor) {
    lockBusyFor = std::max(lockBusyFor - 1, 0);
    errno = EWOULDBLOCK;
    return -1;
  }
  return 0;
}

int FakeSystem::poll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) {
  const Bookkeeping quiet;
  if (count != 1) {
    errno = EINVAL;
    return -1;
  }
  const Descriptor* descriptor = descriptorFor(Call::poll, fds->fd);
  if (descriptor == nullptr) {
    return -1;
  }
  const FakeFile& file = files.at(descriptor->path);
  const bool drained = descriptor->position >= file.bytes.size();
  const bool silent =
      (fds->events & POLLOUT) != 0 ? !file.takesBytes : !file.writerComes || (file.writerStays && drained);
  if ((S_ISFIFO(file.type) || S_ISCHR(file.type)) && silent) {
    elapsed_ += std::chrono::milliseconds(timeoutMilliseconds);
    fds->revents = 0;
    return 0;
  }
  fds->revents = fds->events;
  return 1;
}

int FakeSystem::fdatasync(int fd) {
  const Bookkeeping quiet;
  return descriptorFor(Call::fdatasync, fd) == nullptr ? -1 : 0;
}

int FakeSystem::ftruncate(int fd, off_t length) {
  const Bookkeeping quiet;
  const Descriptor* descriptor = descriptorFor(Call::ftruncate, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  if ((descriptor->flags & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  std::string& bytes = files.at(descriptor->path).bytes;
  bytes.resize(static_cast<std::size_t>(length), '\0');
  changes.push_back({Call::ftruncate, descriptor->path, static_cast<std::size_t>(length), 0, bytes,
                     sigismember(&signalMask_, SIGTERM) == 1, allocationsByTheTool});
  return 0;
}

off_t FakeSystem::lseek(int fd, off_t offset, int whence) {
  const Bookkeeping quiet;
  const Descriptor* descriptor = descriptorFor(Call::lseek, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  const FakeFile& file = files.at(descriptor->path);
  const auto size = static_cast<off_t>(file.bytes.size());
  if ((whence != SEEK_DATA && whence != SEEK_HOLE) || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  if (offset >= size) {
    errno = ENXIO;
    return -1;
  }
  off_t at = offset;
  for (const auto& [start, length] : file.holes) {
    const auto holeStart = static_cast<off_t>(start);
    const auto holeEnd = static_cast<off_t>(start + length);
    if (whence == SEEK_HOLE && at < holeStart) {
      return holeStart;
    }
    if (at >= holeStart && at < holeEnd) {
      if (whence == SEEK_HOLE) {
        return at;
      }
      at = holeEnd;
    }
  }
  if (whence == SEEK_HOLE) {
    return size;  // the end of the file is a hole too
  }
  if (at >= size) {
    errno = ENXIO;
    return -1;
  }
  return at;
}

void FakeSystem::addBtrfsSysfs(std::size_t dataHeld) {
  const std::string data = std::string(btrfsSysfs) + "/allocation/data";
  files[btrfsSysfs] = {"", S_IFDIR};
  files[std::string(btrfsSysfs) + "/allocation"] = {"", S_IFDIR};
  files[data] = {"", S_IFDIR};
  files[std::string(btrfsSysfs) + "/nodesize"] = {"16384\n"};
  files[data + "/bytes_may_use"] = {std::to_string(dataHeld / 2) + "\n"};
  files[data + "/bytes_reserved"] = {std::to_string(dataHeld - dataHeld / 2) + "\n"};
}

void FakeSystem::addBtrfsQuota(const std::string& qgroup, std::size_t limit, std::size_t referenced,
                               std::size_t reserved) {
  const std::string qgroups = std::string(btrfsSysfs) + "/qgroups";
  const std::string directory = qgroups + "/" + qgroup;
  files[qgroups] = {"", S_IFDIR};
  files[qgroups + "/enabled"] = {"1\n"};
  files[directory] = {"", S_IFDIR};
  const std::pair<const char*, std::size_t> values[] = {{"limit_flags", limit == 0 ? 0 : 1},
                                                        {"max_referenced", limit},
                                                        {"referenced", referenced},
                                                        {"max_exclusive", 0},
                                                        {"exclusive", 4096},
                                                        {"rsv_data", reserved},
                                                        {"rsv_meta_pertrans", 0},
                                                        {"rsv_meta_prealloc", 0}};
  for (const auto& [name, value] : values) {
    files[directory + "/" + name] = {std::to_string(value) + "\n"};
  }
}

int FakeSystem::fstatfs(int fd, struct statfs* status) {
  const Bookkeeping quiet;
  if (descriptorFor(Call::fstatfs, fd) == nullptr) {
    return -1;
  }
  *status = {};
  status->f_type = fileSystemType;
  status->f_bsize = static_cast<decltype(status->f_bsize)>(blockSize);
  status->f_bavail = freeBlocks;
  status->f_blocks = totalBlocks;
  status->f_bfree = freeBlocks;
  return 0;
}

// The files right inside the directory's path, one entry a call after those
// given before (the descriptor's position counts them).
ssize_t FakeSystem::getdents64(int fd, void* into, std::size_t size) {
  const Bookkeeping quiet;
  Descriptor* descriptor = descriptorFor(Call::getdents64, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  const std::string prefix = descriptor->path + "/";
  std::size_t index = 0;
  for (const auto& [path, file] : files) {
    if (!path.starts_with(prefix) || path.find('/', prefix.size()) != std::string::npos) {
      continue;
    }
    if (index++ < descriptor->position) {
      continue;
    }
    const std::string name = path.substr(prefix.size());
    const std::size_t length = (offsetof(dirent64, d_name) + name.size() + 1 + 7) / 8 * 8;
    if (length > size) {
      errno = EINVAL;
      return -1;
    }
    auto* entry = static_cast<dirent64*>(into);
    std::memset(entry, 0, length);
    entry->d_reclen = static_cast<unsigned short>(length);
    std::memcpy(entry->d_name, name.c_str(), name.size() + 1);
    ++descriptor->position;
    return static_cast<ssize_t>(length);
  }
  return 0;
}

int FakeSystem::getrlimit(int resource, struct rlimit* limit) {
  const Bookkeeping quiet;
  if (failsAsPlanned(Call::getrlimit)) {
    return -1;
  }
  if (resource != RLIMIT_FSIZE) {
    errno = EINVAL;
    return -1;
  }
  const bool unlimited = sizeLimit == std::numeric_limits<std::size_t>::max();
  limit->rlim_cur = unlimited ? RLIM_INFINITY : sizeLimit;
  limit->rlim_max = RLIM_INFINITY;
  return 0;
}

int FakeSystem::ioctl(int fd, unsigned long request, void* argument) {
  const Bookkeeping quiet;
  const Descriptor* descriptor = descriptorFor(Call::ioctl, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  if (fileSystemType == BTRFS_SUPER_MAGIC && request == BTRFS_IOC_FS_INFO) {
    auto* info = static_cast<btrfs_ioctl_fs_info_args*>(argument);
    for (std::size_t i = 0; i < BTRFS_FSID_SIZE; ++i) {
      info->fsid[i] = static_cast<__u8>(i);
    }
    return 0;
  }
  if (fileSystemType == BTRFS_SUPER_MAGIC && request == BTRFS_IOC_INO_LOOKUP) {
    // As the kernel answers a user without privilege: the tree alone, asked
    // for with the first free object id.
    auto* lookup = static_cast<btrfs_ioctl_ino_lookup_args*>(argument);
    if (lookup->objectid != BTRFS_FIRST_FREE_OBJECTID) {
      errno = EPERM;
      return -1;
    }
    lookup->treeid = 256;
    return 0;
  }
  if (fileSystemType == EXT4_SUPER_MAGIC && request == FS_IOC_GETFLAGS) {
    *static_cast<int*>(argument) = files.at(descriptor->path).inlineData ? FS_INLINE_DATA_FL : 0;
    return 0;
  }
  if (request != FS_IOC_FIEMAP) {
    errno = ENOTTY;
    return -1;
  }
  // Extents of extentLength bytes from the start asked for to the end of the
  // file, as many as fit; shared from sharedFrom on when the file's are.
  auto* map = static_cast<fiemap*>(argument);
  const FakeFile& file = files.at(descriptor->path);
  const std::size_t fileEnd = blocksEnd(file);
  std::size_t from = std::min<std::size_t>(map->fm_start, fileEnd);
  const std::size_t end = std::min<std::size_t>(map->fm_start + map->fm_length, fileEnd);
  map->fm_mapped_extents = 0;
  while (from < end && map->fm_mapped_extents < map->fm_extent_count) {
    const std::size_t length = std::min(file.extentLength, fileEnd - from);
    fiemap_extent& extent = map->fm_extents[map->fm_mapped_extents++];
    extent = {};
    extent.fe_logical = from;
    extent.fe_length = length;
    extent.fe_flags = (file.sharesBlocks && from + length > file.sharedFrom ? FIEMAP_EXTENT_SHARED : 0) |
                      (from + length >= fileEnd ? FIEMAP_EXTENT_LAST : 0);
    from += length;
  }
  return 0;
}

const char* FakeSystem::getenv(const char* name) {
  const Bookkeeping quiet;
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second.c_str();
}

char* FakeSystem::getcwd(char* into, std::size_t size) {
  const Bookkeeping quiet;
  if (failsAsPlanned(Call::getcwd)) {
    return nullptr;
  }
  if (!workingDirectory) {
    errno = ENOENT;
    return nullptr;
  }
  if (workingDirectory->size() + 1 > size) {
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(into, workingDirectory->c_str(), workingDirectory->size() + 1);
  return into;
}

int FakeSystem::sigprocmask(int how, const sigset_t* set, sigset_t* previous) {
  const Bookkeeping quiet;
  if (failsAsPlanned(Call::sigprocmask)) {
    return -1;
  }
  if (previous != nullptr) {
    *previous = signalMask_;
  }
  if (set != nullptr) {
    if (how == SIG_BLOCK) {
      sigorset(&signalMask_, &signalMask_, set);
    } else if (how == SIG_SETMASK) {
      signalMask_ = *set;
    } else {
      errno = EINVAL;
      return -1;
    }
  }
  return 0;
}

int FakeSystem::syncfs(int fd) {
  const Bookkeeping quiet;
  const Descriptor* descriptor = descriptorFor(Call::syncfs, fd);
  if (descriptor == nullptr) {
    return -1;
  }
  syncs.push_back({descriptor->path, descriptor->flags, descriptors_.size()});
  return 0;
}

// The fake never runs the child: it plays its commit when waitpid looks.
pid_t FakeSystem::fork() {
  const Bookkeeping quiet;
  if (failsAsPlanned(Call::fork)) {
    return -1;
  }
  if (runsTheChild) {
    return 0;
  }
  constexpr pid_t childPid = 4242;
  child_ = childPid;
  forkedAt_ = elapsed_;
  return childPid;
}

pid_t FakeSystem::waitpid(pid_t child, int* status, int options) {
  const Bookkeeping quiet;
  if (failsAsPlanned(Call::waitpid)) {
    return -1;
  }
  if (!child_ || child != *child_ || (options & ~WNOHANG) != 0) {
    errno = ECHILD;
    return -1;
  }
  if (elapsed_ - forkedAt_ < commitTakes) {
    // A call that succeeds leaves errno as it was: here as an earlier
    // failure may have left it, which a caller must not read.
    errno = ECHILD;
    return 0;
  }
  child_.reset();
  freeBlocks += commitFrees;
  const std::string data = std::string(btrfsSysfs) + "/allocation/data";
  for (const char* name : {"/bytes_may_use", "/bytes_reserved"}) {
    if (const auto found = files.find(data + name); found != files.end()) {
      found->second.bytes = "0\n";
    }
  }
  *status = 0;
  return child;
}

// Only the child calls these, which the fake runs only when asked to.
int FakeSystem::closeRange(unsigned first, unsigned last) {
  if (!runsTheChild) {
    std::abort();
  }
  const Bookkeeping quiet;
  childClosed.emplace_back(first, last);
  std::erase_if(descriptors_, [&](const auto& open) {
    const auto fd = static_cast<unsigned>(open.first);
    return fd >= first && fd <= last;
  });
  return 0;
}

void FakeSystem::exitChild(int status) {
  if (!runsTheChild) {
    std::abort();
  }
  throw ChildExit{status};
}

void FakeSystem::sleepFor(std::chrono::nanoseconds duration) {
  const Bookkeeping quiet;
  sleeps.push_back(duration);
  elapsed_ += duration;
}

}  // namespace kbrotate::test
