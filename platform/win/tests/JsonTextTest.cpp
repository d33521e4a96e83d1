/*
 * Checks that JsonString puts text in quotation marks and escapes quotes, backslashes and control
 * bytes.
 */
#include "platform/win/JsonText.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, EscapesWhatJsonForbidsAndPassesTheRest) {
  // The control-byte text states its length because it starts with a NUL.
  const struct {
    std::string text, json;
  } cases[] = {
      {"", "\"\""},
      {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
      {"a\nb\r\tc", "\"a\\nb\\r\\tc\""},
      {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"Caf\xC3\xA9 \x7f", "\"Caf\xC3\xA9 \x7f\""},  // UTF-8 and DEL pass as they are
  };
  for (const auto& c : cases) EXPECT_EQ(quillet::win::JsonString(c.text), c.json);
}

}  // namespace
