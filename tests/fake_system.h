// An in-memory file system underneath the tool, which fails, returns short
// or is interrupted exactly where a test asks.
#pragma once

#include <linux/magic.h>
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/system.h"

namespace kbrotate::test {

// Blocks of memory that the code under test took with operator new, counted
// where the test binary replaces it (allocation_count.cc; elsewhere it stays
// 0). The fake's own bookkeeping is not counted: fakeDepth is above 0 while
// the fake works.
inline std::size_t allocationsByTheTool = 0;
inline thread_local int fakeDepth = 0;

class FakeSystem final : public System {
 public:
  enum class Call {
    open,
    fstat,
    fcntl,
    read,
    write,
    pwrite,
    flock,
    poll,
    fdatasync,
    ftruncate,
    lseek,
    fstatfs,
    ioctl,
    getrlimit,
    getdents64,
    getcwd,
    sigprocmask,
    syncfs,
    fork,
    waitpid
  };
  // The calls that a Fault can make fail: every call of the seam but close,
  // whose failure the tool has nothing to do with, and getenv, whose answers
  // the fake's own state gives (`environment`).
  static constexpr Call failingCalls[] = {
      Call::open,       Call::fstat,     Call::fcntl,       Call::read,   Call::write,   Call::pwrite, Call::flock,
      Call::poll,       Call::fdatasync, Call::ftruncate,   Call::lseek,  Call::fstatfs, Call::ioctl,  Call::getrlimit,
      Call::getdents64, Call::getcwd,    Call::sigprocmask, Call::syncfs, Call::fork,    Call::waitpid};

  struct FakeFile {
    std::string bytes;
    mode_t type = S_IFREG;
    bool writable = true;
    // Its inode number; 0 numbers it by its place among the paths.
    ino_t inode = 0;
    // The device of the file system that holds it: an inode number tells a
    // file only together with it.
    dev_t device = 1;
    // For a pipe or a device: whether a program ever writes to it (a terminal
    // that nobody types on never has input).
    bool writerComes = true;
    // For a pipe or a device: whether its writer keeps it open once it wrote
    // its bytes.
    bool writerStays = false;
    // For a device: whether it takes bytes written to it (a terminal whose
    // output is stopped does not: a write that does not block fails with
    // EAGAIN, and poll never reports room).
    bool takesBytes = true;
    // Whether its blocks from byte sharedFrom on are shared with another file
    // (FS_IOC_FIEMAP says so, in extents of extentLength bytes).
    bool sharesBlocks = false;
    std::size_t sharedFrom = 0;
    std::size_t extentLength = std::numeric_limits<std::size_t>::max();
    // Whether ext4 holds its bytes in its inode (FS_IOC_GETFLAGS says so).
    bool inlineData = false;
    // Holes, as (offset, length) in whole blocks of 4 KiB, in order: they
    // read as zeros and hold no blocks (SEEK_DATA and SEEK_HOLE tell them).
    // The braces keep the tables that list the fields before it free of
    // -Wmissing-field-initializers.
    std::vector<std::pair<std::size_t, std::size_t>> holes{};  // NOLINT(readability-redundant-member-init)
  };

  // On btrfs (fileSystemType), the ioctls tell this file system id and
  // subvolume 256, whose directory in sysfs is btrfsSysfs (not there unless
  // a test puts it, with addBtrfsSysfs).
  static constexpr const char* btrfsSysfs = "/sys/fs/btrfs/00010203-0405-0607-0809-0a0b0c0d0e0f";
  // btrfsSysfs with quotas off, its data space holding `dataHeld` bytes for
  // writes not yet on the disk.
  void addBtrfsSysfs(std::size_t dataHeld = 0);
  // Quotas on, and the qgroup `qgroup` ("0_256" is the subvolume's own)
  // limited to `limit` referenced bytes, of which `referenced` are taken and
  // `reserved` held; a limit of 0 sets none.
  void addBtrfsQuota(const std::string& qgroup, std::size_t limit, std::size_t referenced, std::size_t reserved);

  // A commit (syncfs, which a child that fork makes calls: its end is seen
  // by waitpid) ends `commitTakes` after the fork, on the fake's clock, and
  // then frees `commitFrees` blocks and empties the btrfs data space that
  // writes not yet on the disk held.
  std::chrono::nanoseconds commitTakes{std::chrono::milliseconds(1)};
  std::size_t commitFrees = 0;

  // One planned misstep: the `nth` call (counting from 1) of `call` fails
  // with `errnum`, or, when `bytes` is set, a write takes only that many
  // bytes (0 included).
  struct Fault {
    Call call;
    int nth;
    int errnum;
    std::optional<std::size_t> bytes;
  };
  static Fault fail(Call call, int nth, int errnum) { return {call, nth, errnum, std::nullopt}; }
  static Fault takeOnly(Call call, int nth, std::size_t bytes) { return {call, nth, 0, bytes}; }

  // The files, by path.
  std::map<std::string, FakeFile> files;
  std::vector<Fault> faults;
  // The most bytes one read returns.
  std::size_t readChunk = std::numeric_limits<std::size_t>::max();
  // Files cannot grow past this many bytes: a write that would fails with
  // EFBIG, after writing what fits. getrlimit(RLIMIT_FSIZE) tells it.
  std::size_t sizeLimit = std::numeric_limits<std::size_t>::max();
  // What fstatfs tells of the file system: its type (ext4 unless a test
  // says otherwise), its block size and its free space, in those blocks
  // (holes and extents are told in blocks of 4 KiB all the same).
  long fileSystemType = EXT4_SUPER_MAGIC;
  std::size_t blockSize = 4096;
  std::size_t freeBlocks = std::size_t{1} << 30;
  std::size_t totalBlocks = std::size_t{1} << 31;  // 0: one that counts none
  // Another file put in the place of `path` right before the `atOpen`th
  // open (counting from 1), as an editor that saves by renaming does.
  struct Replacement {
    int atOpen;
    std::string path;
    FakeFile file;
  };
  std::optional<Replacement> replacement;
  // How many times flock answers that another process holds the lock, and
  // until when on the fake's clock.
  int lockBusyFor = 0;
  std::chrono::nanoseconds lockHeldFor{0};
  // The process's environment, and its working directory (none: getcwd
  // fails with ENOENT, as for a directory that was removed).
  std::map<std::string, std::string> environment;
  std::optional<std::string> workingDirectory = "/work";

  // What happened.
  struct Change {
    Call call;  // write, pwrite or ftruncate
    std::string path;
    std::size_t offset;             // where a write started, or the length cut to
    std::size_t length;             // how many bytes a write wrote
    std::string bytes;              // the whole file after the call
    bool signalsHeld;               // whether SIGTERM was blocked during the call
    std::size_t allocationsBefore;  // allocationsByTheTool when the call came
  };
  std::vector<Call> calls;                         // every call, in order
  std::vector<Change> changes;                     // after each call that changed a file
  std::vector<std::chrono::nanoseconds> sleeps;    // each pause taken
  std::vector<std::size_t> descriptorsAtEachOpen;  // how many descriptors were open at each open
  std::vector<int> flagsAtEachOpen;                // the flags of each open
  // How many opens asked to write (O_WRONLY or O_RDWR).
  [[nodiscard]] int writingOpens() const;
  [[nodiscard]] int count(Call call) const;
  [[nodiscard]] std::size_t openDescriptors() const { return descriptors_.size(); }
  // Opens hand out the lowest descriptor not in use from this one on, as the
  // kernel does; 0 stands for a tool started with its standard input closed.
  int lowestDescriptor = 3;
  // Whether fork hands back 0, so that the caller goes on as the child: its
  // closeRange calls close the descriptors and are kept in childClosed, and
  // exitChild throws ChildExit (the fake otherwise never runs a child).
  bool runsTheChild = false;
  std::vector<std::pair<unsigned, unsigned>> childClosed;
  // Each syncfs on an open descriptor: the path and open flags of the
  // descriptor, and how many descriptors were open (itself included).
  struct Sync {
    std::string path;
    int flags;
    std::size_t descriptorsOpen;
    bool operator==(const Sync&) const = default;
  };
  std::vector<Sync> syncs;
  struct ChildExit {
    int status;
  };

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  int fstat(int fd, struct stat* status) override;
  int fcntl(int fd, int command, int argument) override;
  ssize_t read(int fd, void* into, std::size_t size) override;
  ssize_t write(int fd, const void* from, std::size_t size) override;
  ssize_t pwrite(int fd, const void* from, std::size_t size, off_t offset) override;
  int flock(int fd, int operation) override;
  int poll(struct pollfd* fds, nfds_t count, int timeoutMilliseconds) override;
  int fdatasync(int fd) override;
  int ftruncate(int fd, off_t length) override;
  off_t lseek(int fd, off_t offset, int whence) override;
  int fstatfs(int fd, struct statfs* status) override;
  int ioctl(int fd, unsigned long request, void* argument) override;
  int getrlimit(int resource, struct rlimit* limit) override;
  ssize_t getdents64(int fd, void* into, std::size_t size) override;
  const char* getenv(const char* name) override;
  char* getcwd(char* into, std::size_t size) override;
  int sigprocmask(int how, const sigset_t* set, sigset_t* previous) override;
  int syncfs(int fd) override;
  pid_t fork() override;
  int closeRange(unsigned first, unsigned last) override;
  pid_t waitpid(pid_t child, int* status, int options) override;
  [[noreturn]] void exitChild(int status) override;
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(elapsed_); }
  void sleepFor(std::chrono::nanoseconds duration) override;

 private:
  struct Descriptor {
    std::string path;
    int flags;
    std::size_t position = 0;
  };

  // Counts the call; true when it is planned to fail, with errno set or
  // `bytes` (when given) set to the planned short length.
  bool failsAsPlanned(Call call, std::optional<std::size_t>* bytes = nullptr);
  // Counts a call on `fd` and carries out its plan: the open descriptor, or
  // null with errno set when the call is to fail or `fd` is not open. A
  // planned short write is handed back in `bytes`.
  Descriptor* descriptorFor(Call call, int fd, std::optional<std::size_t>* bytes = nullptr);
  ssize_t writeInto(Descriptor& descriptor, const char* from, std::size_t size, std::size_t offset, Call call,
                    std::optional<std::size_t> shortLength);

  std::map<Call, int> counts_;
  std::map<int, Descriptor> descriptors_;
  // Keeps the fake's own allocations out of allocationsByTheTool while it lives.
  struct Bookkeeping {
    Bookkeeping() { ++fakeDepth; }
    Bookkeeping(const Bookkeeping&) = delete;
    Bookkeeping& operator=(const Bookkeeping&) = delete;
    ~Bookkeeping() { --fakeDepth; }
  };
  sigset_t signalMask_ = {};
  // The child that commits, while it runs, and when it was made.
  std::optional<pid_t> child_;
  std::chrono::nanoseconds forkedAt_{0};
  std::chrono::nanoseconds elapsed_{0};
};

}  // namespace kbrotate::test
