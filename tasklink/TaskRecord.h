// TaskRecord: the to-do conduit's record class, a typed view of one row of a
// CToDoTable (desktop file, archive, backup, handheld image or mirror).
//
// Fields by position (ToDoTable.h): 3 Description, 4 DueDate (seconds since
// 1970, local; maxDate() = no due date), 5 Completed, 6 Priority (1..5, 0 =
// none given), 7 Private, 8 Category (the schema's category-id position),
// 9 Note (the GroupWise identifier part and the user's text, NoteIdentifier.h).
//
// Getters return 0, or 24577 (TBLERR_NO_FIELD) when the record is unbound, the
// field is missing or of another kind; the boolean getters answer the value,
// false when the field is missing. Setters store through the table library's
// tracked setters: when the record's change tracking is 1 and its status is
// not added, a value that differs from the stored one marks the record
// modified. They return 0 when the value was stored, else 24577.
//
// The text forms serve the GroupWise side:
//   priority  "0".."5" for 0..5, empty otherwise; only "1".."5" set 1..5,
//             any other text sets 0;
//   category  the id in decimal for 0..15 (a larger id leaves the caller's
//             text alone); setting takes the leading digits (none: 0);
//   due date  "%Y/%m/%d %H:%M" read by character position (year 0-3, month
//             5-6, day 8-9, hour 11-12, minute 14-15, separators unchecked),
//             as local time. A text that holds no readable date (empty, or
//             its year, month or day not digits, or out of range) means
//             "no due date" and stores maxDate().
#pragma once

#include <ctime>
#include <string>

#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/String.h"
#include "platform/win/WinDef.h"

class CTaskRecord : public CBaseRecord {
 public:
  // Bound to `table` for life; change tracking off, as the conduit sets
  // every status itself.
  explicit CTaskRecord(CToDoTable& table) : CBaseRecord(table, 0) {}

  // 1 when fields 3..9 exist in both and each compares equal (in position
  // order, stopping at the first difference); else 0. Values count as equal
  // when the handheld holds them alike: the due date by the day the
  // handheld keeps (a time of day, or a year the handheld had to move into
  // 1970..2031, is no difference), description and note as the handheld
  // keeps them (no carriage returns; a text too long for one handheld record
  // as it was cut for it), a note without a GroupWise identifier like one
  // with any.
  BOOL IsRecordEqual(const CBaseRecord& other) const override;
  // Values two records equal by IsRecordEqual always share: the due date as
  // the handheld keeps it, the completed and private marks, priority,
  // category and the start of the description as the handheld keeps it.
  // Empty (matches any) when the handheld keeps too little of the
  // description to tell.
  std::string TwinKey() const;
  // Copies every position 0..9 both rows have, bookkeeping included, then
  // keeps this record's identifier when the copied note has none and takes
  // back the values the copy held only as the handheld's picture of this
  // record's (TakeBackHeldValues). 0, or -1 when this record is unbound.
  LONG CopyFields(const CBaseRecord& other) override;
  // This record was read from the handheld: a due date or text that is only
  // what the handheld holds of `desktop`'s takes `desktop`'s value.
  void TakeBackHeldValues(const CTaskRecord& desktop);

  LONG GetDescription(CString& text) const;
  LONG SetDescription(const CString& text);
  LONG GetDueDate(time_t& when) const;
  LONG SetDueDate(time_t when);
  LONG SetDueDateText(const CString& text);
  BOOL IsCompleted() const;
  LONG SetCompleted(bool completed);
  LONG GetPriority(int& priority) const;
  LONG SetPriority(int priority);
  LONG GetPriorityText(CString& text) const;
  LONG SetPriorityText(const CString& text);
  BOOL IsPrivate() const;
  LONG SetPrivate(bool isPrivate);
  LONG GetCategoryText(CString& text) const;
  LONG SetCategoryText(const CString& text);
  LONG GetNote(CString& text) const;
  LONG SetNote(const CString& text);

  // The due date a MapiDate text stands for (maxDate() when none).
  static time_t DueDateFromText(const CString& text);

 private:
  int CategoryPos() const;
};
