// kbrotate-sway-apply FILE: hands the keyboard layout settings of FILE, a
// file that sway's configuration includes, to the running sway through its
// command socket, so that a switch is applied without sway reading its whole
// configuration again. A failure is one line on standard output.
#include <unistd.h>

#include <new>
#include <string>

#include "base/file.h"
#include "sway/apply.h"

namespace kbrotate::sway {
namespace {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

int run(int argc, const char* const* argv, System& system) {
  if (argc != 2 || *argv[1] == '\0') {
    static_cast<void>(writeAll(
        STDOUT_FILENO, "usage: kbrotate-sway-apply FILE   (after kbrotate -c FILE -l LIST has succeeded)\n", system));
    return exitUsage;
  }
  const Status applied = applyLayouts(argv[1], system);
  if (applied.ok()) {
    return exitSuccess;
  }
  static_cast<void>(writeAll(STDOUT_FILENO, failureLine(applied.error()), system));
  return exitFailure;
}

}  // namespace
}  // namespace kbrotate::sway
int main(int argc, char** argv) {
  try {
    return kbrotate::sway::run(argc, argv, kbrotate::System::real());
  } catch (const std::bad_alloc&) {
    static_cast<void>(
        kbrotate::writeAll(STDOUT_FILENO, "kbrotate-sway-apply: Cannot allocate memory\n", kbrotate::System::real()));
    return 1;
  }
}
