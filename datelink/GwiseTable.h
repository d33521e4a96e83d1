// GwiseTable: the calendar conduit's one table class, and its schema.
//
// Every Date Book table of the conduit is a CGwiseTable: the desktop file,
// its archive and backup, the image of the handheld record being processed,
// and the GroupWise mirror. Its rows have the sixteen fields of CGwiseSchema
// (listed in GwiseRecord.h); the repeat column is made by this table's field
// factory. Table, schema and repeat column are serialisable by name with
// schema 1, so every file of the conduit has the same form.
#pragma once

#include "datelink/GwiseRecord.h"
#include "platform/palm/table/BaseSchema.h"
#include "platform/palm/table/BaseTable.h"

constexpr DWORD GWISE_TABLE_ID = 0x44420100;
constexpr LONG GWISE_SCHEMA_TAG = 55;

class CGwiseSchema : public CBaseSchema {
  DECLARE_SERIAL(CGwiseSchema)

 public:
  explicit CGwiseSchema(LONG tag = GWISE_SCHEMA_TAG) : CBaseSchema(tag) {}

  // Sixteen fields; library positions record id 0, status 1, category 10,
  // placement 2. Returns 0.
  LONG DefineSchema() override;
};

class CGwiseTable : public CBaseTable {
  DECLARE_SERIAL(CGwiseTable)

 public:
  CGwiseTable();

  // Kind 8 is the repeat column; every other kind is the library's.
  CBaseField* CreateField(int kind) override;

  // Appends a row for `destination` (a record of this table) and fills it
  // from `source`: record id, status and archive bit; then description,
  // private, start, end, alarm, alarm unit and advance (stopping at the
  // first setter that fails); Untimed (whose result is the result); the
  // repeat column; and the note when it is not empty. GroupWise id, field 6,
  // placement and category are not copied. -1 when the source is not bound
  // or no row could be appended.
  LONG AppendRecordCopy(CGwiseRecord& source, CGwiseRecord& destination);
  // A blank row for `record` with Alarm off, AlarmAdvance -1, unit 0 and
  // Untimed off.
  LONG AppendBlankAppointment(CGwiseRecord& record);
};
