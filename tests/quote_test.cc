// Words shown in a failure line: between a quote they do not hold, and cut
// with a count of what was left out past the bound.
#include "cycling/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace kbrotate {
namespace {

TEST(QuoteTest, TakesTheFirstQuoteTheWordDoesNotHold) {
  EXPECT_EQ(quote("us"), "'us'");
  EXPECT_EQ(quote("\"us\","), "'\"us\",'");
  EXPECT_EQ(quote("'us,np'"), "\"'us,np'\"");
  EXPECT_EQ(quote("\"it's\""), "`\"it's\"`");
  EXPECT_EQ(quote("'\"`"), "\u00AB'\"`\u00BB");
  EXPECT_EQ(quote(""), "''");
  EXPECT_TRUE(isQuotable("\"it's\""));
  EXPECT_FALSE(isQuotable("'\"`"));
}

TEST(QuoteTest, ShowsAtMostTheBoundAndCountsTheRest) {
  const std::string bound(maxQuotedLength, 'x');
  EXPECT_EQ(quote(bound), "'" + bound + "'");
  EXPECT_TRUE(isQuotable(bound));
  EXPECT_EQ(quote(bound + "yz"), "'" + bound + "' and 2 bytes more");
  EXPECT_FALSE(isQuotable(bound + "y"));
  // Never a part of a character: a two-byte one across the bound is left out
  // whole.
  const std::string across = std::string(maxQuotedLength - 1, 'x') + "\xC3\xA9" + std::string(60000, 'x');
  EXPECT_EQ(quote(across), "'" + std::string(maxQuotedLength - 1, 'x') + "' and 60002 bytes more");
  // The quote is chosen for the part shown.
  EXPECT_EQ(quote(bound + "'"), "'" + bound + "' and 1 bytes more");
}

}  // namespace
}  // namespace kbrotate
