// BaseSchema: what every row of a table holds.
//
// A schema is a list of field kinds by position (see BaseField.h for the
// kinds) and the four positions the library keeps its own bookkeeping in:
// the record id, the record status (which also carries the archive bit), the
// category id and the placement (the record's place in the handheld's order).
// The library positions must be integer fields; a position of -1 means the
// table has no such bookkeeping, and the record calls for it answer
// TBLERR_NO_FIELD.
//
// A conduit derives its schema, overrides DefineSchema to set the field count,
// the kinds and the library positions, and makes the class serialisable by
// name (DECLARE_SERIAL / IMPLEMENT_SERIAL, schema 1). The table runs
// DefineSchema once, when it takes the schema; the schema is saved with the
// table and a loaded file must agree with the table's own schema.
#pragma once

#include <vector>

#include "platform/win/Archive.h"
#include "platform/win/WinDef.h"

class QUILLET_EXPORT CBaseSchema : public CObject {
  DECLARE_SERIAL(CBaseSchema)

 public:
  // `tag` is the creator's own value (the calendar passes 55); it is kept and
  // saved, never interpreted.
  explicit CBaseSchema(LONG tag = 0) : m_Tag(tag) {}
  ~CBaseSchema() override;

  void Serialize(CArchive& ar) override;

  // Sets the fields and library positions; 0 or a code. The base defines
  // nothing and answers 0.
  virtual LONG DefineSchema();

  // Building blocks for DefineSchema. SetFieldCount keeps the kinds of the
  // positions that remain (new ones are eNoField); counts outside 0..255 give
  // TBLERR_BAD_VALUE. SetFieldType refuses a position out of range.
  LONG SetFieldCount(int count);
  LONG SetFieldType(int position, int kind);
  // The library positions, in this order: record id, status, category id,
  // placement. Each is -1 or a position in range; the table checks, when it
  // takes the schema, that they are distinct integer fields.
  LONG SetLibraryPositions(int recordIdPos, int statusPos, int categoryIdPos, int placementPos);

  int GetFieldCount() const { return static_cast<int>(m_Kinds.size()); }
  // eNoField for a position out of range.
  int GetFieldType(int position) const;
  int GetRecordIdPos() const { return m_RecordIdPos; }
  int GetStatusPos() const { return m_StatusPos; }
  int GetCategoryIdPos() const { return m_CategoryIdPos; }
  int GetPlacementPos() const { return m_PlacementPos; }
  LONG GetTag() const { return m_Tag; }

  // Same field count, kinds and library positions (the tag is not compared).
  BOOL IsSameLayout(const CBaseSchema& other) const;

 private:
  LONG m_Tag = 0;
  std::vector<int> m_Kinds;
  int m_RecordIdPos = -1;
  int m_StatusPos = -1;
  int m_CategoryIdPos = -1;
  int m_PlacementPos = -1;
};
