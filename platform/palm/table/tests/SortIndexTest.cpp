// Status order, id order and the id index, checked against a plain model of
// the table through long runs of appends, id and status changes, purges and
// sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/palm/table/ToDoTable.h"

namespace {

// One row of the plain model. The tag is stored in the description field, so that a comparison can
// tell rows with equal ids and statuses apart and notice when a sort swaps them.
struct Row {
  std::string tag;
  DWORD id;
  LONG rawStatus;  // status | archive bit
};

// The expected status order, lowest first. The archive bit is tested before anything else, so
// ARCHIVE | UPDATE ranks 0 and not 4; past that line raw is a bare status and the switch can
// compare it directly.
int Rank(LONG raw) {
  if (raw & fldStatusARCHIVE) return 0;
  switch (raw) {
    case fldStatusDELETE: return 1;
    case fldStatusPENDING: return 2;
    case fldStatusADD: return 3;
    case fldStatusUPDATE: return 4;
    default: return 5;
  }
}

std::vector<Row> ReadTable(CBaseTable& t) {
  std::vector<Row> rows;
  CBaseIterator it(t);
  CBaseRecord r(t, 0);
  for (LONG rc = it.FindFirst(r); rc == 0; rc = it.FindNext(r)) {
    Row row;
    CString tag;
    int status = 0;
    // These are EXPECT and not ASSERT because a gtest ASSERT returns without a value, which a
    // function returning rows cannot do.
    EXPECT_EQ(r.GetStringField(TD_DESCRIPTION, tag), 0);
    EXPECT_EQ(r.GetRecordId(row.id), 0);
    EXPECT_EQ(r.GetStatus(status), 0);
    row.tag = tag.str();
    // The record reports status and archive bit separately; they are joined again here to match
    // the model's single value.
    row.rawStatus = status | (r.IsArchived() ? fldStatusARCHIVE : 0);
    rows.push_back(row);
  }
  return rows;
}

void Append(CToDoTable& t, std::vector<Row>& model, DWORD id, LONG raw) {
  // The tag is built from the model's size before the push, so a third row with id 98 is tagged
  // "r2-98".
  const std::string tag = "r" + std::to_string(model.size()) + "-" + std::to_string(id);
  CBaseRecord r(t, 0);
  ASSERT_EQ(t.AppendBlankRecord(r), 0);
  ASSERT_EQ(r.SetStringField(TD_DESCRIPTION, tag.c_str()), 0);
  ASSERT_EQ(r.SetRecordId(id), 0);
  // SetStatus refuses the archive bit, so the raw value is split between the two setters.
  ASSERT_EQ(r.SetStatus(static_cast<int>(raw & ~fldStatusARCHIVE)), 0);
  ASSERT_EQ(r.SetArchiveBit((raw & fldStatusARCHIVE) != 0), 0);
  model.push_back({tag, id, raw});
}

void ExpectSame(const std::vector<Row>& model, CBaseTable& t, const std::string& where) {
  const auto rows = ReadTable(t);
  ASSERT_EQ(rows.size(), model.size()) << where;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].tag, model[i].tag) << where << " row " << i;
    ASSERT_EQ(rows[i].id, model[i].id) << where << " row " << i;
    ASSERT_EQ(rows[i].rawStatus, model[i].rawStatus) << where << " row " << i;
  }
  // The index answers the first row in table order for every id.
  std::map<DWORD, LONG> first;
  // emplace leaves an existing key alone, so the first row with an id wins: ids 7, 3, 7 give 7 at
  // row 0 and 3 at row 1.
  for (std::size_t i = 0; i < model.size(); ++i) first.emplace(model[i].id, static_cast<LONG>(i));
  CBaseRecord r(t, 0);
  for (const auto& [id, row] : first) {
    ASSERT_EQ(t.FindRecordById(id, r), 0) << where;
    ASSERT_EQ(r.GetRow(), row) << where << " id " << id;
  }
  // The callers use ids up to 100, so 1000 is sure to be absent.
  EXPECT_EQ(t.FindRecordById(1000, r), TBLERR_NOT_FOUND) << where;
}

TEST(StatusSort, ArchivedDeletedPendingFirstThenAddedModifiedThenUnchanged) {
  CToDoTable t;
  std::vector<Row> model;
  const LONG raws[] = {fldStatusNONE, fldStatusUPDATE, fldStatusADD,   fldStatusPENDING,
                       fldStatusDELETE, fldStatusARCHIVE | fldStatusNONE, fldStatusNONE,
                       fldStatusADD,  fldStatusARCHIVE | fldStatusUPDATE, fldStatusDELETE};
  // Ids fall from 100 to 91 while rows are appended. A sort that broke ties by id instead of
  // keeping the earlier order would therefore put equal statuses in reverse and fail.
  DWORD id = 100;
  for (LONG raw : raws) Append(t, model, id--, raw);
  ASSERT_EQ(t.SortByStatus(), 0);
  std::stable_sort(model.begin(), model.end(),
                   [](const Row& a, const Row& b) { return Rank(a.rawStatus) < Rank(b.rawStatus); });
  ExpectSame(model, t, "status sort");
  const auto rows = ReadTable(t);
  // The two archived rows lead, in their earlier order; unchanged rows close.
  EXPECT_EQ(rows[0].rawStatus, fldStatusARCHIVE | fldStatusNONE);
  EXPECT_EQ(rows[1].rawStatus, fldStatusARCHIVE | fldStatusUPDATE);
  EXPECT_EQ(rows.back().rawStatus, fldStatusNONE);
}

TEST(IdSort, MatchesAStableSortThroughRandomChanges) {
  // The fixed seed makes every run perform the same steps, so a failure reported for a step can be
  // repeated.
  std::mt19937 rng(20031231);
  CToDoTable t;
  std::vector<Row> model;
  const LONG statuses[] = {fldStatusNONE, fldStatusADD, fldStatusUPDATE, fldStatusDELETE,
                           fldStatusPENDING, fldStatusARCHIVE | fldStatusNONE};
  auto pickStatus = [&] { return statuses[rng() % 6]; };
  auto byId = [](const Row& a, const Row& b) { return a.id < b.id; };
  auto byStatus = [](const Row& a, const Row& b) { return Rank(a.rawStatus) < Rank(b.rawStatus); };

  std::uint64_t lastRevision = t.GetUnsentRevision();
  std::set<std::string> lastZero;
  for (int step = 0; step < 2000; ++step) {
    // Out of 100, the shares are 40 appends, 15 id changes, 15 status changes, 3 purges, 2 copies,
    // 17 id sorts and 8 status sorts. An empty model forces an append, which also keeps the modulo
    // by model.size() in the other branches from dividing by zero.
    const unsigned op = rng() % 100;
    if (op < 40 || model.empty()) {
      // Small id range: duplicates and id 0 happen.
      Append(t, model, rng() % 64, pickStatus());
    } else if (op < 55) {
      const std::size_t i = rng() % model.size();
      const DWORD id = rng() % 64;
      CBaseRecord r(t, 0);
      ASSERT_EQ(t.GetRecordAt(static_cast<LONG>(i), r), 0);
      ASSERT_EQ(r.SetRecordId(id), 0);
      // The model row changes in place: a new id does not move a row until the next sort.
      model[i].id = id;
    } else if (op < 70) {
      const std::size_t i = rng() % model.size();
      const LONG raw = pickStatus();
      CBaseRecord r(t, 0);
      ASSERT_EQ(t.GetRecordAt(static_cast<LONG>(i), r), 0);
      ASSERT_EQ(r.SetStatus(static_cast<int>(raw & ~fldStatusARCHIVE)), 0);
      ASSERT_EQ(r.SetArchiveBit((raw & fldStatusARCHIVE) != 0), 0);
      model[i].rawStatus = raw;
    } else if (op < 73) {
      ASSERT_EQ(t.PurgeDeletedRecords(), 0);
      // The archive bit is masked out before the comparison because a purge also removes rows that
      // are both archived and deleted.
      std::erase_if(model, [](const Row& m) { return (m.rawStatus & ~fldStatusARCHIVE) == fldStatusDELETE; });
    } else if (op < 75) {
      // A copy of a row whose id and content change through CopyFields.
      const std::size_t from = rng() % model.size();
      const std::size_t to = rng() % model.size();
      CBaseRecord src(t, 0), dst(t, 0);
      ASSERT_EQ(t.GetRecordAt(static_cast<LONG>(from), src), 0);
      ASSERT_EQ(t.GetRecordAt(static_cast<LONG>(to), dst), 0);
      ASSERT_EQ(dst.CopyFields(src), 0);
      // The whole model row is copied, as CopyFields takes id, status and archive bit along with
      // the text. Both picks may be the same row, so copying a row onto itself must change
      // nothing.
      model[to] = model[from];
    } else if (op < 92) {
      ASSERT_EQ(t.SortByRecordId(), 0);
      std::stable_sort(model.begin(), model.end(), byId);
    } else {
      ASSERT_EQ(t.SortByStatus(), 0);
      std::stable_sort(model.begin(), model.end(), byStatus);
    }
    // Every sort is checked in full, since order and index are most at stake there. Other steps
    // are checked only every 50, because each check reads the whole table.
    if (step % 50 == 0 || op >= 75) ExpectSame(model, t, "step " + std::to_string(step));
    // While the unsent revision stays, every row with id 0 had it before.
    std::set<std::string> zero;
    for (const Row& m : model)
      if (m.id == 0) zero.insert(m.tag);
    const std::uint64_t revision = t.GetUnsentRevision();
    // The rule runs one way. The revision may move without need, and a row may leave id 0 without
    // moving it, but a row that newly has id 0 must move it.
    if (revision == lastRevision) {
      for (const std::string& tag : zero) ASSERT_EQ(lastZero.count(tag), 1u) << "step " << step << " " << tag;
    }
    lastRevision = revision;
    lastZero = std::move(zero);
  }
  ExpectSame(model, t, "end");
}

TEST(IdSort, AnAppendGivenItsIdAtOnceLeavesTheUnsentRowsAsTheyWere) {
  CToDoTable t;
  std::vector<Row> model;
  Append(t, model, 0, fldStatusADD);
  const std::uint64_t before = t.GetUnsentRevision();
  // The helper appends a blank row and sets its id only afterwards. That short time without an id
  // must not count as a change to the unsent rows.
  Append(t, model, 7, fldStatusNONE);
  EXPECT_EQ(t.GetUnsentRevision(), before);
  CBaseRecord r(t, 0);
  ASSERT_EQ(t.GetRecordAt(1, r), 0);
  // Setting the id back to 0 puts the row among the unsent ones, so this time the revision must
  // rise.
  ASSERT_EQ(r.SetRecordId(0), 0);
  EXPECT_GT(t.GetUnsentRevision(), before);
}

TEST(IdSort, BoundRecordsFollowTheirRowsThroughASort) {
  CToDoTable t;
  std::vector<Row> model;
  for (DWORD id : {30u, 10u, 20u}) Append(t, model, id, fldStatusNONE);
  CBaseRecord thirty(t, 0);
  ASSERT_EQ(t.GetRecordAt(0, thirty), 0);
  ASSERT_EQ(t.SortByRecordId(), 0);
  // Ids 30, 10, 20 sort to 10, 20, 30. The record bound to row 0 must now report row 2, because it
  // follows its row and not the position.
  EXPECT_EQ(thirty.GetRow(), 2);
  DWORD id = 0;
  ASSERT_EQ(thirty.GetRecordId(id), 0);
  EXPECT_EQ(id, 30u);
}

}  // namespace
