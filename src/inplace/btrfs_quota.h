// The room that a btrfs quota (a qgroup limit) leaves a file's subvolume.
#pragma once

#include <cstddef>
#include <optional>

#include "base/file.h"
#include "base/result.h"

namespace kbrotate {

// How many bytes more the qgroup of the subvolume that holds the file on
// btrfs `file` lets it take, as the kernel counts it when a write asks for
// room: the limit less what the qgroup refers to and holds reserved, the
// least of its limits on referenced and exclusive bytes. Nothing when quotas
// are off or the qgroup has no limit. Read from /sys/fs/btrfs/FSID/qgroups,
// which shows the qgroup of the subvolume itself (0/ID), not those it is
// assigned to. Fails with the failure of the ioctl or of a read of sysfs
// when it cannot be told.
Result<std::optional<std::size_t>> btrfsQuotaRoom(const File& file);

}  // namespace kbrotate
