#include "cycling/config_rewrite.h"

#include <fcntl.h>

#include <cstring>
#include <utility>

#include "cycling/line_reader.h"

namespace kbrotate {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The index of the first `byte` in `text` at or after `from`, or npos.
std::size_t findByte(std::string_view text, char byte, std::size_t from) {
  if (from >= text.size()) {
    return npos;
  }
  const void* found = std::memchr(text.data() + from, byte, text.size() - from);
  return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The index of the first "kb_layout" at or after `from`, or npos. memchr
// skips to each "k" at the speed of the C library's vector code.
std::size_t findTargetMarker(std::string_view text, std::size_t from) {
  for (;;) {
    from = findByte(text, targetMarker.front(), from);
    if (from == npos || text.substr(from, targetMarker.size()) == targetMarker) {
      return from;
    }
    ++from;
  }
}

// The index of the first carriage return at or after `from` that belongs to
// a line end: one directly before a line feed or at the end of the text.
std::size_t findLineEndCarriageReturn(std::string_view text, std::size_t from) {
  for (;;) {
    from = findByte(text, '\r', from);
    if (from == npos || from + 1 == text.size() || text[from + 1] == '\n') {
      return from;
    }
    ++from;
  }
}

// The start of the line that holds the byte at `index`, searching no further
// back than `lineStart`, which is known to start a line.
std::size_t startOfLine(std::string_view text, std::size_t lineStart, std::size_t index) {
  const void* lineFeed = ::memrchr(text.data() + lineStart, '\n', index - lineStart);
  return lineFeed == nullptr ? lineStart
                             : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - text.data()) + 1;
}

Status restorePrevious(const CurrentConfig& config, const Error& failure) {
  iovec previous{const_cast<char*>(config.content.view().data()), config.content.size()};
  Status restored = config.file.write({&previous, 1}, 0);
  if (restored.ok()) {
    restored = config.file.truncate(static_cast<off_t>(config.content.size()));
  }
  if (restored.ok()) {
    return Error(failure.text() + " (the file keeps its previous content)");
  }
  return Error(failure.text() + " (putting the previous content back failed too: " + restored.error().text() + ")");
}

}  // namespace

void NewConfig::replace(std::size_t begin, std::size_t end, std::string text) {
  size_ = size_ - (end - begin) + text.size();
  edits_.push_back({begin, end, std::move(text)});
}

std::vector<iovec> NewConfig::pieces() const {
  std::vector<iovec> pieces;
  pieces.reserve(2 * edits_.size() + 1);
  auto add = [&pieces](std::string_view bytes) {
    if (!bytes.empty()) {
      // writev only reads through these pointers.
      pieces.push_back({const_cast<char*>(bytes.data()), bytes.size()});
    }
  };
  std::size_t kept = 0;
  for (const Edit& edit : edits_) {
    add(previous_.substr(kept, edit.begin - kept));
    add(edit.text);
    kept = edit.end;
  }
  add(previous_.substr(kept));
  return pieces;
}

std::string NewConfig::toString() const {
  std::string content;
  content.reserve(size_);
  for (const iovec& piece : pieces()) {
    content.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
  }
  return content;
}

NewConfig rewriteConfig(std::string_view text, const LayoutList& layouts) {
  NewConfig newConfig(text);
  // Rather than walking every line, jump between the two things that change
  // bytes: target lines, and carriage returns that belong to a line end.
  std::size_t lineStart = 0;  // every line before this has been dealt with
  std::size_t target = findTargetMarker(text, 0);
  std::size_t carriageReturn = findLineEndCarriageReturn(text, 0);
  while (target != npos || carriageReturn != npos) {
    // A carriage return that ends a line comes right before that line's end,
    // so one before the marker ends an earlier line: an edit of its own. The
    // one that ends the target's line goes with the rewritten line.
    if (carriageReturn < target) {
      newConfig.replace(carriageReturn, carriageReturn + 1, {});
      lineStart = carriageReturn + 2;
      carriageReturn = findLineEndCarriageReturn(text, lineStart);
      continue;
    }
    const std::size_t targetLineStart = startOfLine(text, lineStart, target);
    const std::size_t lineFeed = findByte(text, '\n', target);
    const std::size_t lineEnd = lineFeed == npos ? text.size() : lineFeed;
    const std::string_view line = text.substr(targetLineStart, lineEnd - targetLineStart);
    std::string newLine = toggleLine(dropCarriageReturn(line), layouts);
    if (newLine != line) {
      newConfig.replace(targetLineStart, lineEnd, std::move(newLine));
    }
    lineStart = lineEnd + 1;
    target = findTargetMarker(text, lineStart);
    if (carriageReturn < lineStart) {
      carriageReturn = findLineEndCarriageReturn(text, lineStart);
    }
  }
  if (!text.empty() && text.back() != '\n') {
    newConfig.replace(text.size(), text.size(), "\n");
  }
  return newConfig;
}

Result<CurrentConfig> readCurrentConfig(const std::string& configFile) {
  // The file is opened for writing up front: the lock has to cover both the
  // read and the write, or two runs at once would lose a step or the file.
  std::optional<Error> notWritable;
  Result<File> file = File::open(configFile, O_RDWR);
  if (!file.ok()) {
    // A file that can be read but not written is still read first, so that a
    // fault in its content is reported before the missing write access.
    notWritable = file.error();
    file = File::open(configFile, O_RDONLY);
    if (!file.ok()) {
      return file.error();
    }
  }
  Result<bool> locked = file.value().lock(lockTimeout);
  if (!locked.ok()) {
    return locked.error();
  }
  if (!locked.value()) {
    return Error("another process holds a lock on " + configFile + "; gave up after " +
                 std::to_string(lockTimeout.count()) + " s and changed nothing");
  }
  Result<struct stat> status = file.value().status();
  if (!status.ok()) {
    return status.error();
  }
  Result<Buffer> content = readLines(file.value(), status.value());
  if (!content.ok()) {
    return content.error();
  }
  return CurrentConfig{std::move(file.value()), status.value(), std::move(content.value()), std::move(notWritable)};
}

Status writeNewConfig(const CurrentConfig& config, const NewConfig& newConfig) {
  if (config.notWritable) {
    return *config.notWritable;
  }
  std::vector<iovec> pieces = newConfig.pieces();
  if (!S_ISREG(config.status.st_mode)) {
    // A device or a pipe has no length to cut and no content to put back.
    return config.file.write(pieces, -1);
  }
  // Overwrite in place rather than truncate first: a write that fails then
  // leaves the previous bytes where they can still be put back.
  Status written = config.file.write(pieces, 0);
  if (written.ok()) {
    written = config.file.truncate(static_cast<off_t>(newConfig.size()));
  }
  if (written.ok()) {
    return {};
  }
  return restorePrevious(config, written.error());
}

Status cycleKbLayout(const std::string& configFile, const std::string& layoutFile) {
  Result<LayoutList> layouts = readLayouts(layoutFile);
  if (!layouts.ok()) {
    return layouts.error();
  }
  Result<CurrentConfig> config = readCurrentConfig(configFile);
  if (!config.ok()) {
    return config.error();
  }
  const NewConfig newConfig = rewriteConfig(config.value().content.view(), layouts.value());
  return writeNewConfig(config.value(), newConfig);
}

}  // namespace kbrotate
