/*
 * Checks that a command string is read either completely or not at all. One group of tests
 * compares names and parameter kinds, one feeds malformed strings that must give no result, and
 * the last sends texts through QuoteParam and back through the parser.
 */
#include "platform/groupwise/TokenCommand.h"

#include <gtest/gtest.h>

namespace {

using quillet::gw::Param;
using quillet::gw::ParseTokenCommand;
using quillet::gw::QuoteParam;
using K = Param::Kind;

TEST(TokenCommand, ParsesEachParameterKind) {
  // A doubled quote stands for one, and separators, brackets and line breaks inside quotes are
  // plain text. The ! marks a token and is not part of its text; spaces around a number are
  // dropped.
  auto c = ParseTokenCommand("ItemSetText(\"a\"\"b\";Subject!; -12 ;\"x;)\n(\";No!)");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "ItemSetText");
  ASSERT_EQ(c->params.size(), 5u);
  EXPECT_EQ(c->params[0].kind, K::kQuoted);
  EXPECT_EQ(c->params[0].text, "a\"b");
  EXPECT_EQ(c->params[1].kind, K::kToken);
  EXPECT_EQ(c->params[1].text, "Subject");
  EXPECT_EQ(c->params[2].kind, K::kNumber);
  EXPECT_EQ(c->params[2].text, "-12");
  EXPECT_EQ(c->params[3].text, "x;)\n(");
  EXPECT_EQ(c->params[4].text, "No");
}

TEST(TokenCommand, EmptyParametersAndNoParameters) {
  auto none = ParseTokenCommand("ItemSend()");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->params.empty());
  auto list = ParseTokenCommand("ItemListCreate(;\"5\")");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->params.size(), 2u);
  EXPECT_EQ(list->params[0].kind, K::kEmpty);
  // A semicolon always announces another parameter, so this is 1 and an empty one.
  auto trailing = ParseTokenCommand("F(1;)");
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->params.size(), 2u);
  auto quotedEmpty = ParseTokenCommand("F(\"\")");
  ASSERT_TRUE(quotedEmpty);
  EXPECT_EQ(quotedEmpty->params[0].kind, K::kQuoted);
  EXPECT_EQ(quotedEmpty->params[0].text, "");
}

TEST(TokenCommand, RefusesAnythingButOneWellFormedCommand) {
  // In the last string the doubled quote keeps the text open up to the quote before b, and the
  // stray b then spoils the command.
  for (const char* bad : {"", "ItemSend", "ItemSend(", "ItemSend())", "1Item()", "Item Send()",
                          "ItemSend();ItemDelete(\"x\")", "ItemSend() ItemSend()", "F(\"open)",
                          "F(\"a\"\"\")x", "F(\"a\" \"b\")", "F(Subject)", "F(Sub ject!)", "F(-)", "F(12a)",
                          "F(a!b)", "F(\"a\";)extra", "F(%s)", "F(\"a\"\";ItemDelete(\"b\"))"}) {
    EXPECT_FALSE(ParseTokenCommand(bad)) << bad;
  }
}

TEST(TokenCommand, QuotingRoundTrips) {
  for (std::string text : {"", "plain", "\"", "\"\"", "a\";ItemDelete(\"b\";No!)\n(", "\r\n;;()"}) {
    auto c = ParseTokenCommand("F(" + QuoteParam(text) + ")");
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(c->params[0].text, text);
  }
}

}  // namespace
