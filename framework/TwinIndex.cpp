/*
 * Groups records of a table by a key and gives back the rows that may match it. Build or
 * BuildWithIds fills the map with records that stay on their rows, so Candidates can ask each one
 * for its present row and id instead of relying on what held at indexing.
 */
#include "framework/TwinIndex.h"

#include <algorithm>

void CTwinIndex::Index(std::unique_ptr<CBaseRecord> record, const KeyOf& key) {
  std::string k = key(*record);
  m_ByKey[std::move(k)].push_back(std::move(record));
}

void CTwinIndex::Build(CBaseTable& table, const MakeRecord& make, const KeyOf& key) {
  m_ByKey.clear();
  m_Table = nullptr;
  m_WithIds = false;
  for (LONG row = 0;; ++row) {
    std::unique_ptr<CBaseRecord> record = make(table);
    if (!record || table.GetRecordAt(row, *record) != 0) break;
    DWORD id = 0;
    // With ids in ascending order the first row that has one ends the waiting rows, so the rest of
    // the table is not read.
    if (record->GetRecordId(id) != 0 || id != 0) break;
    Index(std::move(record), key);
  }
  m_Table = &table;
  m_Revision = table.GetUnsentRevision();
}

void CTwinIndex::BuildWithIds(CBaseTable& table, const MakeRecord& make, const KeyOf& key,
                              const std::function<bool(CBaseRecord&)>& take) {
  m_ByKey.clear();
  m_WithIds = true;
  std::unique_ptr<CBaseRecord> probe = make(table);
  // The probe is reused from row to row, so a record of its own is made only for a row that is
  // kept.
  for (LONG row = 0; probe && table.GetRecordAt(row, *probe) == 0; ++row) {
    DWORD id = 0;
    if (probe->GetRecordId(id) != 0 || id == 0 || !take(*probe)) continue;
    std::unique_ptr<CBaseRecord> record = make(table);
    if (record && table.GetRecordAt(row, *record) == 0) Index(std::move(record), key);
  }
  m_Table = &table;
  m_Revision = table.GetUnsentRevision();
}

bool CTwinIndex::Covers(const CBaseTable& table) const {
  return m_Table == &table && m_Revision == table.GetUnsentRevision();
}

std::vector<LONG> CTwinIndex::Candidates(const std::string& key) const {
  std::vector<LONG> rows;
  auto take = [&](const std::vector<std::unique_ptr<CBaseRecord>>& records) {
    for (const auto& r : records) {
      DWORD id = 0;
      if (r->GetTable() == m_Table && r->IsBound() && r->GetRecordId(id) == 0 && (m_WithIds || id == 0))
        rows.push_back(r->GetRow());
    }
  };
  if (key.empty()) {
    for (const auto& [k, records] : m_ByKey) take(records);
  } else {
    if (auto it = m_ByKey.find(key); it != m_ByKey.end()) take(it->second);
    if (auto it = m_ByKey.find(std::string()); it != m_ByKey.end()) take(it->second);
  }
  // Map order and the separate bucket for empty keys mix up the rows; this restores table order.
  std::sort(rows.begin(), rows.end());
  return rows;
}
