/*
 * Keeps a copy of each row's times and ids, filed under several keys, and answers lookups from
 * those copies. Refresh is the way in: it takes the row out under its old values, reads the table
 * and files it again. A row goes by its length into a power-of-two bucket, the instants or the
 * backwards rows, and FirstOverlap searches all three. The row number is part of what is stored,
 * so the lowest row can win whatever order the search meets them in.
 */
#include "datelink/RecordIndex.h"

#include <bit>
#include <limits>

CRecordIndex::CRecordIndex(CGwiseTable& table) : m_Table(table) {
  const LONG count = table.GetRecordCount();
  m_Rows.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (LONG row = 0; row < count; ++row) Refresh(row);
}

// Rounds the length up to a power of two: 3600 seconds gives bit_width(3599) = 12, since 2048 <
// 3600 <= 4096. Exactly 4096 is still bucket 12, and 4097 is bucket 13. Returns -1 when the row
// has no positive length.
int CRecordIndex::BucketOf(time_t start, time_t end) {
  if (end <= start) return -1;
  const auto length = static_cast<unsigned long long>(end) - static_cast<unsigned long long>(start);
  // Smallest k with length <= 2^k.
  const int k = length <= 1 ? 0 : std::bit_width(length - 1);
  return k < kBuckets ? k : kBuckets - 1;
}

// Finds the row through the values kept in its Entry, so it must run before these are overwritten;
// otherwise the old keys would go on pointing at the row.
void CRecordIndex::Remove(LONG row) {
  Entry& e = m_Rows[static_cast<std::size_t>(row)];
  if (!e.present) return;
  if (auto it = m_ByGroupWiseId.find(e.groupWiseId); it != m_ByGroupWiseId.end()) {
    it->second.erase(row);
    // Sets left empty are erased because the FirstWith lookups dereference begin() without a
    // check.
    if (it->second.empty()) m_ByGroupWiseId.erase(it);
  }
  if (auto it = m_ByRecordId.find(e.recordId); it != m_ByRecordId.end()) {
    it->second.erase(row);
    if (it->second.empty()) m_ByRecordId.erase(it);
  }
  for (auto [it, last] = m_ByStart.equal_range(e.start); it != last; ++it) {
    if (it->second == row) {
      m_ByStart.erase(it);
      break;
    }
  }
  if (const int k = BucketOf(e.start, e.end); k >= 0) m_Buckets[static_cast<std::size_t>(k)].erase({e.start, row});
  m_Instants.erase({e.start, row});
  m_Backwards.erase(row);
  e.present = false;
}

void CRecordIndex::Insert(LONG row) {
  Entry& e = m_Rows[static_cast<std::size_t>(row)];
  m_ByGroupWiseId[e.groupWiseId].insert(row);
  // Record id 0 means none, so such rows are not filed by it; the empty GroupWise id is filed and
  // can be looked up.
  if (e.recordId != 0) m_ByRecordId[e.recordId].insert(row);
  m_ByStart.emplace(e.start, row);
  if (const int k = BucketOf(e.start, e.end); k >= 0)
    m_Buckets[static_cast<std::size_t>(k)].insert({e.start, row});
  else if (e.end == e.start)
    m_Instants.insert({e.start, row});
  else
    m_Backwards.insert(row);
  e.present = true;
}

void CRecordIndex::Refresh(LONG row) {
  if (row < 0) return;
  // A row past the end adds slots; those skipped over stay not present until they are refreshed
  // themselves.
  if (static_cast<std::size_t>(row) >= m_Rows.size()) m_Rows.resize(static_cast<std::size_t>(row) + 1);
  Remove(row);
  CGwiseRecord r(m_Table);
  // A row the table no longer gives has already been taken out above, and stays out.
  if (m_Table.GetRecordAt(row, r) != 0) return;
  Entry& e = m_Rows[static_cast<std::size_t>(row)];
  e = Entry{};
  r.GetStartTime(e.start);
  r.GetEndTime(e.end);
  CString id;
  r.GetGroupWiseId(id);
  e.groupWiseId = id.str();
  r.GetRecordId(e.recordId);
  Insert(row);
}

LONG CRecordIndex::FirstWithGroupWiseId(const std::string& id) const {
  auto it = m_ByGroupWiseId.find(id);
  return it == m_ByGroupWiseId.end() ? -1 : *it->second.begin();
}

LONG CRecordIndex::FirstWithRecordId(DWORD id) const {
  if (id == 0) return -1;
  auto it = m_ByRecordId.find(id);
  return it == m_ByRecordId.end() ? -1 : *it->second.begin();
}

int CRecordIndex::OverlapTest(time_t lStart, time_t lEnd, time_t rStart, time_t rEnd) {
  // Strict tests of the ends alone were not symmetric: 10:00-12:00 held
  // 10:00-11:00 "inside" only when the shorter one was under check.
  if (!(lStart < rEnd && rStart < lEnd) || (lStart == rStart && lEnd == rEnd)) return 0;
  // The order decides when several hold: 9:30-10:30 within 9:00-11:00 has both ends inside and
  // gives 1, not 2. For 10:00-12:00 against 10:00-11:00 neither of the first two holds, so 3.
  if (rStart < lEnd && lEnd < rEnd) return 1;
  if (rStart < lStart && lStart < rEnd) return 2;
  return 3;
}

// Gathers candidates from the buckets, the instants, the backwards rows and, for a zero-length
// appointment, the rows sharing its start, keeping the lowest row throughout.
CRecordIndex::Hit CRecordIndex::FirstOverlap(time_t lStart, time_t lEnd, const Own& self,
                                             const std::function<bool(LONG row)>& sameDescription) const {
  Hit best;
  auto isSelf = [&](const Entry& e) {
    // Without the checks for empty and 0, an appointment with no ids yet would take other rows
    // without ids for itself.
    return (!self.groupWiseId.empty() && e.groupWiseId == self.groupWiseId) ||
           (self.recordId != 0 && e.recordId == self.recordId);
  };
  auto consider = [&best](LONG row, int test) {
    if (best.row < 0 || row < best.row) best = {row, test};
  };

  // An overlap needs rStart < lEnd <= max(lStart, lEnd) and rEnd > lStart >=
  // min(lStart, lEnd); a row of bucket k also has rEnd <= rStart + 2^k.
  const time_t lo = lStart < lEnd ? lStart : lEnd;
  const time_t hi = lStart < lEnd ? lEnd : lStart;
  for (int k = 0; k < kBuckets; ++k) {
    const auto& bucket = m_Buckets[static_cast<std::size_t>(k)];
    if (bucket.empty()) continue;
    time_t from = std::numeric_limits<time_t>::min();
    if (k < 62) {
      const time_t span = time_t(1) << k;
      // With lo = 10000 and k = 12, from is 5904: a row starting then ends by 10000 at the latest,
      // so it cannot overlap. The test before the subtraction keeps it from overflowing; without a
      // bound the bucket is read from its beginning.
      if (lo > std::numeric_limits<time_t>::min() + span) from = lo - span;
    }
    for (auto it = bucket.upper_bound({from, std::numeric_limits<LONG>::max()});
         it != bucket.end() && it->first < hi; ++it) {
      const LONG row = it->second;
      // The bucket is ordered by start, so a lower row may still follow: skip, don't stop.
      if (best.row >= 0 && row > best.row) continue;
      const Entry& e = m_Rows[static_cast<std::size_t>(row)];
      if (isSelf(e)) continue;
      if (const int test = OverlapTest(lStart, lEnd, e.start, e.end)) consider(row, test);
    }
  }

  // A row of no length overlaps only an appointment it lies strictly inside.
  for (auto it = m_Instants.upper_bound({lStart, std::numeric_limits<LONG>::max()});
       it != m_Instants.end() && it->first < lEnd; ++it) {
    if (best.row >= 0 && it->second > best.row) continue;
    if (!isSelf(m_Rows[static_cast<std::size_t>(it->second)])) consider(it->second, 3);
  }
  for (const LONG row : m_Backwards) {
    // This set is ordered by row, so nothing after this can be lower.
    if (best.row >= 0 && row > best.row) break;
    const Entry& e = m_Rows[static_cast<std::size_t>(row)];
    if (isSelf(e)) continue;
    if (const int test = OverlapTest(lStart, lEnd, e.start, e.end)) consider(row, test);
  }

  // Test 5 holds only for a zero-length appointment, against rows that
  // start with it.
  if (lStart == lEnd) {
    for (auto [it, last] = m_ByStart.equal_range(lStart); it != last; ++it) {
      const LONG row = it->second;
      // Cheap checks come first, so the callback is spared for rows that could not win.
      if ((best.row >= 0 && row >= best.row) || isSelf(m_Rows[static_cast<std::size_t>(row)])) continue;
      // No overlap holds for such a row, so test 5 is its first.
      if (sameDescription(row)) consider(row, 5);
    }
  }
  return best;
}
