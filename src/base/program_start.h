// What each of the programs does first, before it reads its arguments.
#pragma once

namespace kbrotate {

// Makes the process safe to run whatever it was started with: SIGXFSZ is
// ignored, so that a write past the file-size limit fails (EFBIG) and is
// reported instead of killing the program; SIGCHLD is at its default, so
// that a child is there to be waited for; and each of the descriptors 0,
// 1 and 2 that is closed gets /dev/null, so that no file the program opens
// takes the number of a standard stream and receives its output. These
// descriptors belong to the process, as the standard streams do, and are
// never closed. Where /dev/null cannot be opened (a bare chroot), the rest
// stay closed and the program goes on. Nothing follows from a failure here,
// so these calls go straight to the kernel, not through the seam.
void startProgram();

}  // namespace kbrotate
