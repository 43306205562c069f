// kbrotate-sway-apply FILE: the program around runApply (apply.h).
#include <unistd.h>

#include <new>

#include "base/file.h"
#include "base/program_start.h"
#include "sway/apply.h"

// Memory that runs out ends the run here with one line and status 1.
int main(int argc, char** argv) {
  kbrotate::startProgram();
  try {
    return kbrotate::sway::runApply(argc, argv, kbrotate::System::real());
  } catch (const std::bad_alloc&) {
    static_cast<void>(kbrotate::writeAll(STDOUT_FILENO, kbrotate::sway::outOfMemoryLine, kbrotate::System::real()));
    return 1;
  }
}
