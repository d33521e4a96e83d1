// TwinIndex: the desktop records still waiting to be added to the handheld
// (record id 0), found by a key instead of by a walk.
//
// A slow sync asks, for every handheld record the desktop has no record of,
// whether one of the waiting records is that record (the conduit's
// AdoptAsTwin). Comparing each handheld record with every waiting one makes
// a first HotSync quadratic in the records; the index keeps the waiting
// records by a key the conduit gives (TwinKey), which two records share
// whenever they can be twins, so a handheld record meets only the few that
// may be its twin.
//
// Build reads the rows with record id 0 of a table sorted by record id (they
// come first). The index stays usable while the table is the same and its
// unsent revision (BaseTable.h) has not moved: no row has come to have id 0
// since. Rows that left (given an id, purged) are skipped when asked. A
// key is read once, when the record is indexed: a waiting record's fields
// must not change while it waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/BaseTable.h"

class CTwinIndex {
 public:
  using MakeRecord = std::function<std::unique_ptr<CBaseRecord>(CBaseTable&)>;
  using KeyOf = std::function<std::string(CBaseRecord&)>;

  // Indexes the rows with record id 0 of `table` (sorted by record id);
  // `make` gives a record on the table, `key` its key ("" matches any key).
  void Build(CBaseTable& table, const MakeRecord& make, const KeyOf& key);
  // Indexes instead the rows with a record id that `take` accepts (records
  // still to be written to the handheld under an id it may no longer hold).
  // Such an index is built once for a pass: Covers does not apply, and
  // Candidates gives every indexed row still on the table, whatever its id
  // is by then (the caller checks it again).
  void BuildWithIds(CBaseTable& table, const MakeRecord& make, const KeyOf& key,
                    const std::function<bool(CBaseRecord&)>& take);
  // Built for `table`, and no row has come to have id 0 since.
  bool Covers(const CBaseTable& table) const;
  // The rows, in table order, that still have record id 0 and whose key is
  // `key` or empty (every such row when `key` is empty).
  std::vector<LONG> Candidates(const std::string& key) const;

 private:
  void Index(std::unique_ptr<CBaseRecord> record, const KeyOf& key);

  const CBaseTable* m_Table = nullptr;
  bool m_WithIds = false;
  std::uint64_t m_Revision = 0;
  std::unordered_map<std::string, std::vector<std::unique_ptr<CBaseRecord>>> m_ByKey;
};
