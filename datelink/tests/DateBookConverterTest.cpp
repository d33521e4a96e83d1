/*
 * Checks the conversion between desktop appointments and the handheld's packed Date Book bytes, in
 * both directions, along with the category block. Most tests fill a table record, pack it and look
 * at single bytes, or unpack prepared bytes and read the fields back. The fixture's table, record,
 * converter and buffers are shared by the steps of one test, so a later step sees what an earlier
 * one left in the record. The last test feeds random bytes to the unpacker instead of well-formed
 * records.
 */
#include "datelink/DateBookConverter.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

#include <cstring>
#include <vector>

#include "datelink/GwiseTable.h"
#include "framework/FrameworkCodes.h"
#include "platform/palm/table/Category.h"
#include "platform/palm/table/MaxDate.h"
#include "tools/HandheldRecords.h"

namespace {

using quillet::testing::LocalTime;

using Bytes = std::vector<BYTE>;

// Seven bits of years since 1904, four of month, five of day. 23 September 1998 gives 94, 9 and
// 23, which is 0xBD37.
constexpr WORD DateWord(int y, int m, int d) { return WORD(((y - 1904) << 9) | (m << 5) | d); }
// Hi and Lo split a word for byte lists written by hand, since the handheld stores the high byte
// first.
constexpr BYTE Hi(WORD w) { return BYTE(w >> 8); }
constexpr BYTE Lo(WORD w) { return BYTE(w); }
constexpr WORD kJan30 = DateWord(2026, 1, 30);  // a Friday
constexpr WORD kFeb2 = DateWord(2026, 2, 2);
constexpr WORD kFeb3 = DateWord(2026, 2, 3);

using quillet::tools::kRepeatDaily;
using quillet::tools::kRepeatMonthlyByDay;

// A well-formed record as the handheld stores it, built by field.
Bytes Packed(const quillet::tools::DatebookRecord& r) { return quillet::tools::PackDatebook(r); }

// Gives each test a fresh one-row table with `rec` standing on that row. Pack and Unpack build the
// raw record header that the converter expects around plain byte vectors.
class PackerTest : public ::testing::Test {
 protected:
  PackerTest() { table.AppendBlankAppointment(rec); }

  // Packs `rec`; the data as the handheld would store it.
  Bytes Pack(LONG expected = 0, WORD bufferSize = 4096) { return PackOf(rec, expected, bufferSize); }
  Bytes PackOf(CGwiseRecord& r, LONG expected = 0, WORD bufferSize = 4096) {
    // The converter is told only bufferSize, so a write past the limit changes one of the 16 bytes
    // of 0xEE and shows up in the loop below.
    buffer.assign(bufferSize + 16, 0xEE);  // guard bytes after the buffer
    raw = RawRecordInfo{};
    raw.buffer = buffer.data();
    raw.bufferSize = bufferSize;
    EXPECT_EQ(packer.Pack(r, raw), expected);
    for (std::size_t i = bufferSize; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
    // The result is cut to the size the converter reported; a refused record reports 0 and so
    // comes back empty.
    return Bytes(buffer.begin(), buffer.begin() + raw.recordSize);
  }
  // Unpacks `data` with `attributes` into a fresh record of `into`.
  LONG Unpack(Bytes data, BYTE attributes, CGwiseRecord& into) {
    in = std::move(data);
    // The header points into the member `in`, not into the parameter, so the bytes outlive the
    // call. Empty data is passed as a null pointer with size 0.
    RawRecordInfo r{};
    r.recordId = 0x10203;
    r.attributes = attributes;
    r.categoryId = 2;
    r.buffer = in.empty() ? nullptr : in.data();
    r.bufferSize = static_cast<WORD>(in.size());
    r.recordSize = static_cast<DWORD>(in.size());
    return packer.Unpack(into, r);
  }

  // The table must be declared before `rec`, which is constructed from it and must be destroyed
  // first.
  CGwiseTable table;
  CGwiseRecord rec{table};
  CDateBookConverter packer;
  Bytes buffer, in;
  RawRecordInfo raw{};
};

// Four 0xFF bytes stand in place of the start and end times, then come the date word 0xBD37, the
// flag byte 0x04 for a description, a zero byte and the text with its terminator.
TEST_F(PackerTest, UntimedAppointmentPacksWithItsDateWord) {
  rec.SetUntimed(TRUE);
  rec.SetStartTime(LocalTime(1998, 9, 23));
  rec.SetEndTime(LocalTime(1998, 9, 23));
  rec.SetDescription("Birthday");
  const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xBD, 0x37, 0x04, 0x00,
                          'B',  'i',  'r',  't',  'h',  'd',  'a',  'y',  0};
  EXPECT_EQ(Pack(), expected);
  EXPECT_EQ(BYTE(raw.attributes), 0);
}

// One byte each for hour and minute, start before end: 14:05 is 0x0E 0x05 and 15:30 is 0x0F 0x1E.
TEST_F(PackerTest, TimedAppointmentPacksHoursAndMinutes) {
  rec.SetStartTime(LocalTime(1998, 9, 23, 14, 5));
  rec.SetEndTime(LocalTime(1998, 9, 23, 15, 30));
  Bytes got = Pack();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x0E, 0x05, 0x0F, 0x1E}));
}

// The attribute bits add up independently: 0x40 for added or updated, 0x10 for private, 0x80 for
// deleted, 0x08 for archived. A private new record is therefore 0x50 and an archived deletion
// 0x88. Id and category travel in their own header members.
TEST_F(PackerTest, HeaderCarriesIdCategoryAndAttributes) {
  struct Case {
    int status;
    BOOL archived, priv;
    BYTE attributes;
  } cases[] = {
      {fldStatusNONE, FALSE, FALSE, 0x00},   {fldStatusUPDATE, FALSE, FALSE, 0x40},
      {fldStatusADD, FALSE, TRUE, 0x50},     {fldStatusDELETE, FALSE, FALSE, 0x80},
      {fldStatusDELETE, TRUE, FALSE, 0x88},  {fldStatusNONE, TRUE, TRUE, 0x18},
  };
  rec.SetStartTime(LocalTime(2026, 1, 1, 9, 0));
  rec.SetEndTime(LocalTime(2026, 1, 1, 10, 0));
  rec.SetRecordId(0xABCDEF);
  rec.SetCategoryId(5);
  for (const Case& c : cases) {
    rec.SetStatus(c.status);
    rec.SetArchiveBit(c.archived);
    rec.SetPrivate(c.priv);
    Pack();
    EXPECT_EQ(BYTE(raw.attributes), c.attributes) << c.status << c.archived << c.priv;
    EXPECT_EQ(DWORD(raw.recordId), 0xABCDEFu);
    EXPECT_EQ(SHORT(raw.categoryId), 5);
  }
}

TEST_F(PackerTest, RepeatBlockAndExceptionsRoundTrip) {
  // Every rule the handheld knows, with alarm, exceptions, a private note.
  const time_t start = LocalTime(2026, 1, 30, 8, 15);  // a Friday
  struct Case {
    const char* what;
    std::unique_ptr<CRepeateDayInfo> rule;
    BYTE type, repeatOn;
  };
  const LONG end = static_cast<LONG>(LocalTime(2026, 12, 31));
  Case cases[] = {
      {"daily", std::make_unique<CDayName>(5, 2, end, 0), 1, 0},
      {"weekly", std::make_unique<CWeekly>(0x22, 1, 1, end, 1), 2, 0x22},  // day is always 1
      {"last Friday", std::make_unique<CDayOfMonth>(4, 5, 1, end, 0), 3, 33},
      {"by date", std::make_unique<CDateOfMonth>(30, 3, end, 0), 4, 0},
      {"yearly", std::make_unique<CDateOfYear>(0, 30, 1, end, 0), 5, 0},
  };
  for (Case& c : cases) {
    rec.SetStartTime(start);
    rec.SetEndTime(start + 3600);
    rec.SetAlarm(TRUE);
    rec.SetAlarmAdvance(200);
    rec.SetAlarmAdvanceUnit(2);
    rec.SetPrivate(TRUE);
    rec.SetDescription("Team");
    rec.SetNote("agenda\r\nminutes");
    // The same record serves every case, so the repeat data of the previous case is cleared before
    // the next rule is set; the count checked below must be 2 each time.
    rec.ClearRepeat();
    rec.RepeatField()->SetRule(c.rule.get());
    rec.AddException(LocalTime(2026, 3, 27));
    rec.AddException(LocalTime(2026, 2, 27));
    const Bytes packed = Pack();
    // The smallest size with all these blocks: 8 fixed bytes, 2 for the alarm, 8 for the repeat
    // rule, 2 for the exception count and 2 for each of the two dates.
    ASSERT_GE(packed.size(), 24u) << c.what;
    // In this order the bits announce alarm, repeat, note, exceptions and description. Each block
    // is present only when its bit is set, so the offsets checked below hold only with the alarm
    // block in place.
    EXPECT_EQ(packed[6], 0x40 | 0x20 | 0x10 | 0x08 | 0x04) << c.what;
    EXPECT_EQ(packed[8], 200);
    EXPECT_EQ(packed[9], 2);
    EXPECT_EQ(packed[10], c.type) << c.what;
    EXPECT_EQ(CRecordConverter::GetBigWord(&packed[12]), DateWord(2026, 12, 31)) << c.what;
    EXPECT_EQ(packed[15], c.repeatOn) << c.what;
    EXPECT_EQ(CRecordConverter::GetBigWord(&packed[18]), 2) << c.what;  // exception count

    CGwiseTable other;
    CGwiseRecord back(other);
    other.AppendBlankAppointment(back);
    // The packed bytes do not say that a record is private; the attribute has to be handed over
    // beside them or the comparison with `rec` would fail.
    ASSERT_EQ(Unpack(packed, RECATTR_SECRET, back), 0) << c.what;
    // Unpack put the record into category 2, while `rec` was never given one.
    back.SetCategoryId(0);
    EXPECT_TRUE(back.IsRecordEqual(rec)) << c.what;
    CString note;
    back.GetNote(note);
    EXPECT_EQ(note, "agenda\r\nminutes");
    // Packing what was unpacked gives the handheld's bytes again.
    EXPECT_EQ(PackOf(back), packed) << c.what;
  }
}

TEST_F(PackerTest, MaxDateEndIsNoEndBothWays) {
  rec.SetStartTime(LocalTime(2026, 5, 4, 9, 0));
  rec.SetEndTime(LocalTime(2026, 5, 4, 9, 30));
  // 86399 seconds is one second less than a day, so these two values are the edges of one 24-hour
  // span that counts as no end. One second earlier, at maxDate() - 86400, the rule gets a real
  // date word again.
  for (time_t end : {maxDate(), maxDate() - 86399}) {
    rec.SetRepDaily(CDayName(1, 1, static_cast<LONG>(end), 0));
    Bytes packed = Pack();
    // Without an alarm the repeat block starts at byte 8, which puts its end date at byte 10
    // instead of 12.
    EXPECT_EQ(CRecordConverter::GetBigWord(&packed[10]), 0xFFFF);
  }
  rec.SetRepDaily(CDayName(1, 1, static_cast<LONG>(maxDate() - 86400), 0));
  EXPECT_NE(CRecordConverter::GetBigWord(&Pack()[10]), 0xFFFF);

  // Daily for ever, the week starting on Monday.
  const Bytes data = Packed({.untimed = false,
                             .startHour = 9,
                             .endHour = 9,
                             .endMinute = 30,
                             .date = {2026, 5, 4},
                             .repeatType = kRepeatDaily,
                             .startOfWeek = 1});
  ASSERT_EQ(Unpack(data, 0, rec), 0);
  const CRepeateDayInfo* rule = nullptr;
  ASSERT_EQ(rec.GetRepeatInfo(rule), 0);
  EXPECT_EQ(rule->GetEndDate(), maxDate());
  EXPECT_EQ(rule->GetStartOfWeek(), 0);  // a daily rule always starts on Sunday
  EXPECT_EQ(static_cast<const CDayName*>(rule)->GetDay(), 1);  // 4 May 2026 is a Monday
}

// The week is the repeat-on byte divided by 7, limited to 4: 20 gives 2, 35 would give 5 and
// becomes 4, and so does 255. The weekday part of the byte is ignored, as 0 still yields Friday,
// 5.
TEST_F(PackerTest, MonthlyByWeekdayWeekComesFromRepeatOn) {
  // 30 January 2026 is a Friday; the weekday always comes from the date.
  struct Case {
    BYTE repeatOn;
    LONG week;
  } cases[] = {{0, 0}, {6, 0}, {7, 1}, {20, 2}, {27, 3}, {33, 4}, {34, 4}, {35, 4}, {255, 4}};
  for (const Case& c : cases) {
    const Bytes data = Packed({.untimed = false,
                               .startHour = 8,
                               .endHour = 9,
                               .date = {2026, 1, 30},
                               .repeatType = kRepeatMonthlyByDay,
                               .repeatOn = c.repeatOn});
    ASSERT_EQ(Unpack(data, 0, rec), 0);
    const CRepeateDayInfo* rule = nullptr;
    ASSERT_EQ(rec.GetRepeatInfo(rule), 0) << int(c.repeatOn);
    const auto* m = dynamic_cast<const CDayOfMonth*>(rule);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetWeek(), c.week) << int(c.repeatOn);
    EXPECT_EQ(m->GetDay(), 5);
  }
}

// The repeat block and its exception date must still be stepped over at their full length, or the
// description behind them would be read from the wrong place. The exceptions are dropped together
// with the rule.
TEST_F(PackerTest, UnknownRepeatTypeKeepsTheRecordWithoutARule) {
  const Bytes data = Packed({.untimed = false,
                             .startHour = 8,
                             .endHour = 9,
                             .date = {2026, 1, 30},
                             .repeatType = 9,
                             .exceptions = {{2026, 2, 2}},
                             .description = "x"});
  ASSERT_EQ(Unpack(data, RECATTR_DIRTY, rec), 0);
  EXPECT_FALSE(rec.IsRepeating());
  EXPECT_EQ(rec.GetExceptionCount(), 0);
  CString d;
  rec.GetDescription(d);
  EXPECT_EQ(d, "x");
}

TEST_F(PackerTest, NoteLineEndsAreConvertedBothWays) {
  rec.SetStartTime(LocalTime(2026, 1, 1, 9, 0));
  rec.SetEndTime(LocalTime(2026, 1, 1, 9, 0));
  rec.SetDescription("d");
  rec.SetNote("a\r\nb");
  Bytes packed = Pack();
  // The carriage return is gone in the packed form, so the note takes three characters and its
  // terminator.
  EXPECT_EQ(Bytes(packed.end() - 4, packed.end()), (Bytes{'a', '\n', 'b', 0}));
  EXPECT_EQ(packed[6], 0x14);

  CGwiseTable other;
  CGwiseRecord back(other);
  other.AppendBlankAppointment(back);
  ASSERT_EQ(Unpack(packed, 0, back), 0);
  CString note;
  back.GetNote(note);
  EXPECT_EQ(note, "a\r\nb");
}

// The same bytes are unpacked twice, so only the archive attribute decides whether the description
// changes from "kept" to "arc".
TEST_F(PackerTest, DeletedRecordKeepsItsFieldsArchivedOneBringsItsData) {
  rec.SetDescription("kept");
  rec.SetStatus(fldStatusNONE);
  const Bytes data =
      Packed({.untimed = false, .startHour = 9, .endHour = 10, .date = {2026, 5, 4}, .description = "arc"});
  ASSERT_EQ(Unpack(data, RECATTR_DELETED, rec), 0);
  EXPECT_TRUE(rec.IsDeleted());
  EXPECT_FALSE(rec.IsArchived());
  CString d;
  rec.GetDescription(d);
  EXPECT_EQ(d, "kept");

  ASSERT_EQ(Unpack(data, RECATTR_DELETED | RECATTR_ARCHIVE, rec), 0);
  EXPECT_TRUE(rec.IsDeleted());
  EXPECT_TRUE(rec.IsArchived());
  rec.GetDescription(d);
  EXPECT_EQ(d, "arc");
}

TEST_F(PackerTest, DuplicateExceptionDatesBecomeOne) {
  // An untimed record with the flags 0x28, repeat and exceptions. The count at byte 16 says 3, and
  // 2 February is listed twice.
  const Bytes data = {0xFF, 0xFF, 0xFF, 0xFF, Hi(kJan30), Lo(kJan30), 0x28, 0, 1, 0, 0xFF, 0xFF, 1, 0, 0, 0,
                      0,    3,    Hi(kFeb2), Lo(kFeb2), Hi(kFeb2), Lo(kFeb2), Hi(kFeb3), Lo(kFeb3)};
  ASSERT_EQ(Unpack(data, 0, rec), 0);
  EXPECT_EQ(rec.GetExceptionCount(), 2);
  // Asked with 13:00, the record still finds the exception, because it goes by the day and not by
  // the exact time.
  EXPECT_TRUE(rec.IsException(LocalTime(2026, 2, 2, 13, 0)));
  EXPECT_TRUE(rec.IsException(LocalTime(2026, 2, 3)));
  CString d;
  rec.GetDescription(d);
  EXPECT_EQ(d, "");  // no description flag: empty
}

TEST_F(PackerTest, DateBefore1970IsKeptAsItIs) {
  // 1 March 1950, 10:00-11:00: the desktop holds it, so nothing is moved.
  const Bytes data =
      Packed({.untimed = false, .startHour = 10, .endHour = 11, .date = {1950, 3, 1}, .description = "old"});
  ASSERT_EQ(Unpack(data, RECATTR_DIRTY, rec), 0);
  time_t start = 0;
  rec.GetStartTime(start);
  EXPECT_EQ(start, LocalTime(1950, 3, 1, 10, 0));
  const Bytes packed = Pack();
  // The first six bytes are the times and the date word, so a year before 1970 survives the way in
  // and out unchanged.
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 6), Bytes(data.begin(), data.begin() + 6));
  CString d;
  rec.GetDescription(d);
  EXPECT_EQ(d, "old");
  EXPECT_TRUE(rec.IsModified());
}

// With a single date in the record, an end of 03:00 would lie before the 22:00 start, so the end
// is cut to 23:59.
TEST_F(PackerTest, AnEndOnALaterDayIsTheStartDaysLastMinute) {
  // 22:00 on 5 December to 03:00 on the 6th: the handheld holds one date.
  rec.SetStartTime(LocalTime(2003, 12, 5, 22, 0));
  rec.SetEndTime(LocalTime(2003, 12, 6, 3, 0));
  const Bytes packed = Pack();
  EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), (Bytes{22, 0, 23, 59}));
}

TEST_F(PackerTest, RecordLargerThanTheBufferIsRefused) {
  rec.SetStartTime(LocalTime(2026, 1, 1, 9, 0));
  rec.SetEndTime(LocalTime(2026, 1, 1, 9, 0));
  rec.SetDescription(CString('x', 100));
  Pack(TBLERR_BAD_VALUE, 64);
  EXPECT_EQ(DWORD(raw.recordSize), 0u);
  // 8 fixed bytes, 100 characters and the terminator make 109, so a buffer of exactly that size
  // must be accepted.
  EXPECT_EQ(Pack(0, 109).size(), 109u);  // exactly fits
}

TEST_F(PackerTest, ShortRecordIsRefusedWithoutReadingPastIt) {
  // All optional blocks are announced by 0x7C: alarm at bytes 8 and 9, repeat rule at 10 to 17,
  // exception count at 18, dates at 20 to 23, then both texts.
  const Bytes full = {8, 0, 9, 0, Hi(kJan30), Lo(kJan30), 0x7C, 0, 5, 0, 1, 0, 0xFF, 0xFF, 1, 0, 0, 0,
                      0, 2, Hi(kFeb2), Lo(kFeb2), Hi(kFeb3), Lo(kFeb3), 'a', 0, 'b', 0};
  // Cut inside the fixed part, the alarm, the repeat block and the exceptions.
  for (std::size_t cut : {0u, 5u, 9u, 15u, 21u}) {
    EXPECT_EQ(Unpack(Bytes(full.begin(), full.begin() + cut), 0, rec), TBLERR_BAD_VALUE) << cut;
  }
  // A text without its terminator ends with the data.
  ASSERT_EQ(Unpack(Bytes(full.begin(), full.end() - 1), 0, rec), 0);
  CString note;
  rec.GetNote(note);
  EXPECT_EQ(note, "b");
}

// An empty block and a missing buffer are different cases: the first reads as success, the second
// returns an error code, one for reading and another for writing.
TEST_F(PackerTest, CategoriesInAndOut) {
  std::vector<BYTE> block(800, 0);
  AppInfoDescriptor info{};
  info.buffer = block.data();
  info.bufferSize = 800;
  info.bytesRead = 0;

  CCategoryMgr empty;
  EXPECT_EQ(packer.CategoriesIn(info, empty), 0);  // a database without a block
  AppInfoDescriptor none{};
  EXPECT_EQ(packer.CategoriesIn(none, empty), 4110);
  EXPECT_EQ(packer.CategoriesOut(none, empty), 4109);

  CCategoryMgr mgr;
  mgr.Add(CCategory(0, 0, "Unfiled"));
  mgr.Add(CCategory(3, 17, "Work"));
  ASSERT_EQ(packer.CategoriesOut(info, mgr), 0);
  EXPECT_EQ(WORD(info.bytesRead), DB_APPINFO_SIZE);
  // After a 2-byte word come sixteen names of 16 bytes each, so index 3 starts at byte 50. The
  // unique ids follow, one byte for each index, which puts the 17 of "Work" at byte 261.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&block[2 + 3 * 16])), "Work");
  EXPECT_EQ(block[2 + 256 + 3], 17);
  EXPECT_EQ(block[DB_APPINFO_LAST_ID_OFFSET], 17);

  // The leading word has one bit for each category index, high byte first, so index 3 is bit 3 of
  // the second byte.
  block[1] = 0x08;  // index 3 renamed on the handheld
  CCategoryMgr back;
  ASSERT_EQ(packer.CategoriesIn(info, back), 0);
  CCategory* work = nullptr;
  ASSERT_EQ(back.FindIndex(3, work), 0);
  EXPECT_EQ(work->GetName(), "Work");
  EXPECT_TRUE(work->IsNameDirty());
}

}  // namespace

namespace {

// Whatever bytes the handheld sends, unpacking stays inside them and either
// fills the record or refuses it.
TEST(PackerRobustness, ArbitraryBytesNeverCrash) {
  // A fixed seed repeats the same sequence with the same C library, so a failure can be
  // reproduced.
  std::srand(1234);
  CGwiseTable table;
  CGwiseRecord rec(table);
  table.AppendBlankAppointment(rec);
  CDateBookConverter packer;
  for (int i = 0; i < 5000; ++i) {
    std::vector<BYTE> data(std::size_t(std::rand() % 48));
    for (BYTE& b : data) b = BYTE(std::rand());
    // In every second round the repeat, note, exception and description bits are forced on, so
    // that short data often ends inside an announced block; the alarm bit stays as it was drawn.
    if (data.size() > 6 && i % 2) data[6] |= 0x3C;  // announce every block
    RawRecordInfo raw{};
    // The mask leaves out the deleted bit, 0x80: a deleted record that is not archived keeps its
    // fields, and its bytes would not be put to the test.
    raw.attributes = BYTE(std::rand()) & 0x58;
    raw.buffer = data.empty() ? nullptr : data.data();
    raw.bufferSize = WORD(data.size());
    // The claimed size exceeds the buffer by up to 2 bytes, so the unpacker has to respect
    // bufferSize as well as recordSize.
    raw.recordSize = DWORD(data.size()) + DWORD(std::rand() % 3);  // may claim more than it has
    const LONG rc = packer.Unpack(rec, raw);
    EXPECT_TRUE(rc == 0 || rc == TBLERR_BAD_VALUE || rc == 4176) << rc;
  }
}

}  // namespace
