// The configuration file while one run has it: open, locked, read, and
// written back so that whoever rereads it at every change sees a whole file.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/error.h"
#include "base/file.h"
#include "base/system.h"
#include "cycling/new_config.h"

namespace kbrotate {

// How long a run waits for another run (or any program that locks the file)
// to finish with the configuration file before it gives up.
inline constexpr std::chrono::milliseconds defaultLockTimeout{5000};

// The configuration file, open and locked, with the bytes it held. The lock
// is held from before the read until the object goes, so runs started
// together take their turns and each advances the layout by one step.
class CurrentConfig {
 public:
  // Opens the configuration file at `configFile`, takes an exclusive lock on
  // it and reads it. Fails with the open, lock or read failure, the
  // over-long-line failure, "another process holds a lock on PATH; ..." when
  // the lock is still held by another after `lockTimeout`, or at once for a
  // pipe or socket, which has no content to rewrite in place.
  static Result<CurrentConfig> read(const std::string& configFile, System& system,
                                    std::chrono::milliseconds lockTimeout);

  [[nodiscard]] std::string_view content() const { return content_.view(); }

  // Writes `newConfig`, made from content(), into the file in place. The
  // file keeps its identity, owner and permission bits, and every state it
  // passes through is whole: the previous content, the new one, or while it
  // shrinks the new one followed by line feeds up to the previous length.
  //   - Nothing changes: no call touches the file.
  //   - Same length or longer: one write from the first changed byte to the
  //     last (to the end when the length changes).
  //   - Shorter: one write of the new content padded with line feeds to the
  //     previous length, a flush to the disk, then a cut to the new length.
  // Signals that can be held wait until the file is whole again. When a step
  // fails, the previous content is put back and the failure returned; its
  // text says whether putting it back failed too. A device gets the new
  // content written at its position.
  [[nodiscard]] Status write(const NewConfig& newConfig);

 private:
  CurrentConfig(File file, Buffer content, bool regular, std::unique_ptr<Error> notWritable)
      : file_(std::move(file)), content_(std::move(content)), regular_(regular), notWritable_(std::move(notWritable)) {}

  [[nodiscard]] Status restore(const NewConfig& newConfig, const Error& failure);

  File file_;
  Buffer content_;
  bool regular_;
  // Why the file could not be opened for writing, if it could not; the
  // failure is returned only once the content has been read and found sound.
  std::unique_ptr<Error> notWritable_;
};

// The tool's names for the two halves.
inline Result<CurrentConfig> readCurrentConfig(const std::string& configFile, System& system = System::real(),
                                               std::chrono::milliseconds lockTimeout = defaultLockTimeout) {
  return CurrentConfig::read(configFile, system, lockTimeout);
}
inline Status writeNewConfig(CurrentConfig& config, const NewConfig& newConfig) { return config.write(newConfig); }

}  // namespace kbrotate
