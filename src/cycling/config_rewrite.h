// One cycle: the configuration file's target lines move to the next layout.
#pragma once

#include <sys/stat.h>
#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cycling/buffer.h"
#include "cycling/error.h"
#include "cycling/file.h"
#include "cycling/layouts.h"

namespace kbrotate {

// The bytes that make a line of the configuration file a target line.
inline constexpr std::string_view targetMarker = "kb_layout";

// How long a run waits for another run (or any program that locks the file)
// to finish with the configuration file before it gives up.
inline constexpr std::chrono::seconds lockTimeout{5};

// Whether `line` contains "kb_layout" anywhere, comments included.
inline bool isTargetLine(std::string_view line) { return line.find(targetMarker) != std::string_view::npos; }

// The new content of the configuration file: its previous bytes with some
// spans replaced. Unchanged stretches are never copied.
class NewConfig {
 public:
  explicit NewConfig(std::string_view previous) : previous_(previous), size_(previous.size()) {}

  // Replaces the bytes [begin, end) of the previous content with `text`.
  // Replacements must come in the order of the content and not overlap.
  void replace(std::size_t begin, std::size_t end, std::string text);

  // The size of the new content in bytes.
  [[nodiscard]] std::size_t size() const { return size_; }

  // The new content as pieces for writev(2), in order. They point into the
  // previous content and into this object.
  [[nodiscard]] std::vector<iovec> pieces() const;

  // The new content as one string.
  [[nodiscard]] std::string toString() const;

 private:
  struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
  };

  std::string_view previous_;
  std::vector<Edit> edits_;
  std::size_t size_;
};

// The new content for the configuration bytes `text`: every target line
// rewritten by toggleLine against `layouts`, every other line kept byte for
// byte, and each line ended by a single line feed.
NewConfig rewriteConfig(std::string_view text, const LayoutList& layouts);

// The configuration file, open and locked, with the bytes it held.
struct CurrentConfig {
  File file;
  struct stat status;
  Buffer content;
  // Why the file could not be opened for writing, if it could not; the
  // failure is returned only once the content has been read and found sound.
  std::optional<Error> notWritable;
};

// Opens the configuration file at `configFile`, takes an exclusive lock on it
// and reads it. Fails with the open, lock or read failure, the over-long-line
// failure, or "another process holds a lock on PATH; ..." when the lock is
// still held by another after lockTimeout.
Result<CurrentConfig> readCurrentConfig(const std::string& configFile);

// Writes `newConfig` into the file of `config` in place and cuts it to the
// new length. The file keeps its identity, owner and permission bits. When a
// write fails, the previous content is put back and the failure returned; its
// text says whether putting it back failed too.
Status writeNewConfig(const CurrentConfig& config, const NewConfig& newConfig);

// Performs one cycle: reads the layout list at `layoutFile`, then rewrites
// the configuration file at `configFile`. Nothing is written when any step
// before the write fails.
Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile);

}  // namespace kbrotate
