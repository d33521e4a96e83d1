// DateBookConverter: a Date Book appointment to and from the handheld's record.
//
// The calendar conduit's record converter. Pack writes a CGwiseRecord into
// the raw record the framework prepared (header fields and data); Unpack
// fills a CGwiseRecord from a raw record read from the handheld. Layout of
// the data (numbers big-endian):
//
//   0  start hour, start minute, end hour, end minute (FF FF FF FF untimed)
//   4  date word: bits 15-9 year - 1904, 8-5 month, 4-0 day
//   6  flags: 0x40 alarm, 0x20 repeat, 0x10 note, 0x08 exceptions, 0x04 description
//   7  0
//   alarm       advance (1), unit (1: 0 minutes, 1 hours, 2 days)
//   repeat      type (1), 0, end date word (2, FFFF no end), frequency (1),
//               repeat-on (1), start of week (1), 0
//   exceptions  count (2), date words (2 each)
//   description zero-terminated; note zero-terminated
//
// Texts lose their carriage returns on the way to the handheld and get one
// before every line feed on the way back. A date before 1970 from the
// handheld is kept as it is (the desktop holds it). An end on a later day
// than the start goes to the handheld as 23:59 of the start's day.
// A deleted record brings only its header (status 4, the other fields stay
// as they were); an archived one brings its data as well.
//
// Bounds: Pack never writes past the buffer it is given; a record that does
// not fit (or a date the handheld cannot hold) is refused with
// TBLERR_BAD_VALUE and nothing is written. Unpack never reads past the
// record's data; a record too short for what its flags announce is refused
// with TBLERR_BAD_VALUE, after the header fields have been set.
//
// Categories: the handheld's application-information block starts with the
// 16-bit renamed-categories mask and the 272-byte category block, then the
// last unique category id, a filler byte, the start of week and a filler.
#pragma once

#include "datelink/GwiseRecord.h"
#include "framework/RecordConverter.h"

constexpr BYTE DB_FLAG_ALARM = 0x40;
constexpr BYTE DB_FLAG_REPEAT = 0x20;
constexpr BYTE DB_FLAG_NOTE = 0x10;
constexpr BYTE DB_FLAG_EXCEPTIONS = 0x08;
constexpr BYTE DB_FLAG_DESCRIPTION = 0x04;

constexpr WORD DB_NO_END_DATE = 0xFFFF;
constexpr BYTE DB_UNTIMED = 0xFF;

// Application-information block of the Date Book.
constexpr int DB_APPINFO_MASK_OFFSET = 0;
constexpr int DB_APPINFO_CATEGORIES_OFFSET = 2;
constexpr int DB_APPINFO_LAST_ID_OFFSET = DB_APPINFO_CATEGORIES_OFFSET + CATEGORY_BLOCK_SIZE;  // 274
constexpr int DB_APPINFO_SIZE = DB_APPINFO_LAST_ID_OFFSET + 4;                                  // 278

constexpr LONG DB_ERR_NO_APPINFO_IN = 4110;
constexpr LONG DB_ERR_NO_APPINFO_OUT = 4109;

class CDateBookConverter : public CRecordConverter {
 public:
  CDateBookConverter() = default;

  LONG Pack(CBaseRecord& record, RawRecordInfo& raw) override;
  LONG Unpack(CBaseRecord& record, RawRecordInfo& raw) override;
  LONG CategoriesIn(AppInfoDescriptor& appInfo, CCategoryMgr& manager) override;
  LONG CategoriesOut(AppInfoDescriptor& appInfo, CCategoryMgr& manager) override;

  // Date word of the local day of `t`; false when the year is outside
  // 1904..2031.
  static bool DateWordOf(time_t t, WORD& word);
  // Local time of a date word at hour:minute (years before 1970 included);
  // 0. A month outside 1..12 is December.
  static LONG TimeOfDateWord(WORD word, int hour, int minute, time_t& t);
};
