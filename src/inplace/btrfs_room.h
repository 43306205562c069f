// The room btrfs leaves a write into a file: its data space and its quotas
// (qgroup limits), as the file system's counters in sysfs show them.
#pragma once

#include <cstddef>
#include <optional>

#include "base/error.h"
#include "base/file.h"

namespace kbrotate {

struct BtrfsRoom {
  // The bytes of the data space that writes not yet on the disk have taken
  // (bytes_may_use and bytes_reserved), which statfs still shows as free.
  std::size_t dataHeld;
  // The size of a metadata node, which a write under a quota takes past its
  // data.
  std::size_t nodeSize;
  // How many bytes more the quotas let the file's subvolume take: the least
  // room under the limits that may apply to it. Nothing when quotas are off
  // or no such limit is set.
  std::optional<std::size_t> quota;
};

// The room of btrfs `file`, read from /sys/fs/btrfs/FSID. The quotas that may
// apply are the limits of the subvolume's own qgroup (0/ID) and of every
// qgroup of a higher level (1/N and up): sysfs does not show which of those
// the subvolume is assigned to, so each counts as if it held the subvolume.
// For each, the room is the limit less what the qgroup refers to (or holds
// exclusively) and holds reserved, as the kernel counts it when a write asks
// for room. Fails with the failure of the ioctl or of a read of sysfs when it
// cannot be told.
Result<BtrfsRoom> btrfsRoom(const File& file);

}  // namespace kbrotate
