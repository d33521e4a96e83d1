/*
 * Sets the column layout shared by the conduit's Date Book tables and fills new rows. The
 * constructor attaches the schema, DefineSchema() gives each position its kind, and CreateField()
 * supplies the repeat column's own field class. Both append methods start from AppendBlankRecord()
 * and then store values through the record they bound to the new row.
 */
#include "datelink/GwiseTable.h"

#include "datelink/RepeateEvtField.h"

// Saved files identify these classes by name and schema number, so changing either breaks the
// match with existing files.
IMPLEMENT_SERIAL(CGwiseSchema, CBaseSchema, 1)
IMPLEMENT_SERIAL(CGwiseTable, CBaseTable, 1)

LONG CGwiseSchema::DefineSchema() {
  // Indexed by GwiseField, so the order must follow that enum.
  static constexpr int kKinds[GWF_FIELD_COUNT] = {
      eInteger,  // 0 record id
      eInteger,  // 1 status
      eInteger,  // 2 placement
      eDate,     // 3 start time
      eInteger,  // 4 end time
      eString,   // 5 description
      eInteger,  // 6
      eString,   // 7 note
      eBool,     // 8 untimed
      eBool,     // 9 private
      eInteger,  // 10 category id
      eBool,     // 11 alarm
      eInteger,  // 12 alarm advance
      eInteger,  // 13 alarm advance unit
      eRepeatEvent,  // 14 repeat
      eString,   // 15 GroupWise id
  };
  SetFieldCount(GWF_FIELD_COUNT);
  for (int i = 0; i < GWF_FIELD_COUNT; ++i) SetFieldType(i, kKinds[i]);
  // The arguments are not in column order: category (10) comes before placement (2).
  SetLibraryPositions(GWF_RECORD_ID, GWF_STATUS, GWF_CATEGORY, GWF_PLACEMENT);
  return 0;
}

CGwiseTable::CGwiseTable() : CBaseTable(GWISE_TABLE_ID) { SetSchema(new CGwiseSchema(GWISE_SCHEMA_TAG)); }

CBaseField* CGwiseTable::CreateField(int kind) {
  if (kind == eRepeatEvent) return new CRepeateEvtField;
  return CBaseTable::CreateField(kind);
}

LONG CGwiseTable::AppendBlankAppointment(CGwiseRecord& record) {
  LONG rc = AppendBlankRecord(record);
  if (rc != 0) return rc;
  record.SetAlarm(FALSE);
  record.SetAlarmAdvance(-1);
  record.SetAlarmAdvanceUnit(0);
  return record.SetUntimed(FALSE);
}

LONG CGwiseTable::AppendRecordCopy(CGwiseRecord& source, CGwiseRecord& destination) {
  // The source is tested first, so an unbound one leaves no empty row behind.
  if (!source.IsBound() || AppendBlankRecord(destination) != 0) return -1;

  DWORD id = 0;
  if (source.GetRecordId(id) == 0) destination.SetRecordId(id);
  int status = 0;
  if (source.GetStatus(status) == 0) destination.SetStatus(status);

  // If the archive bit is refused, this whole group is skipped, yet Untimed and the repeat column
  // are still copied.
  if (destination.SetArchiveBit(source.IsArchived()) == 0) {
    // Each value the source yields is set in turn; the first refusal ends it.
    CString text;
    time_t t = 0;
    LONG n = 0;
    bool ok = true;
    // `got` is evaluated before `set` runs, so each setter sees the value just read, and `t` and
    // `n` can be reused. A failed read skips only its own value; a failed store stops all later
    // ones.
    auto step = [&](LONG got, auto set) {
      if (ok && got == 0 && set() != 0) ok = false;
    };
    step(source.GetDescription(text), [&] { return destination.SetDescription(text); });
    step(0, [&] { return destination.SetPrivate(source.IsPrivate()); });
    step(source.GetStartTime(t), [&] { return destination.SetStartTime(t); });
    step(source.GetEndTime(t), [&] { return destination.SetEndTime(t); });
    step(0, [&] { return destination.SetAlarm(source.IsAlarm()); });
    step(source.GetAlarmAdvanceUnit(n), [&] { return destination.SetAlarmAdvanceUnit(n); });
    step(source.GetAlarmAdvance(n), [&] { return destination.SetAlarmAdvance(n); });
  }

  LONG result = destination.SetUntimed(source.IsUntimed());
  if (CRepeateEvtField* to = destination.RepeatField()) {
    if (const CRepeateEvtField* from = source.RepeatField()) to->Assign(*from);
  }
  // The note is tried only after Untimed was stored; from then on its result is the one returned.
  if (result == 0 && source.HasNote()) {
    CString note;
    source.GetNote(note);
    result = destination.SetNote(note);
  }
  return result;
}
