// Words of the user's files shown in a failure line: quoted so that a value
// that holds quotes reads unambiguously, and bounded so that the line stays
// short whatever the files hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kbrotate {

// The most bytes of one word that a failure line shows.
inline constexpr std::size_t maxQuotedLength = 100;

// Whether quote() shows all of `text`: it holds at most maxQuotedLength
// bytes and leaves one of the quotes ' " ` free.
bool isQuotable(std::string_view text);

// `text` between the first of the quotes ' " ` that it does not hold:
// 'us', "'us,np'", `"it's"`. A text longer than maxQuotedLength bytes shows
// its first bytes, cut between two characters, followed by " and N bytes
// more". A text that holds all three quotes is set between « and ».
std::string quote(std::string_view text);

}  // namespace kbrotate
