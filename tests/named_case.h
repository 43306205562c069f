// Rows of a test table that print and name their test cases by their `name`.
#pragma once

#include <ostream>
#include <string>

namespace kbrotate::test {

// The base of a table row: `struct Row : NamedCase<Row> { ... };`, written
// `Row{"name", ...}`. A failing case then prints as its name instead of as a
// dump of its bytes; the PrintTo below is found through the base, so a test
// file needs nothing more.
template <typename Case>
struct NamedCase {
  const char* name;

  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

// Names each case of INSTANTIATE_TEST_SUITE_P after the `name` of its row.
struct CaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

}  // namespace kbrotate::test
