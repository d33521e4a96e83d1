/*
 * Steps a record through a table's rows by keeping a row index and asking the table to bind the
 * record to the row after it.
 */
#include "platform/palm/table/BaseIterator.h"

#include "platform/palm/table/BaseTable.h"

CBaseIterator::~CBaseIterator() = default;

LONG CBaseIterator::FindFirst(CBaseRecord& record) {
  m_Position = -1;
  return FindNext(record);
}

LONG CBaseIterator::FindNext(CBaseRecord& record) {
  const LONG next = m_Position < 0 ? 0 : m_Position + 1;
  const LONG rc = m_Table.GetRecordAt(next, record);
  if (rc == TBL_OK) {
    m_Position = next;
  } else if (rc == TBLERR_END) {
    // Stay past the end: further calls keep answering TBLERR_END.
    m_Position = m_Table.GetRecordCount();
  }
  return rc;
}

LONG CBaseIterator::FindRecByID(DWORD recordId, CBaseRecord& record) {
  const LONG rc = m_Table.FindRecordById(recordId, record);
  // A FindNext after a hit goes on from the row behind the one found here.
  if (rc == TBL_OK) m_Position = record.GetRow();
  return rc;
}
