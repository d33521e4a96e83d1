// RecordIndex: answers, without walking the table, what a walk of a
// CGwiseTable in table order would find first.
//
// The GroupWise steps look records up by GroupWise id, by handheld record id
// and by overlapping times, each time taking the first row in table order
// that fits. Walking the table for every lookup makes a HotSync quadratic in
// the number of appointments; the index keeps, per row, the values those
// lookups read and finds the first fitting row in about logarithmic time.
//
// The index reads the table when it is built. It knows nothing of later
// changes: whoever changes a row's times, GroupWise id or record id, or
// appends a row, calls Refresh(row) afterwards. A purge, a sort or a reload
// of the table invalidates the index; build a new one.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "datelink/GwiseTable.h"

class CRecordIndex {
 public:
  explicit CRecordIndex(CGwiseTable& table);

  CGwiseTable& Table() const { return m_Table; }

  // Reads the row again (or for the first time, after an append).
  void Refresh(LONG row);

  // First row whose GroupWise id is exactly `id` (the empty id included),
  // or -1.
  LONG FirstWithGroupWiseId(const std::string& id) const;
  // First row whose record id is `id`, or -1 (also for id 0).
  LONG FirstWithRecordId(DWORD id) const;

  // The overlap test of the conflict check (OverlapTest), for an
  // appointment from lStart to lEnd, against every row, and test
  //   5 rStart == lStart == lEnd and the same description (no conflict).
  // The first row in table order for which a test holds decides; the
  // answer is that row and its test, or row -1. Rows that are `self`'s own counterpart (its
  // GroupWise id when not empty, its record id when not 0) are left out.
  // `sameDescription` tells whether a row has the appointment's description;
  // it is asked only for rows that meet the times of test 5.
  // Whether two appointments overlap, the same answer whichever of them is
  // under check: they share some time (lStart < rEnd and rStart < lEnd) and
  // are not the same span. 0 when they do not; otherwise which way:
  //   1 l ends inside r (rStart < lEnd < rEnd)   2 l starts inside r
  //   3 r lies within l (its start or end may be l's own).
  static int OverlapTest(time_t lStart, time_t lEnd, time_t rStart, time_t rEnd);

  struct Hit {
    LONG row = -1;
    int test = 0;
  };
  struct Own {
    std::string groupWiseId;
    DWORD recordId = 0;
  };
  Hit FirstOverlap(time_t lStart, time_t lEnd, const Own& self,
                   const std::function<bool(LONG row)>& sameDescription) const;

 private:
  struct Entry {
    bool present = false;
    time_t start = 0;
    time_t end = 0;
    std::string groupWiseId;
    DWORD recordId = 0;
  };
  // Rows whose length falls in (2^(k-1), 2^k] seconds sit in bucket k,
  // keyed by start. Rows of no length, and rows that end before they start,
  // can only lie "inside" another appointment (test 3).
  static constexpr int kBuckets = 64;

  void Remove(LONG row);
  void Insert(LONG row);
  static int BucketOf(time_t start, time_t end);

  CGwiseTable& m_Table;
  std::vector<Entry> m_Rows;
  std::unordered_map<std::string, std::set<LONG>> m_ByGroupWiseId;
  std::unordered_map<DWORD, std::set<LONG>> m_ByRecordId;
  std::multimap<time_t, LONG> m_ByStart;
  std::array<std::set<std::pair<time_t, LONG>>, kBuckets> m_Buckets;
  std::set<std::pair<time_t, LONG>> m_Instants;  // end == start
  std::set<LONG> m_Backwards;                     // end < start
};
