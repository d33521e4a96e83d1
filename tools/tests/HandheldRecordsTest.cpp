/*
 * Checks the packing and unpacking of datebook, to-do and category records, and of the date word
 * they share, with GoogleTest. Expected bytes are mostly spelled out by hand, so a layout mistake
 * made alike in packer and unpacker still shows. Round trips then confirm that the unpackers read
 * those bytes back, and truncated input must be refused.
 */
#include "tools/HandheldRecords.h"

#include <gtest/gtest.h>

namespace quillet::tools {
namespace {

// Takes ints because shifting a WORD yields int, and braces would refuse to narrow a non-constant
// int to BYTE. Each value keeps its low eight bits.
std::vector<BYTE> Bytes(std::initializer_list<int> v) {
  std::vector<BYTE> out;
  for (int b : v) out.push_back(BYTE(b));
  return out;
}

TEST(DatebookRecord, PacksTheHandheldLayout) {
  DatebookRecord untimed;
  untimed.date = {1998, 9, 23};
  untimed.description = "x";
  // Four 0xFF bytes stand in for the missing times. The date is (1998 - 1904) << 9 | 9 << 5 | 23 =
  // 0xBD37, high byte first, and flag 0x04 marks the description.
  EXPECT_EQ(PackDatebook(untimed), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xBD, 0x37, 0x04, 0x00, 'x', 0}));

  DatebookRecord full;
  full.untimed = false;
  full.startHour = 14, full.startMinute = 5, full.endHour = 15, full.endMinute = 30;
  full.date = {2026, 12, 25};
  full.alarm = true, full.alarmAdvance = 10, full.alarmUnit = 1;
  full.repeatType = kRepeatMonthlyByDay, full.repeatOn = 33, full.repeatFrequency = 2, full.startOfWeek = 1;
  full.exceptions = {{2027, 1, 29}};
  full.description = "a\r\nb";  // carriage returns never reach the handheld
  full.note = "n";
  const WORD date = PackDateWord(full.date), ex = PackDateWord({2027, 1, 29});
  EXPECT_EQ(PackDatebook(full),
            Bytes({0x0E, 0x05, 0x0F, 0x1E, date >> 8, date & 0xFF, 0x40 | 0x20 | 0x10 | 0x08 | 0x04, 0,
                   10, 1,                                   // alarm
                   3, 0, 0xFF, 0xFF, 2, 33, 1, 0,           // repeat: no end
                   0, 1, ex >> 8, ex & 0xFF,                // one exception
                   'a', '\n', 'b', 0, 'n', 0}));

  DatebookRecord back;
  std::string error;
  ASSERT_TRUE(UnpackDatebook(PackDatebook(full), back, error)) << error;
  EXPECT_EQ(back.repeatOn, 33);
  EXPECT_FALSE(back.repeatEnd.has_value());
  EXPECT_EQ(back.exceptions.size(), 1u);
  EXPECT_EQ(back.description, "a\nb");
  EXPECT_EQ(back.note, "n");
}

TEST(DatebookRecord, ShortRecordsAreRefused) {
  // Has alarm, repeat, two exceptions and a description but no note, so flag 0x10 is clear.
  const auto whole = Bytes({0, 0, 1, 0, 0xBD, 0x37, 0x40 | 0x20 | 0x08 | 0x04, 0, 5, 0, 1, 0, 0xFF, 0xFF, 1, 0, 0, 0,
                            0, 2, 0xBD, 0x38, 0xBD, 0x39, 'd', 0});
  DatebookRecord r;
  std::string error;
  ASSERT_TRUE(UnpackDatebook(whole, r, error)) << error;
  // Every proper prefix must fail, including the empty one and the one lacking just the final
  // terminator.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::vector<BYTE> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    EXPECT_FALSE(UnpackDatebook(cut, r, error)) << n;
  }
}

TEST(TodoRecord, PacksTheHandheldLayout) {
  TodoRecord t;
  t.due = HhDate{2003, 12, 31};
  t.priority = 3;
  t.completed = true;
  t.description = "d";
  const WORD w = (99 << 9) | (12 << 5) | 31;
  // The top bit of the priority byte holds completion: 0x80 | 3 = 0x83. An empty note still writes
  // its terminator, hence the second zero.
  EXPECT_EQ(PackTodo(t), Bytes({w >> 8, w & 0xFF, 0x83, 'd', 0, 0}));
  t.due.reset();
  t.note = "two\r\nlines";
  auto bytes = PackTodo(t);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  TodoRecord back;
  std::string error;
  ASSERT_TRUE(UnpackTodo(bytes, back, error)) << error;
  EXPECT_FALSE(back.due);
  EXPECT_EQ(back.note, "two\nlines");
  bytes.pop_back();  // the note's terminator
  EXPECT_FALSE(UnpackTodo(bytes, back, error));
  EXPECT_EQ(error, "the note is not terminated");
}

TEST(Categories, BlockLayoutAndNamesCut) {
  CategoryBlock c = DefaultTodoCategories();
  c.names[5] = "A very long category";
  c.ids[5] = 130;
  c.renamed = 1 << 5;
  auto block = PackCategories(c);
  ASSERT_EQ(block.size(), 282u);
  EXPECT_EQ(block[0], 0x00);
  // Bit 5 gives 0x0020, stored high byte first.
  EXPECT_EQ(block[1], 0x20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[2 + 16 * 1])), "Business");
  EXPECT_EQ(block[2 + 16 * 5 + 15], 0);  // 15 characters at most
  // Sixteen names of 16 bytes follow the 2-byte mask, so ids start at 2 + 256 = 258.
  EXPECT_EQ(block[258 + 5], 130);
  CategoryBlock back;
  std::string error;
  ASSERT_TRUE(UnpackCategories(block, back, error));
  EXPECT_EQ(back.names[5], "A very long cat");
  EXPECT_EQ(back.tail.size(), 6u);
  EXPECT_FALSE(UnpackCategories(std::span(block).first(100), back, error));
}

TEST(Dates, WordAndText) {
  HhDate d;
  EXPECT_TRUE(ParseDate("2026-02-28", d));
  EXPECT_EQ(UnpackDateWord(PackDateWord(d)), d);
  // Seven year bits counted from 1904 end at 2031, so 1903 and 2032 both fall outside. The others
  // break the calendar or the padded, hyphenated form.
  for (const char* bad : {"2026-02-30", "1903-01-01", "2032-01-01", "2026-1-01", "20260101", "2026-13-01"})
    EXPECT_FALSE(ParseDate(bad, d)) << bad;
  EXPECT_TRUE(ParseDate("2024-02-29", d));
}

}  // namespace
}  // namespace quillet::tools
