// ToDoConverter: the record converter of the to-do conduit.
//
// Packed To Do record (handheld byte order, big-endian):
//   0  2      due date word: bits 15-9 year - 1904, 8-5 month, 4-0 day;
//             0xFFFF = no due date
//   2  1      bit 7 completed, bits 6-0 priority
//   3  d + 1  description, zero-terminated, line breaks as single LF
//   4+d n + 1 note, zero-terminated, line breaks as single LF
// The raw record carries id, category (16 bits) and attributes: 0x80
// deleted, 0x40 dirty, 0x10 private, 0x08 archived.
//
// To Do application-information block: bytes 0-1 the changed-names mask
// (bit i: name i was changed on the handheld), the category block from
// byte 2. The rest of the block is left as the handheld wrote it. A database
// without a block (one just created) reads as having no categories and gets
// its block at the first write.
//
// Bounds. Pack never writes past the raw record's buffer: when description
// and note together do not fit, the note's user text is cut first (its
// GroupWise identifier part stays whole), then, if it still does not fit,
// the description. Unpack never reads past the record's size: a text without
// its terminator ends at the record's end; the converter's text buffer grows
// when line feeds turn into CR LF, so no handheld text is cut on the way in.
//
// Due dates: 0xFFFF only for the desktop's "no due date"; a due date on 31
// December 2031 is that day, not "none". A handheld day before 1970 stays
// that day on the desktop (the desktop keeps dates before 1970), so it is
// never sent on to GroupWise or another handheld as a day in 1970.
//
// Results: Pack 0 or the note getter's 24577; Unpack 0, the note setter's
// code, the status setter's code for a deleted record, or 4112 for a record
// too short to hold a To Do item. CategoriesIn 4110 / CategoriesOut 4109 when the
// descriptor has no buffer for the block.
#pragma once

#include <ctime>
#include <string>

#include "framework/RecordConverter.h"
#include "platform/win/WinDef.h"

constexpr LONG TODOERR_NO_APPINFO_OUT = 4109;  // 0x100D categories out: no block
constexpr LONG TODOERR_NO_APPINFO_IN = 4110;   // 0x100E categories in: no block

class CToDoConverter : public CRecordConverter {
 public:
  static constexpr int kMaskOffset = 0;
  static constexpr int kCategoryBlockOffset = 2;
  static constexpr WORD kNoDueDate = 0xFFFF;
  static constexpr int kFixedSize = 5;  // date word, flags byte, two terminators
  // The buffer the conduit writes one record with, and the room it leaves
  // for description and note together.
  static constexpr WORD kRecordBufferSize = 4480;
  static constexpr size_t kTextRoom = kRecordBufferSize - kFixedSize;

  LONG Pack(CBaseRecord& record, RawRecordInfo& raw) override;
  LONG Unpack(CBaseRecord& record, RawRecordInfo& raw) override;
  LONG CategoriesIn(AppInfoDescriptor& appInfo, CCategoryMgr& manager) override;
  LONG CategoriesOut(AppInfoDescriptor& appInfo, CCategoryMgr& manager) override;

  // True for the desktop's "no due date", maxDate() (recognised as well when
  // the table was saved under another time zone); a real date, 31 December
  // 2031 at any time included, is not.
  static bool IsNoDueDate(time_t due);
  // The handheld's date word for a desktop due date (0xFFFF for no due
  // date; a year outside 1904..2031 held at that edge).
  static WORD DueDateToWord(time_t due);
  // The desktop due date for a date word: maxDate() for 0xFFFF, else local
  // midnight of the word's day, a day before 1970 included (the desktop keeps
  // the handheld's own date; nothing is moved, so `result` is 0).
  static time_t DueDateFromWord(WORD word, LONG& result);

  // What the handheld gives back of a desktop value once it has held it:
  // the due date as its date word reads back (the day only; a year outside
  // 1904..2031 held at that edge, one before 1970 moved to 1970), and the
  // two texts without carriage returns, cut as Pack cuts them to fit `room`.
  static time_t HandheldDueDate(time_t due);
  static void HandheldTexts(const std::string& description, const std::string& note,
                            std::string& heldDescription, std::string& heldNote, size_t room = kTextRoom);
};
