/*
 * Checks the conversions between the handheld's and the desktop's forms: line ends in text, dates
 * and times, byte order and the category block. TextFromRemote works on a converter object, which
 * holds the converted text until Text reads it. The tests share no objects, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

#include <cstring>
#include <ctime>
#include <string>

#include "framework/FrameworkCodes.h"
#include "framework/RecordConverter.h"
#include "platform/palm/table/Category.h"

namespace {

// The result is count plus one even for the shorter source, and no terminator is written: with
// count 5 the sixth byte keeps its 'x'.
TEST(TextToRemote, WithoutCarriageReturnCopiesExactlyCountBytes) {
  char dest[16];
  std::memset(dest, 'x', sizeof dest);
  EXPECT_EQ(CRecordConverter::TextToRemote(dest, "ab", 5), 6);
  EXPECT_EQ(std::string(dest, 5), std::string("ab\0\0\0", 5));  // zeros after a shorter source
  EXPECT_EQ(dest[5], 'x');                                      // nothing past count
  EXPECT_EQ(CRecordConverter::TextToRemote(dest, "abcdefgh", 5), 6);
  EXPECT_EQ(std::string(dest, 5), "abcde");
}

TEST(TextToRemote, DropsCarriageReturnsAndStopsAtTheTerminator) {
  char dest[32];
  std::memset(dest, 'x', sizeof dest);
  EXPECT_EQ(CRecordConverter::TextToRemote(dest, "a\r\nb\r\nc", 7), 6);
  EXPECT_STREQ(dest, "a\nb\nc");
  // count larger than the source: stops at its end
  EXPECT_EQ(CRecordConverter::TextToRemote(dest, "x\r\ny", 20), 4);
  EXPECT_STREQ(dest, "x\ny");
  // count bounds what is copied
  EXPECT_EQ(CRecordConverter::TextToRemote(dest, "ab\r\ncd", 3), 4);
  // A dropped carriage return does not use up the count of 3: a, b and the line feed are copied,
  // and the terminator makes the result 4.
  EXPECT_STREQ(dest, "ab\n");
}

// The count limits source characters, not written ones, so in the last call 4 become 6. Each call
// replaces the text of the one before.
TEST(TextFromRemote, WritesCarriageReturnBeforeEveryLineFeed) {
  CRecordConverter c;
  ASSERT_EQ(c.TextFromRemote("a\nb", 3), 0);
  EXPECT_STREQ(c.Text(), "a\r\nb");
  ASSERT_EQ(c.TextFromRemote("plain", 3), 0);
  EXPECT_STREQ(c.Text(), "pla");
  ASSERT_EQ(c.TextFromRemote("x\ny\nzzz", 4), 0);  // at most count source characters
  EXPECT_STREQ(c.Text(), "x\r\ny\r\n");
}

TEST(TextFromRemote, TextLongerThanTheBufferGrowsItAndLosesNothing) {
  CRecordConverter c;
  ASSERT_EQ(c.TextBufferSize(), CRecordConverter::kTextBufferSize);
  // 6000 line feeds expand to 12000 characters, past the 8192-byte buffer.
  const std::string source(6000, '\n');
  ASSERT_EQ(c.TextFromRemote(source.c_str(), LONG(source.size())), 0);
  const std::string got = c.Text();
  ASSERT_EQ(got.size(), 12000u);
  for (size_t i = 0; i < got.size(); i += 2) ASSERT_EQ(got.substr(i, 2), "\r\n") << i;
  // and a long text without line feeds
  const std::string plain(9000, 'q');
  ASSERT_EQ(c.TextFromRemote(plain.c_str(), LONG(plain.size())), 0);
  EXPECT_EQ(std::string(c.Text()), plain);
}

using quillet::testing::LocalTime;

// Day in the top 5 bits, month in the next 4, years since 1904 in the low 7: 14 July 2026 is 28672
// + 896 + 122 = 29690. The month field holds up to 15, which lets the tests build months 13 and
// 15.
WORD DateValue(int y, int mo, int d) { return WORD((d << 11) | (mo << 7) | ((y - 1904) & 0x7F)); }

// The remote time has only an hour and a minute byte, so a time comes back equal only when its
// seconds are 0.
TEST(RemoteTime, RoundTripInLocalTimeAcrossDaylightSaving) {
  for (std::time_t t : {LocalTime(2026, 7, 14, 9, 30), LocalTime(2026, 1, 2, 23, 59), LocalTime(1999, 12, 31, 0, 0)}) {
    WORD date = 0;
    BYTE time[2] = {};
    ASSERT_EQ(CRecordConverter::TimeToRemote(date, time, t), 0);
    std::time_t back = 0;
    ASSERT_EQ(CRecordConverter::RemoteToTime(date, time, back), 0);
    EXPECT_EQ(back, t);
  }
  WORD date = 0;
  BYTE time[2] = {};
  CRecordConverter::TimeToRemote(date, time, LocalTime(2026, 7, 14, 9, 30));
  EXPECT_EQ(date, DateValue(2026, 7, 14));
  EXPECT_EQ(time[0], 9);
  EXPECT_EQ(time[1], 30);
}

// A year before 1970 becomes 1970 with a warning, and a month outside 1 to 12 becomes 12 without
// one. The time is filled in even with the warning; 1969 with month 15 needs both rules and gives
// 9 December 1970.
TEST(RemoteTime, YearsBefore1970AndBadMonths) {
  struct Case {
    WORD date;
    std::time_t expected;
    LONG result;
  } cases[] = {
      {DateValue(1950, 3, 1), LocalTime(1970, 3, 1, 10, 5), FWWARN_DATE_BEFORE_1970},
      {DateValue(2001, 0, 9), LocalTime(2001, 12, 9, 10, 5), 0},
      {DateValue(2001, 13, 9), LocalTime(2001, 12, 9, 10, 5), 0},
      {DateValue(1969, 15, 9), LocalTime(1970, 12, 9, 10, 5), FWWARN_DATE_BEFORE_1970},
  };
  const BYTE time[2] = {10, 5};
  for (const auto& c : cases) {
    std::time_t got = 0;
    EXPECT_EQ(CRecordConverter::RemoteToTime(c.date, time, got), c.result) << c.date;
    EXPECT_EQ(got, c.expected) << c.date;
  }
}

TEST(ByteOrder, SwapsAndPositionMap) {
  EXPECT_EQ(CRecordConverter::SwapWord(0x1234), 0x3412);
  EXPECT_EQ(CRecordConverter::SwapDWord(0x12345678u), 0x78563412u);
  CRecordConverter c;
  BYTE buffer[12] = {0, 0, 0, 1, 0, 0x12, 0x34, 0x56, 0xAA, 0xBB, 0xCC, 0xDD};
  PositionMapDescriptor map{};
  map.buffer = buffer;
  map.bufferSize = 12;
  map.entriesRead = 2;  // the third entry was not read and stays as it is
  // Ids arrive with the high byte first: 0, 0x12, 0x34, 0x56 has to read as 0x123456 afterwards.
  // entriesRead, not bufferSize, sets how many are converted.
  EXPECT_EQ(c.PositionMap(map), 0);
  DWORD ids[2];
  std::memcpy(ids, buffer, 8);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 0x123456u);
  EXPECT_EQ(buffer[8], 0xAA);
}

TEST(ConverterDefaults, UnsuppliedSlotsAnswerMinusOne) {
  CRecordConverter c;
  AppInfoDescriptor info{};
  CCategoryMgr manager;
  EXPECT_EQ(c.CategoriesIn(info, manager), -1);
  EXPECT_EQ(c.CategoriesOut(info, manager), -1);
}

// A slot is 16 bytes and its place gives the index, so Work at byte 48 is index 3. Empty slots are
// not added, which leaves 3 categories, and bit 3 of the mask marks Work as renamed.
TEST(CategoryBlock, InReadsNamesIdsAndRenamedMask) {
  BYTE block[CATEGORY_BLOCK_SIZE] = {};
  std::memcpy(block, "Unfiled", 7);
  std::memcpy(block + 16 * 3, "Work", 4);
  std::memcpy(block + 16 * 15, "0123456789abcdef", 16);  // no terminator in its slot
  block[CATEGORY_IDS_OFFSET + 0] = 0;
  block[CATEGORY_IDS_OFFSET + 3] = 17;
  block[CATEGORY_IDS_OFFSET + 15] = 99;
  CCategoryMgr manager;
  ASSERT_EQ(CRecordConverter::CategoryBlockIn(block, WORD(1u << 3), manager), 0);
  ASSERT_EQ(manager.GetCount(), 3);
  CCategory* c = nullptr;
  ASSERT_EQ(manager.FindIndex(3, c), 0);
  EXPECT_STREQ(c->GetName().GetString(), "Work");
  EXPECT_EQ(c->GetID(), 17);
  EXPECT_TRUE(c->IsNameDirty());
  ASSERT_EQ(manager.FindIndex(15, c), 0);
  EXPECT_STREQ(c->GetName().GetString(), "0123456789abcde");
  EXPECT_FALSE(c->IsNameDirty());
}

// The block starts as 0xEE so that a byte left unwritten shows. Index 5 begins at byte 80, where
// 15 characters and a zero fill the slot; names and ids of unused indexes must become 0.
TEST(CategoryBlock, OutCutsNamesToFifteenAndClearsTheRest) {
  BYTE block[CATEGORY_BLOCK_SIZE];
  std::memset(block, 0xEE, sizeof block);
  CCategoryMgr manager;
  manager.Add(CCategory(0, 0, "Unfiled"));
  manager.Add(CCategory(5, 42, "Sixteen chars!!!"));
  ASSERT_EQ(CRecordConverter::CategoryBlockOut(block, manager), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(block), "Unfiled");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 80), 16), std::string("Sixteen chars!!\0", 16));
  EXPECT_EQ(block[CATEGORY_IDS_OFFSET + 5], 42);
  EXPECT_EQ(block[16], 0);
  EXPECT_EQ(block[CATEGORY_IDS_OFFSET + 7], 0);
}

}  // namespace
