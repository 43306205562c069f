#include "cycling/no_layout.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/escape.h"
#include "cycling/line_cursor.h"
#include "cycling/lua_comments.h"
#include "cycling/new_config.h"
#include "cycling/quote.h"
#include "cycling/toggle_line.h"
#include "cycling/white_space.h"

namespace kbrotate {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t layoutsNamed = 5;     // layouts of the list a failure names before it counts the rest
constexpr std::size_t listLinesGiven = 16;  // lines that advice writes into the list, at most

using Words = std::vector<std::string_view>;

bool holds(const Words& words, std::string_view word) { return std::ranges::find(words, word) != words.end(); }

// A word of the configuration taken apart: the name of the layout or group
// it holds (after any "=", without quotes, trailing commas and semicolons),
// and what it is written with before and after that name.
struct Shape {
  std::string before;
  std::string_view name;
  std::string after;
};

Shape shapeOf(std::string_view word) {
  std::string_view name = word.substr(word.rfind('=') == npos ? 0 : word.rfind('=') + 1);
  name.remove_prefix(std::min(name.find_first_not_of("\"'"), name.size()));
  name = name.substr(0, name.find_last_not_of("\"',;") + 1);
  const auto start = static_cast<std::size_t>(name.data() - word.data());
  return {std::string(word.substr(0, start)), name, std::string(word.substr(start + name.size()))};
}

std::string shaped(const Shape& shape, std::string_view name) { return shape.before + std::string(name) + shape.after; }

// The layout a word names however it is written; the key itself names none.
std::string_view bareName(std::string_view word) {
  return word.find('=') == npos && word.find(targetMarker) != npos ? std::string_view() : shapeOf(word).name;
}

// The members of a group ("us,ru"), or none when `name` is no group.
Words membersOf(std::string_view name) {
  Words members;
  for (std::size_t start = 0, end = 0; name.find(',') != npos && end < name.size(); start = end + 1) {
    end = std::min(name.find(',', start), name.size());
    members.push_back(name.substr(start, end - start));
  }
  const bool whole =
      std::ranges::none_of(members, [](auto member) { return member.empty() || member.find_first_of("\"'") != npos; });
  return whole ? members : Words{};
}

// The list's own layout whose name is `name`, or an empty text.
std::string_view listedAs(std::string_view name, const LayoutList& layouts) {
  const auto found = std::ranges::find_if(layouts.layouts(), [&](auto layout) { return bareName(layout) == name; });
  return found == layouts.layouts().end() ? std::string_view() : *found;
}

// The names of the layouts of the list, each once, in its order; or only
// those that are single layouts, no groups.
Words namesOf(const LayoutList& layouts, bool singleOnly = false) {
  Words names;
  for (const std::string_view layout : layouts.layouts()) {
    const std::string_view name = bareName(layout);
    if (!name.empty() && (!singleOnly || membersOf(name).empty()) && !holds(names, name)) {
      names.push_back(name);
    }
  }
  return names;
}

// How a text of the configuration is like the layouts of the list: one of
// them, byte for byte; one of their names, written another way; a group of
// names of which one is listed; or none.
enum class Likeness { none, same, written, grouped };

Likeness likenessOf(std::string_view text, const LayoutList& layouts) {
  const std::string_view name = bareName(text);
  if (layouts.contains(text)) {
    return Likeness::same;
  }
  if (!name.empty() && !listedAs(name, layouts).empty()) {
    return Likeness::written;
  }
  return std::ranges::any_of(membersOf(name), [&](auto member) { return !listedAs(member, layouts).empty(); })
             ? Likeness::grouped
             : Likeness::none;
}

// A target line: the words of its code (before its first "#", and in a Lua
// file before a comment that holds its last word), and whether it ends in
// such a comment.
struct Line {
  std::size_t number = 0;
  std::string_view text;
  Words words;
  bool commentAfter = false;

  [[nodiscard]] std::size_t at(std::string_view word) const {
    return static_cast<std::size_t>(word.data() - text.data());
  }
  // How many of its words start before byte `offset`.
  [[nodiscard]] std::size_t wordsBefore(std::size_t offset) const {
    return static_cast<std::size_t>(std::ranges::count_if(words, [&](auto word) { return at(word) < offset; }));
  }
  [[nodiscard]] std::size_t indent() const { return std::min(text.find_first_not_of(" \t"), text.size()); }
};

// The target line `text` of a Lua file (`lua`) that starts in the block
// comment of level `openBlock`, or of another file.
Line readLine(std::size_t number, std::string_view text, bool lua, int openBlock) {
  Line line{number, text, {}, lua && isInLuaComment(text, currentLayoutOf(text), openBlock)};
  std::string_view code = text.substr(0, text.find('#'));
  code = line.commentAfter ? code.substr(0, readLuaLine(text, openBlock).commentStart) : code;
  for (std::string_view word = takeWord(code); !word.empty(); word = takeWord(code)) {
    line.words.push_back(word);
  }
  return line;
}

// What the named line becomes: its bytes [from, to), the words of its value,
// replaced by `value`, and when `split`, what follows them (but for a "#"
// comment) moved to a line of its own below it.
struct Edit {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string value;
  bool split = false;
};

// `edit` writing `value`; none when that changes nothing.
std::optional<Edit> writing(const Line& line, Edit edit, std::string value) {
  edit.value = std::move(value);
  const bool same = !edit.split && line.text.substr(edit.from, edit.to - edit.from) == edit.value;
  return same ? std::nullopt : std::optional<Edit>(std::move(edit));
}

// A way to a working key: its name where there are two ("switch whole
// groups"), what the line becomes and what the list becomes, each left out
// where it stays.
struct Way {
  std::string_view name;
  std::optional<Edit> edit;
  std::vector<std::string> list;
};

// The lines of the list of `names`, each written as `shape` writes its name;
// none when the list is that already.
std::vector<std::string> listLines(const Words& names, const Shape& shape, const LayoutList& layouts) {
  std::vector<std::string> lines;
  for (const std::string_view name : names) {
    lines.push_back(shaped(shape, name));
  }
  return std::ranges::equal(lines, layouts.layouts()) ? std::vector<std::string>{} : lines;
}

// The ways to mend a group that is a layout of the list, or names one, when
// no other line switches: switch whole groups, each member first in turn, or
// single layouts, the group's first listed member in its place.
std::vector<Way> groupWays(const Line& line, const Edit& value, const LayoutList& layouts) {
  const Shape shape = shapeOf(value.value);
  const Words members = membersOf(shape.name);
  std::vector<std::string> rotations;
  for (std::size_t first = 0; first < members.size(); ++first) {
    std::string rotation(members[first]);
    for (std::size_t i = 1; i < members.size(); ++i) {
      rotation.append(",").append(members[(first + i) % members.size()]);
    }
    if (std::find(rotations.begin(), rotations.end(), rotation) == rotations.end()) {
      rotations.push_back(std::move(rotation));
    }
  }
  Words names = namesOf(layouts, true);
  for (const std::string_view member : members) {
    if (names.size() < 2 && !holds(names, member)) {
      names.push_back(member);
    }
  }
  std::vector<Way> ways;
  if (rotations.size() >= 2) {
    const Words wholes(rotations.begin(), rotations.end());
    ways.push_back({"switch whole groups", writing(line, value, value.value), listLines(wholes, shape, layouts)});
  }
  const auto listed = std::ranges::find_if(members, [&](auto member) { return holds(names, member); });
  if (names.size() >= 2 && listed != members.end()) {
    ways.push_back(
        {"switch single layouts", writing(line, value, shaped(shape, *listed)), listLines(names, shape, layouts)});
  }
  return ways;
}

// What the line's value becomes, and the list, by how the value is like a
// layout of the list and whether the list may change (`alone`: no other line
// switches): the value as the line writes it or as the list does (or its
// first listed member), and the list as it is, written as the line writes
// its value, or made of the group's orders or members.
enum class Write { asJoined, asListed, asListedMember };
enum class List { stays, likeLine, groupWays };
struct Mend {
  Likeness likeness;
  bool alone;
  Write write;
  List list;
  std::string_view reason;
};
constexpr std::array mends{
    Mend{Likeness::same, false, Write::asJoined, List::stays, {}},
    Mend{Likeness::same, true, Write::asJoined, List::likeLine, "a layout follows itself where the list repeats it"},
    Mend{Likeness::written, false, Write::asListed, List::stays, "the other lines write it as the list does"},
    Mend{Likeness::written, true, Write::asJoined, List::likeLine, "the list must write a layout as the line does"},
    Mend{Likeness::grouped, false, Write::asListedMember, List::stays, "a group is matched whole, as one layout"},
    Mend{Likeness::grouped, true, Write::asJoined, List::groupWays, "a group is matched whole, as one layout"},
};

std::vector<Way> mendWays(const Line& line, const Edit& value, const Mend& mend, const LayoutList& layouts) {
  if (mend.list == List::groupWays) {
    return groupWays(line, value, layouts);
  }
  const Shape shape = shapeOf(value.value);
  std::string written = value.value;
  if (mend.write == Write::asListed) {
    written = listedAs(shape.name, layouts);
  } else if (mend.write == Write::asListedMember) {
    const Words members = membersOf(shape.name);
    written = listedAs(*std::ranges::find_if(members, [&](auto member) { return !listedAs(member, layouts).empty(); }),
                       layouts);
  }
  Way way{{}, writing(line, value, written), {}};
  if (mend.list == List::likeLine) {
    way.list = listLines(namesOf(layouts), shape, layouts);
  }
  return {way};
}

// 'A', 'B': each of `lines` quoted without its first `skip` bytes; nothing
// when one cannot be quoted whole and copied from the failure line.
std::string quoted(const std::vector<std::string>& lines, std::size_t skip = 0) {
  std::string text;
  for (const std::string& line : lines) {
    const std::string_view shown = std::string_view(line).substr(skip);
    if (!isQuotable(shown) || escapeControlBytes(shown) != shown) {
      return {};
    }
    text.append(text.empty() ? "" : ", ").append(quote(shown));
  }
  return text;
}

// The edit named by the place of its words, for a line that cannot be
// quoted whole: "replace the last word of line 6, '"de"', with '"de",'".
std::string placeStep(const Line& line, const Edit& edit) {
  const std::size_t before = line.wordsBefore(edit.from);
  const std::size_t count = line.wordsBefore(edit.to) - before;
  const std::string_view old = line.text.substr(edit.from, edit.to - edit.from);
  if (count == 0 || !isQuotable(edit.value)) {
    return {};
  }
  std::string place = count == 1 ? "word " + std::to_string(before + 1)
                                 : "words " + std::to_string(before + 1) + " to " + std::to_string(before + count);
  if (!edit.split) {
    place = count == 1 ? "the last word" : "the last " + std::to_string(count) + " words";
  }
  place += " of line " + std::to_string(line.number) +
           (isQuotable(old) ? ", " + quote(old) + "," : " (" + std::to_string(old.size()) + " bytes)");
  const std::string replace = edit.value == old ? "" : "replace " + place + " with " + quote(edit.value);
  const std::string move = edit.split ? "move what follows " + place + " to a line of its own below it" : "";
  return move.empty() || replace.empty() ? move + replace : move + ", then " + replace;
}

// "write line N as 'LINE'", or "as the lines 'LINE', 'LINE'" when it becomes
// two; a tab in the indentation, which would show escaped, is left out.
std::string lineStep(const Line& line, const Edit& edit) {
  const std::string head = std::string(line.text.substr(0, edit.from)) + edit.value;
  const std::string rest(edit.split ? trimSpace(line.text.substr(edit.to)) : line.text.substr(edit.to));
  const std::vector<std::string> lines =
      edit.split ? std::vector<std::string>{head, std::string(line.text.substr(0, line.indent())) + rest}
                 : std::vector<std::string>{head + rest};
  const bool keepIndent = line.text.substr(0, line.indent()).find('\t') != npos;
  const std::string text = quoted(lines, keepIndent ? line.indent() : 0);
  return text.empty() ? placeStep(line, edit)
                      : "write line " + std::to_string(line.number) + (keepIndent ? ", keeping its indentation," : "") +
                            (edit.split ? " as the lines " : " as ") + text;
}

// A way as text, its steps joined by ", then "; nothing when one of them
// cannot be written so that it reads unambiguously.
std::string wayText(const Line& line, const Way& way) {
  std::vector<std::string> steps;
  if (way.edit) {
    steps.push_back(lineStep(line, *way.edit));
  }
  if (!way.list.empty()) {
    const std::string list = way.list.size() > listLinesGiven ? "" : quoted(way.list);
    steps.push_back(list.empty() ? "" : "write the list as the lines " + list);
  }
  std::string text = way.name.empty() || steps.empty() ? "" : "to " + std::string(way.name) + ", ";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].empty()) {
      return {};
    }
    text.append(i == 0 ? "" : ", then ").append(steps[i]);
  }
  return text;
}

// "REASON: WAY", or "REASON: WAY; or WAY"; a way that cannot be written is
// left out, and nothing is left when none can.
std::string adviceOf(const Line& line, std::string_view reason, const std::vector<Way>& ways) {
  std::string advice;
  for (const Way& way : ways) {
    if (const std::string text = wayText(line, way); !text.empty()) {
      advice.append(advice.empty() ? std::string(reason) + ": " : "; or ").append(text);
    }
  }
  return advice;
}

// What is wrong with the run, on which line, and the advice. Of the target
// lines, the first of the highest rank is named: advice to write what a line
// holds another way (5), advice that gives a line a layout (4), a layout
// that follows itself (3), another word (2), comments only (1).
enum class Problem { noTargetLine, commentsOnly, endsIn, comment, variable, noValue, onlyLayout, followsItself };
struct Finding {
  Problem problem = Problem::noTargetLine;
  std::size_t line = 0;
  std::string_view word;
  std::string advice;
  int rank = 0;
};

Finding finding(const Line& line, Problem problem, std::string advice = {}, int advisedRank = 5) {
  const int rank = !advice.empty()                                                       ? advisedRank
                   : problem == Problem::onlyLayout || problem == Problem::followsItself ? 3
                   : problem == Problem::commentsOnly                                    ? 1
                                                                                         : 2;
  return {problem, line.number, line.words.empty() ? std::string_view() : line.words.back(), std::move(advice), rank};
}

// The setting that a command sets, for a file of its own: the words from the
// key (or from what follows "swaymsg") to the layout, or "KEY = LAYOUT" for
// a command that sets a key ("hyprctl keyword input:kb_layout us").
std::string settingOf(const Words& words, std::size_t key, std::size_t layout) {
  std::string setting;
  if (key > 0 && shapeOf(words[key - 1]).name == "keyword") {
    setting.append(words[key]).append(" = ").append(words[layout]);
  }
  std::size_t start = key;
  for (std::size_t i = 0; i < key; ++i) {
    start = words[i].find("swaymsg") != npos ? i + 1 : start;
  }
  for (std::size_t i = start; setting.find(" = ") == npos && i <= layout; ++i) {
    setting.append(i == start ? "" : " ").append(words[i]);
  }
  const std::size_t first = std::min(setting.find_first_not_of("'\""), setting.size());
  return setting.substr(first, setting.find_last_not_of("'\"") + 1 - first);
}

// A word that starts a command: a key binding, or a program that sets the
// layout of the running compositor.
bool isCommandWord(std::string_view word) {
  return word.starts_with("bind") || word.find("exec") != npos || word.find("swaymsg") != npos ||
         word.find("hyprctl") != npos;
}

// The value of a line whose words name a layout of the list: a group written
// with spaces at its end, or else the first word that names one.
std::optional<Edit> valueOf(const Line& line, const LayoutList& layouts) {
  const Words& words = line.words;
  const auto valueOf = [&](std::size_t first, std::size_t last, std::string joined) {
    return Edit{line.at(words[first]), line.at(words[last]) + words[last].size(), std::move(joined),
                line.commentAfter || last + 1 < words.size()};
  };
  std::size_t first = words.size() - 1;
  std::string joined(words.back());
  while (first > 0 && words[first - 1].ends_with(',') && !bareName(words[first - 1]).empty() &&
         words[first - 1].find('=') == npos) {
    joined.insert(0, words[--first]);
  }
  if (first + 1 < words.size() && likenessOf(joined, layouts) != Likeness::none &&
      membersOf(bareName(joined)).size() >= 2) {
    return valueOf(first, words.size() - 1, joined);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (likenessOf(words[i], layouts) != Likeness::none) {
      return valueOf(i, i, std::string(words[i]));
    }
  }
  return std::nullopt;
}

// A line whose words name a layout of the list as `value`.
Finding namedLine(const Line& line, const Edit& value, const LayoutList& layouts, bool alone) {
  const Words& words = line.words;
  const Likeness likeness = likenessOf(value.value, layouts);
  const bool group = membersOf(bareName(value.value)).size() >= 2;
  const bool spaced = line.text.substr(value.from, value.to - value.from) != value.value;
  // The line ends in a layout that the list follows with itself.
  const bool stuck = likeness == Likeness::same && !value.split && !spaced;
  const std::size_t before = line.wordsBefore(value.from);
  if (!stuck && std::any_of(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(before), isCommandWord)) {
    std::size_t key = before;
    for (std::size_t i = 0; i < before; ++i) {
      key = words[i].find(targetMarker) != npos ? i : key;
    }
    const std::string setting = quoted({settingOf(words, key, before)});
    return finding(line, Problem::endsIn,
                   setting.empty() ? ""
                                   : "a layout inside a command cannot be switched: put the line " + setting +
                                         " alone in a file of its own, load that file from the main "
                                         "configuration, and name it with -c instead of this one");
  }
  const Mend& mend = *std::ranges::find_if(mends, [&](auto m) { return m.likeness == likeness && m.alone == alone; });
  std::string_view reason = stuck && group ? "a group is matched whole, as one layout" : mend.reason;
  if (spaced) {
    reason = "a group is one word, without spaces";
  } else if (line.commentAfter) {
    reason = "a comment after the layout goes on a line of its own";
  } else if (value.split) {
    reason = "the layout must be the last word before any '#'";
  }
  std::string advice =
      adviceOf(line, reason, stuck && group ? groupWays(line, value, layouts) : mendWays(line, value, mend, layouts));
  Problem problem = line.commentAfter ? Problem::comment : Problem::endsIn;
  if (stuck) {
    problem = advice.empty() && namesOf(layouts).size() < 2 ? Problem::onlyLayout : Problem::followsItself;
  }
  return finding(line, problem, std::move(advice));
}

// A line whose words name no layout of the list: a variable or a template;
// or, while no other line switches, an empty value (or one that a Lua
// comment follows), which becomes the list's first layout, written as the
// line writes values.
Finding unnamedLine(const Line& line, const LayoutList& layouts, bool alone, bool lua) {
  const Words& words = line.words;
  const std::string_view last = words.back();
  // The key: a word that ends in the marker, or in the marker and "=".
  const auto key = static_cast<std::size_t>(
      std::ranges::find_if(words,
                           [](std::string_view word) {
                             return word.substr(0, word.find_last_not_of('=') + 1).ends_with(targetMarker);
                           }) -
      words.begin());
  const bool keyLast = key + 1 == words.size() || (key + 2 == words.size() && last == "=");
  const bool valueLast = !keyLast && (key + 2 == words.size() || (key + 3 == words.size() && words[key + 1] == "="));
  Shape shape = keyLast ? Shape{} : shapeOf(last);
  const bool templated = std::any_of(words.begin() + static_cast<std::ptrdiff_t>(std::min(key, words.size())),
                                     words.end(), [](auto word) { return word.find("{{") != npos; });
  if (templated || (valueLast && (last.find('$') != npos || (shape.before.empty() && shape.name.find('.') != npos)))) {
    return finding(line, Problem::variable);
  }
  const bool empty = keyLast || (valueLast && shape.name.empty());
  const Problem problem = empty ? Problem::noValue : line.commentAfter ? Problem::comment : Problem::endsIn;
  if (!alone || !(empty || (valueLast && line.commentAfter)) || namesOf(layouts).empty()) {
    return finding(line, problem);
  }
  Edit edit{line.at(last), line.at(last) + last.size(), {}, line.commentAfter};
  if (keyLast) {
    // A value after the key, after its "=" apart from the key.
    edit.from = last.size() > 1 && last.ends_with('=') ? edit.to - 1 : edit.to;
    edit.value = edit.from < edit.to ? " = " : " ";
  } else if (shape.name.empty()) {
    // An empty value: its opening quote, and what closes it.
    shape.before = last.substr(0, last.find_first_of("\"'") == 0 ? 1 : 0);
    shape.after = last.substr(shape.before.size());
  }
  if (lua && shape.before.empty()) {
    shape = {"\"", {}, "\"" + (shape.after.empty() ? std::string(",") : shape.after)};
  }
  edit.value += shaped(shape, namesOf(layouts).front());
  const Way way{{}, edit, listLines(namesOf(layouts), shape, layouts)};
  return finding(
      line, problem,
      adviceOf(line,
               line.commentAfter ? "the line must hold a layout of the list, and a comment after it a line of its own"
                                 : "the line must hold a layout of the list",
               {way}),
      4);
}

// What is wrong with one target line, and how to mend it. `alone` says
// whether no other line switches.
Finding examineLine(const Line& line, const LayoutList& layouts, bool alone, bool lua) {
  if (line.words.empty()) {
    return finding(line, Problem::commentsOnly);
  }
  const std::string_view last = line.words.back();
  if (layouts.contains(last) && !line.commentAfter) {
    const Edit value{line.at(last), line.at(last) + last.size(), std::string(last), false};
    return alone ? namedLine(line, value, layouts, alone) : Finding{};
  }
  const std::optional<Edit> value = valueOf(line, layouts);
  return value ? namedLine(line, *value, layouts, alone) : unnamedLine(line, layouts, alone, lua);
}

// The layouts of the list, each in quotes: "'us', 'de'".
std::string listOf(const LayoutList& layouts) {
  const auto all = layouts.layouts();
  std::string listed;
  for (std::size_t i = 0; i < std::min(all.size(), layoutsNamed); ++i) {
    listed.append(i == 0 ? "" : ", ").append(quote(all[i]));
  }
  return all.size() > layoutsNamed ? listed + " and " + std::to_string(all.size() - layoutsNamed) + " more" : listed;
}

// What the failure says of each problem, in the order of Problem (LINE and
// WORD stand for the line's number and its word), and whether the list
// follows.
constexpr std::array<std::pair<std::string_view, bool>, 8> headlines{{
    {"no line holds kb_layout", false},
    {"kb_layout stands only in comments, as on line LINE", false},
    {"line LINE ends in WORD", true},
    {"line LINE ends in a comment", true},
    {"line LINE ends in WORD, a variable or a template, and the tool switches only a layout written on the line",
     false},
    {"line LINE sets no layout", true},
    {"line LINE holds WORD, the only layout of the list, and a switch needs a second one", false},
    {"line LINE holds WORD, which the list follows with itself", true},
}};

std::string headlineOf(const Finding& named, const LayoutList& layouts) {
  const auto& [pattern, namesList] = headlines[static_cast<std::size_t>(named.problem)];
  std::string text(pattern);
  if (const std::size_t at = text.find("LINE"); at != npos) {
    text.replace(at, 4, std::to_string(named.line));
  }
  if (const std::size_t at = text.find("WORD"); at != npos) {
    text.replace(at, 4, quote(named.word));
  }
  text += namesList ? ", and the list has " + listOf(layouts) : "";
  return named.advice.empty() ? text : text + " (" + named.advice + ")";
}

}  // namespace

Status checkSwitch(std::string_view configFile, std::string_view config, std::string_view layoutFile,
                   const LayoutList& layouts, bool switchesLayout) {
  const bool lua = syntaxOf(configFile) == Syntax::lua;
  Finding named;
  bool holdsLayout = false;
  LuaBlocks blocks(config);
  LineCursor lines(config);
  std::string_view text;
  for (std::size_t number = 1; lines.next(text); ++number) {
    if (!isTargetLine(text)) {
      continue;
    }
    const int open = lua ? blocks.openAt(static_cast<std::size_t>(text.data() - config.data())) : noBlock;
    const Line line = readLine(number, text, lua, open);
    holdsLayout = holdsLayout || (!line.commentAfter && layouts.contains(currentLayoutOf(text)));
    Finding found = examineLine(line, layouts, !switchesLayout, lua);
    if (found.rank > named.rank && (!switchesLayout || !found.advice.empty())) {
      named = std::move(found);
    }
  }
  if (switchesLayout && named.advice.empty()) {
    return {};
  }
  const std::string list(layoutFile);
  const std::string prefix = switchesLayout ? "a layout of " + list + " written another way would stay behind in "
                                            : "no layout of " + list + (holdsLayout ? " would change in " : " is in ");
  return Error(prefix + std::string(configFile) + ": " + headlineOf(named, layouts));
}

}  // namespace kbrotate
