#include "cycling/no_layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cycling/line_cursor.h"
#include "cycling/new_config.h"
#include "cycling/quote.h"
#include "cycling/toggle_line.h"
#include "cycling/white_space.h"

namespace kbrotate {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// How many layouts of the list a failure names before it counts the rest.
constexpr std::size_t layoutsNamed = 5;
// How many lines a piece of advice gives for the list, at most.
constexpr std::size_t listLinesGiven = 8;

// The words of `code`, split at every run of white space.
std::vector<std::string_view> splitWords(std::string_view code) {
  std::vector<std::string_view> words;
  for (std::string_view word = takeWord(code); !word.empty(); word = takeWord(code)) {
    words.push_back(word);
  }
  return words;
}

// A word of the configuration taken apart: the name of the layout or group
// it holds, and what it is written with before and after that name.
struct Shape {
  std::string_view before;  // what follows no "=" up to the name: quotes
  std::string_view name;    // after the last "=", without quotes, trailing commas and semicolons
  std::string_view after;   // the quotes, commas and semicolons after it
};

Shape shapeOf(std::string_view word) {
  std::string_view name = word;
  if (const std::size_t equals = name.rfind('='); equals != npos) {
    name.remove_prefix(equals + 1);
  }
  while (!name.empty() && (name.back() == ',' || name.back() == ';')) {
    name.remove_suffix(1);
  }
  while (!name.empty() && (name.front() == '"' || name.front() == '\'')) {
    name.remove_prefix(1);
  }
  while (!name.empty() && (name.back() == '"' || name.back() == '\'' || name.back() == ',' || name.back() == ';')) {
    name.remove_suffix(1);
  }
  const auto start = static_cast<std::size_t>(name.data() - word.data());
  return {word.substr(0, start), name, word.substr(start + name.size())};
}

// The layout a word names however it is written. The key itself
// ("kb_layout") names none.
std::string_view bareName(std::string_view word) {
  if (word.find('=') == npos && word.find(targetMarker) != npos) {
    return {};
  }
  return shapeOf(word).name;
}

// The members of a group ("us,ru"), or none when `name` is no group.
std::vector<std::string_view> membersOf(std::string_view name) {
  std::vector<std::string_view> members;
  if (name.find(',') == npos) {
    return members;
  }
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(name.find(',', start), name.size());
    members.push_back(name.substr(start, end - start));
    if (end == name.size()) {
      break;
    }
    start = end + 1;
  }
  const bool whole = std::none_of(members.begin(), members.end(), [](std::string_view member) {
    return member.empty() || member.find_first_of("\"'") != npos;
  });
  return whole ? members : std::vector<std::string_view>{};
}

// How a text of the configuration relates to the layouts of the list.
enum class Likeness {
  none,     // it names none of them
  same,     // it is one of them, byte for byte
  written,  // it names one of them, written another way
  grouped,  // it is a group of layouts, one of them in the list
};

// The list's own layout whose name is `name`, or an empty text.
std::string_view listedAs(std::string_view name, const LayoutList& layouts) {
  const auto found = std::find_if(layouts.layouts().begin(), layouts.layouts().end(),
                                  [&](std::string_view layout) { return bareName(layout) == name; });
  return found == layouts.layouts().end() ? std::string_view() : *found;
}

Likeness likenessOf(std::string_view text, const LayoutList& layouts) {
  if (layouts.contains(text)) {
    return Likeness::same;
  }
  const std::string_view name = bareName(text);
  if (name.empty()) {
    return Likeness::none;
  }
  if (!listedAs(name, layouts).empty()) {
    return Likeness::written;
  }
  const std::vector<std::string_view> members = membersOf(name);
  const bool listed = std::any_of(members.begin(), members.end(),
                                  [&](std::string_view member) { return !listedAs(member, layouts).empty(); });
  return listed ? Likeness::grouped : Likeness::none;
}

// A word that starts a command: a key binding, or a program that sets the
// layout of the running compositor.
bool isCommandWord(std::string_view word) {
  return word.starts_with("bind") || word.find("exec") != npos || word.find("swaymsg") != npos ||
         word.find("hyprctl") != npos;
}

// One step of advice: what to write, and where.
struct Piece {
  enum class Kind {
    writeList,   // make the list `lines`
    shapeList,   // put `before` and `after` around each layout of the list
    replace,     // put `text` in place of words first..last of the line
    breakAfter,  // move what follows word `last` of the line to a line of its own
    ownFile,     // keep the setting `text` in a file of its own, which -c names
  };
  Kind kind = Kind::replace;
  std::size_t line = 0;
  std::size_t first = 0;  // words first..last (counted from 1) of the line's code
  std::size_t last = 0;
  std::size_t words = 0;  // how many words the line's code holds
  std::string_view old;   // those words as the line holds them
  std::string text;
  // Owned: a shape may come from a word made here (a group joined from its
  // words), which is gone before the advice is written.
  std::string before;
  std::string after;
  std::vector<std::string> lines;
};

// A way to a working key: its pieces, done in order.
struct Way {
  std::string_view name;  // "switch whole groups", or empty when it is the only way
  std::vector<Piece> pieces;
};

// What is wrong with the run, on which line, and the ways to mend it.
struct Finding {
  enum class Problem {
    noTargetLine,   // no line holds the marker
    commentsOnly,   // the marker stands only in comments
    noValue,        // the line's last word names no layout at all
    notListed,      // the line's last word is no layout of the list
    otherwise,      // the line holds a layout of the list, not as its last word as the list writes it
    followsItself,  // the line's layout is followed by itself in the list
    onlyLayout,     // the line's layout is the only one of the list
  };
  Problem problem = Problem::noTargetLine;
  std::size_t line = 0;
  std::string_view word;    // the line's last word
  std::string_view reason;  // why the ways are needed
  std::vector<Way> ways;
};

// The names of the layouts of the list, each once, in the list's order; or
// only those that are single layouts, no groups.
std::vector<std::string_view> namesOf(const LayoutList& layouts, bool singleOnly = false) {
  std::vector<std::string_view> names;
  for (const std::string_view layout : layouts.layouts()) {
    const std::string_view name = bareName(layout);
    if (!name.empty() && (!singleOnly || membersOf(name).empty()) &&
        std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  return names;
}

std::string shaped(const Shape& shape, std::string_view name) {
  return std::string(shape.before).append(name).append(shape.after);
}

// The piece that makes the list `names`, each written as `shape` writes its
// name; none when the list is that already.
std::vector<Piece> listPieces(const std::vector<std::string_view>& names, const Shape& shape,
                              const LayoutList& layouts) {
  std::vector<std::string> lines;
  lines.reserve(names.size());
  for (const std::string_view name : names) {
    lines.push_back(shaped(shape, name));
  }
  const auto listed = layouts.layouts();
  if (std::equal(lines.begin(), lines.end(), listed.begin(), listed.end())) {
    return {};
  }
  const bool bare =
      std::all_of(listed.begin(), listed.end(), [](std::string_view layout) { return bareName(layout) == layout; });
  if (bare && names.size() == listed.size() && std::equal(names.begin(), names.end(), listed.begin()) &&
      (lines.size() > listLinesGiven || !std::all_of(lines.begin(), lines.end(), isQuotable))) {
    Piece piece;
    piece.kind = Piece::Kind::shapeList;
    piece.before = shape.before;
    piece.after = shape.after;
    return {piece};
  }
  Piece piece;
  piece.kind = Piece::Kind::writeList;
  piece.lines = std::move(lines);
  return {piece};
}

// Where a line's words stand that a piece of advice replaces.
struct Span {
  std::size_t line;
  std::size_t first;  // counted from 0
  std::size_t last;
  std::size_t words;
  std::string_view old;
};

// A piece of advice about the words of `span`.
Piece pieceAt(Piece::Kind kind, const Span& span) {
  Piece piece;
  piece.kind = kind;
  piece.line = span.line;
  piece.first = span.first + 1;
  piece.last = span.last + 1;
  piece.words = span.words;
  piece.old = span.old;
  return piece;
}

Piece replacePiece(const Span& span, std::string text) {
  Piece piece = pieceAt(Piece::Kind::replace, span);
  piece.text = std::move(text);
  return piece;
}

// The piece that moves what follows the words of `span` to a line of its
// own, when anything follows them. It goes before any piece that replaces
// them, which would make its quote of them wrong.
std::vector<Piece> endingAfter(const Span& span) {
  if (span.last + 1 == span.words) {
    return {};
  }
  Span word = span;
  word.first = span.last;
  return {pieceAt(Piece::Kind::breakAfter, word)};
}

// The ways to mend a group `joined` that is a layout of the list, or names
// one, when no other line switches: switch whole groups, each member first
// in turn, or single layouts, the group's first listed member in its place.
std::vector<Way> groupWays(const Span& span, std::string_view joined, const LayoutList& layouts) {
  const Shape shape = shapeOf(joined);
  const std::vector<std::string_view> members = membersOf(shape.name);
  const bool spaced = span.first != span.last;
  const std::vector<Piece> ending = endingAfter(span);
  std::vector<Way> ways;

  std::vector<std::string> rotations;
  for (std::size_t first = 0; first < members.size(); ++first) {
    std::string rotation;
    for (std::size_t i = 0; i < members.size(); ++i) {
      rotation.append(i == 0 ? "" : ",").append(members[(first + i) % members.size()]);
    }
    if (std::find(rotations.begin(), rotations.end(), rotation) == rotations.end()) {
      rotations.push_back(std::move(rotation));
    }
  }
  if (rotations.size() >= 2 && rotations.size() <= listLinesGiven) {
    std::vector<std::string_view> names(rotations.begin(), rotations.end());
    Way whole{"switch whole groups", ending};
    if (spaced) {
      whole.pieces.push_back(replacePiece(span, std::string(joined)));
    }
    for (Piece& piece : listPieces(names, shape, layouts)) {
      whole.pieces.push_back(std::move(piece));
    }
    ways.push_back(std::move(whole));
  }

  std::vector<std::string_view> names = namesOf(layouts, true);
  for (const std::string_view member : members) {
    if (names.size() < 2 && std::find(names.begin(), names.end(), member) == names.end()) {
      names.push_back(member);
    }
  }
  const auto listedMember = std::find_if(members.begin(), members.end(), [&](std::string_view member) {
    return std::find(names.begin(), names.end(), member) != names.end();
  });
  if (names.size() >= 2 && listedMember != members.end()) {
    Way single{"switch single layouts", ending};
    single.pieces.push_back(replacePiece(span, shaped(shape, *listedMember)));
    for (Piece& piece : listPieces(names, shape, layouts)) {
      single.pieces.push_back(std::move(piece));
    }
    ways.push_back(std::move(single));
  }
  return ways;
}

// The ways to make the words of `span`, which read `joined` once their white
// space is gone, a layout that switches. `alone` says whether no other line
// switches, so that the list may change.
std::vector<Way> waysFor(const Span& span, std::string_view joined, const LayoutList& layouts, bool alone) {
  const Shape shape = shapeOf(joined);
  const bool spaced = span.first != span.last;
  const std::vector<Piece> ending = endingAfter(span);
  // What follows the words goes first, so that they stay what the pieces
  // after it name.
  const auto withEnding = [&](std::vector<Piece> pieces) {
    pieces.insert(pieces.begin(), ending.begin(), ending.end());
    return pieces;
  };
  switch (likenessOf(joined, layouts)) {
    case Likeness::none:
      return {};
    case Likeness::same:
      return {
          {{},
           withEnding(spaced ? std::vector<Piece>{replacePiece(span, std::string(joined))} : std::vector<Piece>{})}};
    case Likeness::written: {
      if (!alone) {
        return {{{}, withEnding({replacePiece(span, std::string(listedAs(shape.name, layouts)))})}};
      }
      std::vector<Piece> pieces;
      if (spaced) {
        pieces.push_back(replacePiece(span, std::string(joined)));
      }
      const std::vector<Piece> list = listPieces(namesOf(layouts), shape, layouts);
      pieces.insert(pieces.end(), list.begin(), list.end());
      return {{{}, withEnding(std::move(pieces))}};
    }
    case Likeness::grouped:
      break;
  }
  if (alone) {
    return groupWays(span, joined, layouts);
  }
  // The list stays: the group gives way to its first member that the list
  // holds, as the list writes it.
  const std::vector<std::string_view> members = membersOf(shape.name);
  const auto listedMember = std::find_if(members.begin(), members.end(),
                                         [&](std::string_view member) { return !listedAs(member, layouts).empty(); });
  return {{{}, withEnding({replacePiece(span, std::string(listedAs(*listedMember, layouts)))})}};
}

// The setting that a command sets, for a file of its own: the words from the
// key (or from what follows "swaymsg") to the layout, or "KEY = LAYOUT" for
// a command that sets a key ("hyprctl keyword input:kb_layout us").
std::string settingOf(const std::vector<std::string_view>& words, std::size_t key, std::size_t layout) {
  std::string setting;
  if (key > 0 && words[key - 1] == "keyword") {
    setting.append(words[key]).append(" = ").append(words[layout]);
  } else {
    std::size_t start = key;
    for (std::size_t i = 0; i < key; ++i) {
      if (words[i].find("swaymsg") != npos) {
        start = i + 1;
      }
    }
    for (std::size_t i = start; i <= layout; ++i) {
      setting.append(i == start ? "" : " ").append(words[i]);
    }
  }
  while (!setting.empty() && (setting.front() == '\'' || setting.front() == '"')) {
    setting.erase(0, 1);
  }
  while (!setting.empty() && (setting.back() == '\'' || setting.back() == '"')) {
    setting.pop_back();
  }
  return setting;
}

// What is wrong with one target line whose code holds `words`, and the ways
// to mend it; or nothing. `alone` says whether no other line switches.
struct LineFinding {
  Finding::Problem problem = Finding::Problem::notListed;
  std::string_view reason;
  std::vector<Way> ways;
};

LineFinding examineLine(std::size_t number, std::string_view code, const std::vector<std::string_view>& words,
                        const LayoutList& layouts, bool alone) {
  const std::size_t last = words.size() - 1;
  const auto textOf = [&](std::size_t first, std::size_t end) {
    const auto from = static_cast<std::size_t>(words[first].data() - code.data());
    const auto to = static_cast<std::size_t>(words[end].data() + words[end].size() - code.data());
    return code.substr(from, to - from);
  };
  const auto spanOf = [&](std::size_t first, std::size_t end) {
    return Span{number, first, end, words.size(), textOf(first, end)};
  };

  if (layouts.contains(words[last])) {
    if (!alone) {
      return {};
    }
    // It is a layout of the list, which follows it with itself.
    LineFinding found{Finding::Problem::followsItself, {}, {}};
    if (!membersOf(bareName(words[last])).empty()) {
      found.reason = "a group is matched whole, as one layout";
      found.ways = groupWays(spanOf(last, last), words[last], layouts);
    } else if (namesOf(layouts).size() >= 2) {
      found.reason = "a layout follows itself where the list repeats it";
      found.ways = {{{}, listPieces(namesOf(layouts), shapeOf(words[last]), layouts)}};
    } else {
      // Which other layout the user wants, no file says.
      found.problem = Finding::Problem::onlyLayout;
    }
    return found;
  }

  // A group written with spaces: the words that end in commas before the
  // last, and the last.
  std::size_t groupStart = last;
  while (groupStart > 0 && words[groupStart - 1].ends_with(',') && !bareName(words[groupStart - 1]).empty() &&
         words[groupStart - 1].find('=') == npos) {
    --groupStart;
  }
  if (groupStart < last) {
    std::string joined;
    for (std::size_t i = groupStart; i <= last; ++i) {
      joined.append(words[i]);
    }
    const Likeness likeness = likenessOf(joined, layouts);
    if (likeness != Likeness::none && membersOf(bareName(joined)).size() >= 2) {
      const Span span = spanOf(groupStart, last);
      LineFinding found{Finding::Problem::otherwise, "a group is one word, without spaces", {}};
      found.ways = waysFor(span, joined, layouts, alone);
      return found;
    }
  }

  // The first word that names a layout of the list in any way.
  std::size_t named = 0;
  while (named <= last && likenessOf(words[named], layouts) == Likeness::none) {
    ++named;
  }
  if (named > last) {
    return {bareName(words[last]).empty() ? Finding::Problem::noValue : Finding::Problem::notListed, {}, {}};
  }

  const auto command = std::find_if(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(named), isCommandWord);
  if (command != words.begin() + static_cast<std::ptrdiff_t>(named)) {
    std::size_t key = named;
    for (std::size_t i = 0; i < named; ++i) {
      if (words[i].find(targetMarker) != npos) {
        key = i;
      }
    }
    LineFinding found{Finding::Problem::otherwise, "a layout inside a command cannot be switched", {}};
    Piece piece;
    piece.kind = Piece::Kind::ownFile;
    piece.line = number;
    piece.text = settingOf(words, key, named);
    found.ways = {{{}, {piece}}};
    return found;
  }

  const Span span = spanOf(named, named);
  LineFinding found{Finding::Problem::otherwise, {}, {}};
  found.reason = named < last ? "the layout must be the last word before any '#'"
                 : likenessOf(words[named], layouts) == Likeness::grouped
                     ? "a group is matched whole, as one layout"
                     : "the list must write a layout as the line does";
  found.ways = waysFor(span, words[named], layouts, alone);
  if (!alone && named == last && likenessOf(words[named], layouts) == Likeness::written) {
    found.reason = "the other lines write it as the list does";
  }
  return found;
}

bool isStuck(Finding::Problem problem) {
  return problem == Finding::Problem::followsItself || problem == Finding::Problem::onlyLayout;
}

// The line to name among the target lines of `config`: the first with
// advice, or else (while no line switches) the first whose layout follows
// itself, or the first with a word, or the first.
Finding findLineToName(std::string_view config, const LayoutList& layouts, bool alone) {
  Finding named;
  bool seen = false;
  LineCursor lines(config);
  std::string_view line;
  for (std::size_t number = 1; lines.next(line); ++number) {
    if (!isTargetLine(line)) {
      continue;
    }
    const std::string_view code = trimSpace(line.substr(0, line.find('#')));
    const std::vector<std::string_view> words = splitWords(code);
    if (words.empty()) {
      if (!seen) {
        named.problem = Finding::Problem::commentsOnly;
        named.line = number;
        seen = true;
      }
      continue;
    }
    LineFinding found = examineLine(number, code, words, layouts, alone);
    if (!alone && found.ways.empty()) {
      continue;
    }
    const bool better = named.problem == Finding::Problem::noTargetLine ||
                        named.problem == Finding::Problem::commentsOnly ||
                        (isStuck(found.problem) && !isStuck(named.problem));
    if (better || !found.ways.empty()) {
      named = {found.problem, number, words.back(), found.reason, std::move(found.ways)};
      seen = true;
    }
    if (!named.ways.empty()) {
      break;
    }
  }
  return named;
}

// Whether any target line of `config` ends in a layout of the list.
bool holdsLayout(std::string_view config, const LayoutList& layouts) {
  LineCursor lines(config);
  std::string_view line;
  while (lines.next(line)) {
    if (isTargetLine(line) && layouts.contains(currentLayoutOf(line))) {
      return true;
    }
  }
  return false;
}

// The layouts of the list, each in quotes: "'us', 'de'".
std::string listOf(const LayoutList& layouts) {
  std::string listed;
  const std::span<const std::string_view> all = layouts.layouts();
  for (std::size_t i = 0; i < std::min(all.size(), layoutsNamed); ++i) {
    listed.append(i == 0 ? "" : ", ").append(quote(all[i]));
  }
  if (all.size() > layoutsNamed) {
    listed.append(" and ").append(std::to_string(all.size() - layoutsNamed)).append(" more");
  }
  return listed;
}

// Words first..last of a line, named by their place, and by what they hold
// when that can be quoted: "the last word of line 3, '\"us\",',", "the
// last 2 words of line 1, 'us, lt',", "word 4 of line 2 (70000 bytes)".
std::string placeOf(const Piece& piece) {
  std::string place;
  const std::string line = std::to_string(piece.line);
  if (piece.first == piece.last && piece.last == piece.words) {
    place = "the last word of line " + line;
  } else if (piece.last == piece.words) {
    place = "the last " + std::to_string(piece.last - piece.first + 1) + " words of line " + line;
  } else {
    // Only the words of a group written with spaces are more than one, and
    // they end the line's code.
    place = "word " + std::to_string(piece.first) + " of line " + line;
  }
  if (isQuotable(piece.old)) {
    place += ", " + quote(piece.old) + ",";
  } else {
    place += " (" + std::to_string(piece.old.size()) + " bytes)";
  }
  return place;
}

// One piece of advice as text, or nothing when it cannot be written so that
// it reads unambiguously.
std::string textOf(const Piece& piece) {
  switch (piece.kind) {
    case Piece::Kind::writeList: {
      std::string text = "write the list as the lines ";
      for (std::size_t i = 0; i < piece.lines.size(); ++i) {
        if (!isQuotable(piece.lines[i])) {
          return {};
        }
        text.append(i == 0 ? "" : ", ").append(quote(piece.lines[i]));
      }
      return text;
    }
    case Piece::Kind::shapeList:
      if (!isQuotable(piece.before) || !isQuotable(piece.after)) {
        return {};
      }
      if (piece.before.empty()) {
        return "put " + quote(piece.after) + " after each layout of the list";
      }
      if (piece.after.empty()) {
        return "put " + quote(piece.before) + " before each layout of the list";
      }
      return "put " + quote(piece.before) + " before each layout of the list and " + quote(piece.after) + " after it";
    case Piece::Kind::replace:
      if (!isQuotable(piece.text)) {
        return {};
      }
      return "replace " + placeOf(piece) + " with " + quote(piece.text);
    case Piece::Kind::breakAfter:
      return "move what follows " + placeOf(piece) + " to a line of its own below it";
    case Piece::Kind::ownFile:
      if (!isQuotable(piece.text)) {
        return {};
      }
      return "put the line " + quote(piece.text) +
             " alone in a file of its own, load that file from the main configuration, and name it with -c "
             "instead of this one";
  }
  return {};
}

// The ways as text: "REASON: PIECE, then PIECE", or for two ways "REASON: to
// WAY, PIECE, then PIECE; or to WAY, PIECE". A way that cannot be written is
// left out; nothing is left when none can.
std::string adviceOf(const Finding& finding) {
  std::vector<std::string> ways;
  for (const Way& way : finding.ways) {
    std::string text;
    bool whole = true;
    for (const Piece& piece : way.pieces) {
      const std::string piecesText = textOf(piece);
      whole = whole && !piecesText.empty();
      text.append(text.empty() ? "" : ", then ").append(piecesText);
    }
    if (whole && !text.empty()) {
      ways.push_back(way.name.empty() ? text : "to " + std::string(way.name) + ", " + text);
    }
  }
  if (ways.empty()) {
    return {};
  }
  std::string advice = std::string(finding.reason) + ": ";
  for (std::size_t i = 0; i < ways.size(); ++i) {
    advice.append(i == 0 ? "" : "; or ").append(ways[i]);
  }
  return advice;
}

}  // namespace

Status checkSwitch(std::string_view configFile, std::string_view config, std::string_view layoutFile,
                   const LayoutList& layouts, bool switchesLayout) {
  const Finding named = findLineToName(config, layouts, !switchesLayout);
  const std::string list(layoutFile);
  const std::string file(configFile);
  std::string text;
  if (switchesLayout) {
    if (named.ways.empty()) {
      return {};
    }
    text = "a layout of " + list + " written another way would stay behind in " + file + ": ";
  } else if (holdsLayout(config, layouts)) {
    text = "no layout of " + list + " would change in " + file + ": ";
  } else {
    text = "no layout of " + list + " is in " + file + ": ";
  }
  const std::string number = std::to_string(named.line);
  switch (named.problem) {
    case Finding::Problem::noTargetLine:
      return Error(text + "no line holds " + std::string(targetMarker));
    case Finding::Problem::commentsOnly:
      return Error(text + std::string(targetMarker) + " stands only in comments, as on line " + number);
    case Finding::Problem::noValue:
      text += "line " + number + " sets no layout";
      break;
    case Finding::Problem::followsItself:
      text += "line " + number + " holds " + quote(named.word) + ", which the list follows with itself";
      break;
    case Finding::Problem::onlyLayout:
      return Error(text + "line " + number + " holds " + quote(named.word) +
                   ", the only layout of the list, and a switch needs a second one");
    case Finding::Problem::notListed:
    case Finding::Problem::otherwise:
      text += "line " + number + " ends in " + quote(named.word);
      break;
  }
  text += ", and the list has " + listOf(layouts);
  if (const std::string advice = adviceOf(named); !advice.empty()) {
    text += " (" + advice + ")";
  }
  return Error(text);
}

}  // namespace kbrotate
