// The tool's entry: one run from the command line to the rewritten file
// (runTool).
#include <unistd.h>

#include <new>

#include "base/file.h"
#include "base/program_start.h"
#include "cli/run.h"

// Memory that runs out outside a Buffer (a path, the layout list, the text
// of a failure) ends the run here, as every failure does: with one line and
// status 1. Nothing allocates while the file is part written, so it is whole;
// the unwinding closes every descriptor. The line is written as it stands,
// needing no memory.
int main(int argc, char** argv) {
  kbrotate::startProgram();
  try {
    return kbrotate::runTool(argc, argv, kbrotate::System::real());
  } catch (const std::bad_alloc&) {
    static_cast<void>(kbrotate::writeAll(STDOUT_FILENO, kbrotate::outOfMemoryLine, kbrotate::System::real()));
    return 1;
  }
}
