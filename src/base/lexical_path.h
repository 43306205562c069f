// Paths as text: cleaning, joining and the directory part, without asking the
// file system.
#pragma once

#include <string>
#include <string_view>

namespace kbrotate {

// `path` made lexically clean: repeated slashes become one, "." elements go,
// each ".." removes the element before it (one right after the root is
// dropped; a leading ".." of a relative path stays), a trailing slash goes
// unless the path is the root, and an empty result becomes ".".
std::string cleanPath(std::string_view path);

// The non-empty elements joined by slashes and cleaned; "" when all are empty.
std::string joinPath(std::string_view first, std::string_view second);

// Everything up to and including the last slash of `path`, cleaned: "." for
// a path without a slash.
std::string directoryOf(std::string_view path);

}  // namespace kbrotate
