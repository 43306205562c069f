// The new content of the configuration file, as edits of its previous bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffer.h"
#include "cycling/layouts.h"

namespace kbrotate {

// The bytes that make a line of the configuration file a target line.
inline constexpr std::string_view targetMarker = "kb_layout";

// Whether `line` contains "kb_layout" anywhere, comments included. This is
// what a target line is; rewriteConfig finds the same lines faster by jumping
// between markers, and the tests and fuzzers hold it to this definition.
inline bool isTargetLine(std::string_view line) { return line.find(targetMarker) != std::string_view::npos; }

// The new content of the configuration file: its previous bytes with a few
// spans replaced. Each edit keeps only the bytes that really change, and
// remembers the ones it replaces, so the new content can be made in the
// buffer of the previous one and turned back again without a second copy of
// the file.
class NewConfig {
 public:
  explicit NewConfig(std::string_view previous) : previous_(previous), size_(previous.size()) {}

  // Replaces the bytes [begin, end) of the previous content with `text`.
  // Replacements must come in the order of the content and not overlap.
  // Bytes that `text` shares with them at either end are left out of the
  // edit; an edit that changes nothing is dropped.
  void replace(std::size_t begin, std::size_t end, std::string_view text);

  // The sizes of the previous and the new content in bytes.
  [[nodiscard]] std::size_t previousSize() const { return previous_.size(); }
  [[nodiscard]] std::size_t size() const { return size_; }

  // Whether any byte changes.
  [[nodiscard]] bool changes() const { return !edits_.empty(); }

  // Where the first changed byte is, the same in both contents; only when
  // changes(). The new content and the previous one hold the same bytes
  // before it.
  [[nodiscard]] std::size_t firstChange() const { return edits_.front().begin; }

  // When both contents have the same size: the end of the last changed byte;
  // they hold the same bytes after it. Only when changes().
  [[nodiscard]] std::size_t changeEnd() const { return edits_.back().end; }

  // Turns `bytes`, which holds the previous content, into the new content in
  // place. Its capacity must be at least size().
  void apply(Buffer& bytes) const;

  // Turns `bytes`, which holds the new content, back into the previous
  // content in place. Its capacity must be at least previousSize().
  void undo(Buffer& bytes) const;

 private:
  struct Edit {
    std::size_t begin;  // in the previous content
    std::size_t end;
    std::string text;      // the new bytes
    std::string replaced;  // the previous bytes [begin, end)

    // How many bytes longer the new content is for this edit.
    [[nodiscard]] std::ptrdiff_t growth() const {
      return static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(replaced.size());
    }
  };

  // Moves the unchanged stretches between the edits from where they are in
  // one content to where they are in the other; `forward` goes from the
  // previous content to the new one.
  void moveUnchanged(char* bytes, bool forward) const;

  std::string_view previous_;
  std::vector<Edit> edits_;
  std::size_t size_;
};

// The new content for the configuration bytes `text`: every target line
// rewritten by toggleLine against `layouts`, every other line kept byte for
// byte, and each line ended by a single line feed.
NewConfig rewriteConfig(std::string_view text, const LayoutList& layouts);

}  // namespace kbrotate
