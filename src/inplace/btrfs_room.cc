#include "inplace/btrfs_room.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kbrotate {
namespace {

// The file system's directory in sysfs, named by its FSID.
Result<std::string> sysfsDirectory(const File& file) {
  btrfs_ioctl_fs_info_args info = {};
  TRY(file.control(BTRFS_IOC_FS_INFO, &info));
  constexpr std::string_view hexDigits = "0123456789abcdef";
  std::string directory = "/sys/fs/btrfs/";
  for (std::size_t i = 0; i < BTRFS_FSID_SIZE; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      directory.push_back('-');
    }
    directory.push_back(hexDigits[info.fsid[i] >> 4]);
    directory.push_back(hexDigits[info.fsid[i] & 0xf]);
  }
  return directory;
}

// The id of the subvolume that holds the file (the tree its inode is in).
Result<std::uint64_t> subvolumeId(const File& file) {
  btrfs_ioctl_ino_lookup_args lookup = {};
  lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;  // asks for the tree, which needs no privilege
  TRY(file.control(BTRFS_IOC_INO_LOOKUP, &lookup));
  return static_cast<std::uint64_t>(lookup.treeid);
}

// The number a sysfs file at `path` holds.
Result<std::uint64_t> readNumber(const std::string& path, System& system) {
  TRY_ASSIGN(const File file, File::open(path, O_RDONLY, system));
  std::array<char, 32> text{};
  TRY_ASSIGN(const std::size_t got, file.read(text.data(), text.size()));
  std::uint64_t number = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + got, number);
  if (failure != std::errc() || end == text.data()) {
    return Error::file("read", path, Error("not a number"));
  }
  return number;
}

// The room under the limits of the qgroup whose sysfs directory is `qgroup`.
Result<std::optional<std::size_t>> roomUnder(const std::string& qgroup, System& system) {
  TRY_ASSIGN(const std::uint64_t flags, readNumber(qgroup + "/limit_flags", system));
  const bool referencedLimit = (flags & BTRFS_QGROUP_LIMIT_MAX_RFER) != 0;
  const bool exclusiveLimit = (flags & BTRFS_QGROUP_LIMIT_MAX_EXCL) != 0;
  if (!referencedLimit && !exclusiveLimit) {
    return std::optional<std::size_t>();
  }
  std::uint64_t reserved = 0;
  for (const char* name : {"/rsv_data", "/rsv_meta_pertrans", "/rsv_meta_prealloc"}) {
    TRY_ASSIGN(const std::uint64_t part, readNumber(qgroup + name, system));
    reserved += part;
  }
  std::uint64_t room = UINT64_MAX;
  for (const auto& [limited, limit, used] : {std::tuple{referencedLimit, "/max_referenced", "/referenced"},
                                             {exclusiveLimit, "/max_exclusive", "/exclusive"}}) {
    if (limited) {
      TRY_ASSIGN(const std::uint64_t most, readNumber(qgroup + limit, system));
      TRY_ASSIGN(const std::uint64_t taken, readNumber(qgroup + used, system));
      room = std::min(room, most - std::min(most, taken + reserved));
    }
  }
  return std::optional<std::size_t>(static_cast<std::size_t>(room));
}

// The level of the qgroup whose sysfs directory is `name` ("L_ID"), if it is
// one.
std::optional<std::uint64_t> levelOf(std::string_view name) {
  std::uint64_t level = 0;
  const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), level);
  if (failure != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '_') {
    return std::nullopt;
  }
  return level;
}

// The least room under the limits of the qgroups in `qgroups` that may apply
// to subvolume `subvolume`: its own, and every one of a higher level.
Result<std::optional<std::size_t>> quotaRoom(const File& directory, std::uint64_t subvolume) {
  TRY_ASSIGN(const std::vector<std::string> names, directory.names());
  System& system = directory.system();
  const std::string& qgroups = directory.path();
  const std::string own = "0_" + std::to_string(subvolume);
  std::optional<std::size_t> least;
  for (const std::string& name : names) {
    const std::optional<std::uint64_t> level = levelOf(name);
    if (name != own && (!level || *level == 0)) {
      continue;  // another subvolume's, or not a qgroup
    }
    TRY_ASSIGN(const std::optional<std::size_t> room, roomUnder(std::string(qgroups).append("/").append(name), system));
    if (room && (!least || *room < *least)) {
      least = room;
    }
  }
  return least;
}

}  // namespace

Result<BtrfsRoom> btrfsRoom(const File& file) {
  TRY_ASSIGN(const std::string directory, sysfsDirectory(file));
  System& system = file.system();
  BtrfsRoom room{0, 0, std::nullopt};
  TRY_ASSIGN(const std::uint64_t nodeSize, readNumber(directory + "/nodesize", system));
  room.nodeSize = static_cast<std::size_t>(nodeSize);
  for (const char* name : {"/allocation/data/bytes_may_use", "/allocation/data/bytes_reserved"}) {
    TRY_ASSIGN(const std::uint64_t held, readNumber(directory + name, system));
    room.dataHeld += static_cast<std::size_t>(held);
  }
  // Without quotas the directory has no qgroups.
  const Result<File> qgroups = File::open(directory + "/qgroups", O_RDONLY | O_DIRECTORY, system);
  if (!qgroups.ok()) {
    return room;
  }
  TRY_ASSIGN(const std::uint64_t subvolume, subvolumeId(file));
  TRY_ASSIGN(room.quota, quotaRoom(qgroups.value(), subvolume));
  return room;
}

}  // namespace kbrotate
