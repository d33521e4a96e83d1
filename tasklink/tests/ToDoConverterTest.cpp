// The To Do record converter: packed records byte for byte, the bounds of
// the record buffer and of the text buffer, and the category block.
#include "tasklink/ToDoConverter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/FrameworkCodes.h"
#include "platform/palm/table/Category.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/Time.h"
#include "tasklink/NoteIdentifier.h"
#include "tasklink/TaskRecord.h"
#include "tools/HandheldRecords.h"

namespace {

// A field of a byte-packed record, read by value (never bound to a reference).
template <class T>
T Value(T v) {
  return v;
}

using quillet::tools::HhDate;
using quillet::tools::TodoRecord;

// A well-formed record as the handheld stores it, built by field.
std::string ByField(const TodoRecord& r) {
  const std::vector<BYTE> bytes = quillet::tools::PackTodo(r);
  return std::string(bytes.begin(), bytes.end());
}

class ToDoConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(table.AppendBlankRecord(record), 0); }

  // A raw record over a buffer of `size` bytes.
  RawRecordInfo Raw(size_t size = 4480) {
    buffer.assign(size, 0xEE);
    RawRecordInfo raw{};
    raw.buffer = buffer.data();
    raw.bufferSize = static_cast<WORD>(size);
    return raw;
  }
  // A raw record holding `bytes` as read from the handheld.
  RawRecordInfo Incoming(const std::string& bytes, BYTE attributes = 0) {
    buffer.assign(bytes.begin(), bytes.end());
    buffer.resize(std::max<size_t>(bytes.size(), 1));
    RawRecordInfo raw{};
    raw.recordId = 0x123456;
    raw.categoryId = 5;
    raw.attributes = attributes;
    raw.buffer = buffer.data();
    raw.bufferSize = static_cast<WORD>(buffer.size());
    raw.recordSize = static_cast<DWORD>(bytes.size());
    return raw;
  }
  LONG UnpackBytes(const std::string& bytes, BYTE attributes = 0) {
    RawRecordInfo raw = Incoming(bytes, attributes);
    return converter.Unpack(record, raw);
  }
  std::string Packed(const RawRecordInfo& raw) const {
    return std::string(reinterpret_cast<const char*>(buffer.data()), raw.recordSize);
  }
  std::string Field(int pos) {
    CString s;
    record.GetStringField(pos, s);
    return s.str();
  }

  CToDoTable table;
  CTaskRecord record{table};
  CToDoConverter converter;
  std::vector<BYTE> buffer;
};

TEST_F(ToDoConverterTest, PacksEveryFieldByteForByte) {
  record.SetRecordId(0xABCDEF);
  record.SetCategoryId(7);
  record.SetDueDate(CTime(2003, 12, 31, 15, 45, 0).GetTime());
  record.SetCompleted(true);
  record.SetPriority(3);
  record.SetPrivate(true);
  record.SetDescription("Call\r\nBob");
  record.SetNote("ID1<<~\nline 1\r\nline 2");
  record.SetStatus(fldStatusUPDATE);

  RawRecordInfo raw = Raw();
  ASSERT_EQ(converter.Pack(record, raw), 0);
  EXPECT_EQ(Value(raw.recordId), 0xABCDEFu);
  EXPECT_EQ(Value(raw.categoryId), 7);
  EXPECT_EQ(Value(raw.attributes), 0x10 | 0x40);
  const WORD word = (99 << 9) | (12 << 5) | 31;  // 31 December 2003
  const std::string expected = std::string{char(word >> 8), char(word & 0xFF), char(0x83)} +
                               "Call\nBob" + '\0' + "ID1<<~\nline 1\nline 2" + '\0';
  EXPECT_EQ(Packed(raw), expected);
  EXPECT_EQ(Value(raw.recordSize), 5u + 8 + 20);
}

TEST_F(ToDoConverterTest, AttributesFollowTheRecordState) {
  const struct {
    int status;
    bool archived;
    BYTE attributes;
  } cases[] = {{fldStatusNONE, false, 0x00},   {fldStatusADD, false, 0x40},
               {fldStatusUPDATE, false, 0x40}, {fldStatusDELETE, false, 0x80},
               {fldStatusDELETE, true, 0x88},  {fldStatusPENDING, false, 0x00}};
  for (const auto& c : cases) {
    record.SetStatus(c.status);
    record.SetArchiveBit(c.archived);
    RawRecordInfo raw = Raw();
    ASSERT_EQ(converter.Pack(record, raw), 0);
    EXPECT_EQ(Value(raw.attributes), c.attributes) << "status " << c.status;
  }
}

// Only "no due date" is all ones: a task due on 31 December 2031, at any
// time of that day, is that day on the handheld.
TEST_F(ToDoConverterTest, NoDueDateIsAllOnesBothWays) {
  const time_t m = maxDate();
  const WORD lastDay = (127 << 9) | (12 << 5) | 31;
  EXPECT_EQ(CToDoConverter::DueDateToWord(m), 0xFFFF);
  EXPECT_EQ(CToDoConverter::DueDateToWord(m - 3600), 0xFFFF) << "saved under another time zone";
  EXPECT_EQ(CToDoConverter::DueDateToWord(m - 86399), lastDay) << "31 December 2031, 00:00";
  EXPECT_EQ(CToDoConverter::DueDateToWord(CTime(2031, 12, 31, 17, 0, 0).GetTime()), lastDay);
  LONG result = -1;
  EXPECT_EQ(CToDoConverter::DueDateFromWord(lastDay, result), CTime(2031, 12, 31, 0, 0, 0).GetTime());

  record.SetDueDate(CTime(2005, 1, 1, 0, 0, 0).GetTime());
  ASSERT_EQ(UnpackBytes(ByField({})), 0);  // no due date
  time_t due = 0;
  record.GetDueDate(due);
  EXPECT_EQ(due, m);
}

TEST_F(ToDoConverterTest, DueDatesAreLocalMidnights) {
  // Summer and winter dates, and the edges of the handheld's years.
  for (const CTime day : {CTime(2003, 12, 31, 0, 0, 0), CTime(2004, 7, 1, 0, 0, 0),
                          CTime(1970, 1, 1, 0, 0, 0), CTime(2031, 12, 30, 0, 0, 0)}) {
    LONG result = -1;
    const WORD word = CToDoConverter::DueDateToWord(day.GetTime() + 3600 * 13);
    EXPECT_EQ(CToDoConverter::DueDateFromWord(word, result), day.GetTime());
    EXPECT_EQ(result, 0);
  }
  // Outside the handheld's years a date is held at the edge, never wrapped.
  EXPECT_EQ(CToDoConverter::DueDateToWord(CTime(1900, 6, 1, 0, 0, 0).GetTime()) >> 9, 0);
}

// The desktop keeps a handheld day before 1970 as it is, so it is never sent
// on as a day in 1970.
TEST_F(ToDoConverterTest, DueDateBefore1970StaysItsDay) {
  const HhDate day{1965, 3, 3};
  EXPECT_EQ(UnpackBytes(ByField({.due = day, .priority = 2, .description = "Old"})), 0);
  time_t due = 0;
  record.GetDueDate(due);
  EXPECT_EQ(due, CTime(1965, 3, 3, 0, 0, 0).GetTime());
  EXPECT_EQ(CToDoConverter::DueDateToWord(due), quillet::tools::PackDateWord(day));
}

TEST_F(ToDoConverterTest, UnpacksEveryField) {
  const std::string bytes = ByField({.due = HhDate{2003, 12, 31},
                                     .priority = 3,
                                     .completed = true,
                                     .description = "Call\nBob",
                                     .note = "ID1<<~\nline 1\nline 2"});
  ASSERT_EQ(UnpackBytes(bytes, 0x40 | 0x10), 0);
  DWORD id = 0;
  record.GetRecordId(id);
  EXPECT_EQ(id, 0x123456u);
  int category = 0, status = -1, priority = 0;
  record.GetCategoryId(category);
  EXPECT_EQ(category, 5);
  record.GetStatus(status);
  EXPECT_EQ(status, fldStatusUPDATE);
  EXPECT_TRUE(record.IsPrivate());
  EXPECT_FALSE(record.IsArchived());
  EXPECT_TRUE(record.IsCompleted());
  record.GetPriority(priority);
  EXPECT_EQ(priority, 3);
  time_t due = 0;
  record.GetDueDate(due);
  EXPECT_EQ(due, CTime(2003, 12, 31, 0, 0, 0).GetTime());
  EXPECT_EQ(Field(TD_DESCRIPTION), "Call\r\nBob");
  EXPECT_EQ(Field(TD_NOTE), "ID1<<~\r\nline 1\r\nline 2");

  // And back: the handheld gets the same bytes.
  RawRecordInfo raw = Raw();
  ASSERT_EQ(converter.Pack(record, raw), 0);
  EXPECT_EQ(Packed(raw), bytes);
}

TEST_F(ToDoConverterTest, DeletedRecordCarriesOnlyItsBookkeeping) {
  record.SetDescription("before");
  record.SetNote("note before");
  record.SetPriority(4);
  ASSERT_EQ(UnpackBytes("", 0x80 | 0x10), 0);
  int status = -1;
  record.GetStatus(status);
  EXPECT_EQ(status, fldStatusDELETE);
  EXPECT_TRUE(record.IsPrivate());
  EXPECT_FALSE(record.IsArchived());
  DWORD id = 0;
  record.GetRecordId(id);
  EXPECT_EQ(id, 0x123456u);
  EXPECT_EQ(Field(TD_DESCRIPTION), "before");
  EXPECT_EQ(Field(TD_NOTE), "note before");
  int priority = 0;
  record.GetPriority(priority);
  EXPECT_EQ(priority, 4);
}

TEST_F(ToDoConverterTest, ArchivedRecordKeepsItsContent) {
  record.SetDescription("previous record");
  ASSERT_EQ(UnpackBytes(ByField({.description = "Keep me", .note = "n"}), 0x80 | 0x08), 0);
  EXPECT_TRUE(record.IsArchived());
  EXPECT_EQ(Field(TD_DESCRIPTION), "Keep me");
  EXPECT_EQ(Field(TD_NOTE), "n");
}

TEST_F(ToDoConverterTest, OversizedRecordIsCutInsideTheBuffer) {
  const std::string id = "4A1B.POST.DOM.1";
  const std::string userText(6000, 'u');
  record.SetDescription("Short description");
  record.SetNote(CString(id + "<<~\n" + userText));
  RawRecordInfo raw = Raw(4480 + 16);
  raw.bufferSize = 4480;  // the guard bytes after it must stay untouched
  ASSERT_EQ(converter.Pack(record, raw), 0);
  EXPECT_EQ(Value(raw.recordSize), 4480u);
  for (size_t i = 4480; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE);

  // Back on the desktop the identifier is whole and the description kept.
  CTaskRecord back(table);
  ASSERT_EQ(table.AppendBlankRecord(back), 0);
  raw.attributes = 0;
  ASSERT_EQ(converter.Unpack(back, raw), 0);
  CString text;
  back.GetDescription(text);
  EXPECT_EQ(text, "Short description");
  back.GetNote(text);
  EXPECT_EQ(tasklink::SplitNote(text.str()).id, id);
  // All the room the description leaves, plus the CR the line feed gets back.
  EXPECT_EQ(text.GetLength(), 4480 - 5 - 17 + 1);
}

TEST_F(ToDoConverterTest, OversizedDescriptionKeepsTheIdentifierPart) {
  record.SetDescription(CString(std::string(5000, 'd')));
  record.SetNote("ID9<<~\nuser text");
  RawRecordInfo raw = Raw();
  ASSERT_EQ(converter.Pack(record, raw), 0);
  EXPECT_EQ(Value(raw.recordSize), 4480u);
  const std::string packed = Packed(raw);
  EXPECT_EQ(packed.substr(packed.size() - 8), std::string("ID9<<~\n") + '\0');
}

TEST_F(ToDoConverterTest, LongHandheldTextGrowsPastTheTextBuffer) {
  // 5000 line feeds become 10000 characters, more than the 8192 of the buffer.
  const std::string lines(5000, '\n');
  const std::string bytes = std::string("\xFF\xFF\x00", 3) + lines + '\0' + "x" + '\0';
  RawRecordInfo raw = Incoming(bytes);
  ASSERT_EQ(converter.Unpack(record, raw), 0);
  EXPECT_EQ(Field(TD_DESCRIPTION).size(), 10000u);
  EXPECT_EQ(Field(TD_NOTE), "x");
}

TEST_F(ToDoConverterTest, DamagedHandheldRecordsNeverReadPastTheirEnd) {
  // Texts without terminators end at the record's end.
  ASSERT_EQ(UnpackBytes(std::string("\xFF\xFF\x00", 3) + "abc"), 0);
  EXPECT_EQ(Field(TD_DESCRIPTION), "abc");
  EXPECT_EQ(Field(TD_NOTE), "");
  // Too short for the date word and flags: refused.
  EXPECT_EQ(UnpackBytes("\x01"), FWERR_UNPACK);
  // A buffer too small to pack into is a pack failure, not an overrun.
  RawRecordInfo tiny = Raw(4);
  EXPECT_NE(converter.Pack(record, tiny), 0);
}

TEST_F(ToDoConverterTest, ArbitraryHandheldBytesStayInBounds) {
  // Whatever a damaged handheld sends, unpack reads only the record's bytes
  // (the sanitizer build checks) and packing the result fits the buffer.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(next() % 64, '\0');
    for (char& c : bytes) {
      const std::uint32_t r = next() >> 16;
      c = static_cast<char>(r % 4 == 0 ? 0 : r % 4 == 1 ? '\n' : r & 0xFF);
    }
    const BYTE attributes = static_cast<BYTE>(next() >> 24);
    const LONG result = UnpackBytes(bytes, attributes);
    ASSERT_TRUE(result == 0 || result == FWWARN_DATE_BEFORE_1970 || result == FWERR_UNPACK) << result;
    RawRecordInfo raw = Raw(64);
    ASSERT_EQ(converter.Pack(record, raw), 0);
    ASSERT_LE(Value(raw.recordSize), 64u);
  }
}

TEST_F(ToDoConverterTest, CategoriesInReadsMaskAndBlock) {
  std::vector<BYTE> block(800, 0);
  block[0] = 0x00;
  block[1] = 0x06;  // names 1 and 2 changed on the handheld
  const char* names[] = {"Unfiled", "Business", "Personal"};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(&block[2 + i * 16], names[i], std::strlen(names[i]));
    block[2 + 256 + i] = static_cast<BYTE>(10 + i);
  }
  AppInfoDescriptor info{};
  info.buffer = block.data();
  info.bufferSize = 800;
  info.bytesRead = 300;
  CCategoryMgr manager;
  ASSERT_EQ(converter.CategoriesIn(info, manager), 0);
  EXPECT_EQ(manager.GetCount(), 3);
  CCategory* found = nullptr;
  ASSERT_EQ(manager.FindIndex(1, found), 0);
  EXPECT_EQ(found->GetName(), "Business");
  EXPECT_EQ(found->GetID(), 11);
  EXPECT_TRUE(found->IsNameDirty());
  ASSERT_EQ(manager.FindIndex(0, found), 0);
  EXPECT_FALSE(found->IsNameDirty());

  // A database without a block yet has no categories.
  CCategoryMgr fresh;
  info.bytesRead = 0;
  EXPECT_EQ(converter.CategoriesIn(info, fresh), 0);
  EXPECT_EQ(fresh.GetCount(), 0);

  AppInfoDescriptor none{};
  EXPECT_EQ(converter.CategoriesIn(none, manager), 4110);
}

TEST_F(ToDoConverterTest, CategoriesOutClearsTheMaskAndKeepsTheRest) {
  std::vector<BYTE> block(800, 0xAB);
  AppInfoDescriptor info{};
  info.buffer = block.data();
  info.bufferSize = 800;
  info.bytesRead = 284;
  CCategoryMgr manager;
  manager.Add(CCategory(0, 0, "Unfiled"));
  manager.Add(CCategory(3, 17, "A name longer than fifteen"));
  ASSERT_EQ(converter.CategoriesOut(info, manager), 0);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[1], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[2 + 3 * 16])), "A name longer t");
  EXPECT_EQ(block[2 + 256 + 3], 17);
  EXPECT_EQ(block[2 + 16], 0) << "an empty index is cleared";
  EXPECT_EQ(block[274], 0xAB) << "bytes after the category block stay as the handheld wrote them";
  EXPECT_EQ(Value(info.bytesRead), 284);

  AppInfoDescriptor none{};
  EXPECT_EQ(converter.CategoriesOut(none, manager), 4109);
}

}  // namespace
