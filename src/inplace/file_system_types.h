// The types of file system (statfs f_type) that the room check tells apart,
// by the names the kernel's headers give them. The ones those headers may
// lack are defined here: bcachefs came into them after the kernel of Debian
// 12 (6.1), and ZFS, not part of the kernel, is in none.
#pragma once

#include <linux/magic.h>

#ifndef BCACHEFS_SUPER_MAGIC
#define BCACHEFS_SUPER_MAGIC 0xca451a4e
#endif
#ifndef ZFS_SUPER_MAGIC
#define ZFS_SUPER_MAGIC 0x2fc12fc1
#endif
