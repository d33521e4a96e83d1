/*
 * Pins down the conversions between CP1252 bytes, UTF-16 and UTF-8: bytes 1 to 255 come back
 * unchanged through either encoding, and what cannot be converted turns into a substitute
 * character rather than an error.
 */
#include "platform/win/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillet::win;

TEST(CodePage, EveryByteSurvivesBothRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(CodePage, HighBytesMapToTheirCharacters) {
  // 0x81 and 0x9D have no character in CP1252, yet they map to the control code of the same
  // number; otherwise the round trip would lose them.
  const struct {
    unsigned char byte;
    char16_t unit;
  } cases[] = {{0x80, u'\u20AC'}, {0x8A, u'\u0160'}, {0x93, u'\u201C'}, {0x9F, u'\u0178'},
               {0x81, u'\u0081'}, {0x9D, u'\u009D'}, {0xE9, u'\u00E9'}, {0xA0, u'\u00A0'}};
  for (const auto& c : cases) {
    const std::string b(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1252ToUtf16(b), std::u16string(1, c.unit)) << int(c.byte);
  }
  EXPECT_EQ(Cp1252ToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(CodePage, UnmappableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToCp1252(u"\u4E2D\u00E9\U0001F600"), "?\xE9?");  // CJK, e-acute, emoji (a pair)
  EXPECT_EQ(Utf16ToCp1252(std::u16string(1, char16_t{0xD800}) + u"a"), "?a");
  // The first literal is split because \xFFb would be read as one hex escape.
  EXPECT_EQ(Utf8ToCp1252("a\xFF" "b\xC3"), "a?b?");       // bad byte, cut sequence
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");                // overlong
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC\xF0\x9F\x98\x80"), "\x80?");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80x\xFF"), u"\U0001F600x\uFFFD");
}

}  // namespace
