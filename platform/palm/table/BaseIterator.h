// BaseIterator: walks a table and finds records by record id.
//
// A walk visits every row in table order, rows marked deleted or archived
// included (they stay in the table until a purge). FindFirst / FindNext bind
// the given record (a record constructed on the same table) to the next row;
// at the end, or on an empty table, they answer TBLERR_END and unbind it.
// FindRecByID binds the record to the first row in table order with that id
// through the table's id index (no walk); a miss answers TBLERR_NOT_FOUND and
// unbinds the record. A record of another table gives TBLERR_BAD_VALUE.
//
// The iterator keeps its own position (the row it found last); sorting the
// table moves rows, so start a new walk after a sort. A purge during a walk
// shifts the rows after the purged ones.
#pragma once

#include "platform/palm/table/TableErrors.h"
#include "platform/win/WinDef.h"

class CBaseRecord;
class CBaseTable;

class QUILLET_EXPORT CBaseIterator {
 public:
  explicit CBaseIterator(CBaseTable& table) : m_Table(table) {}
  virtual ~CBaseIterator();

  LONG FindFirst(CBaseRecord& record);
  LONG FindNext(CBaseRecord& record);
  LONG FindRecByID(DWORD recordId, CBaseRecord& record);

  // Row index of the record found last: -1 before the first find, the record
  // count once a walk ran past the end; a FindRecByID miss leaves it.
  LONG GetPosition() const { return m_Position; }
  CBaseTable& GetTable() const { return m_Table; }

 private:
  CBaseTable& m_Table;
  LONG m_Position = -1;
};
