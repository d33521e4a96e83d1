// TableRow: one row of a table, as the library keeps it. Private to the
// table library; callers reach rows only through CBaseRecord.
#pragma once

#include <memory>
#include <vector>

#include "platform/palm/table/BaseField.h"
#include "platform/win/WinDef.h"

class CBaseTable;

class CTableRow {
 public:
  CBaseTable* table = nullptr;
  LONG index = 0;  // place in table order, kept current by the table
  std::size_t idSlot = 0;  // place in the table's id-index bucket of its record id
  std::vector<std::unique_ptr<CBaseField>> fields;
};
