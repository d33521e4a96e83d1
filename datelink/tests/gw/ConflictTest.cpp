// Comparison with the mirror, the conflict policy and the record index the
// table walks go through.
#include <gtest/gtest.h>

#include <random>

#include "datelink/RecordIndex.h"
#include "datelink/tests/gw/GwFixture.h"

namespace calgw {
namespace {

// ---- the index answers what a walk in table order answers ---------------------

struct WalkHit {
  // Stays -1 when no row decides, the same "none" value the index lookups below are held to.
  LONG row = -1;
  // The number of the test that held: 1, 2 or 3 for an overlap, 5 for a moment at the row's start,
  // 0 for no hit.
  int test = 0;
};

// The conflict walk as written: the first row for which a test holds decides.
WalkHit Walk(const std::vector<Appt>& rows, time_t lStart, time_t lEnd, const std::string& description,
             const CRecordIndex::Own& self) {
  for (LONG i = 0; i < static_cast<LONG>(rows.size()); ++i) {
    const Appt& r = rows[static_cast<std::size_t>(i)];
    // A row is the record itself if either id matches, but an empty GroupWise id and record id 0
    // mean "no id" and match nothing. Without those guards, records that were never given an id
    // would all skip each other.
    if ((!self.groupWiseId.empty() && r.groupWiseId == self.groupWiseId) ||
        (self.recordId != 0 && r.recordId == self.recordId))
      continue;
    // Spans are half-open, so touching ones do not overlap, and a row with exactly the same start
    // and end is passed over. The walk then goes on, since a later row may still overlap.
    if (lStart < r.end && r.start < lEnd && !(lStart == r.start && lEnd == r.end)) {
      // The row runs past the end of the checked span: 10:00-11:00 against a row 10:30-11:30 gives
      // 1. This is asked first, so a row that contains the whole span also gives 1.
      if (r.start < lEnd && lEnd < r.end) return {i, 1};
      // The row began earlier and is still running at the start: 11:00-12:00 against a row
      // 10:30-11:30 gives 2.
      if (r.start < lStart && lStart < r.end) return {i, 2};
      // What is left is a row lying within the checked span, edges included: 10:00-12:00 against
      // 10:30-11:00 gives 3.
      return {i, 3};
    }
    // Reached only without an overlap. The checked span must be a single moment equal to the row's
    // start. The row's own end is not compared, so a moment at 10:00 also hits a row 10:00-11:00
    // of the same description.
    if (r.start == lStart && r.start == lEnd && r.description == description) return {i, 5};
  }
  return {};
}

// Builds random tables twice, as a plain vector for the walk and as a table for the index, then
// puts the same questions to both. Row i must mean the same appointment in both, because answers
// are compared by row number and not only by whether something was found.
TEST(RecordIndex, AgreesWithTheWalkInTableOrder) {
  // The fixed seed makes each run produce the same tables, so the round and probe numbers in a
  // failure message lead back to the same case. An added or removed pick() call shifts every case
  // after it.
  std::mt19937 random(7);
  // Gives 0 to n - 1. n must be above zero, which is why the row count below starts at 1.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const time_t base = LocalTime(2026, 3, 1);
  for (int round = 0; round < 20; ++round) {
    CGwiseTable table;
    std::vector<Appt> rows;
    const int n = 1 + pick(60);
    for (int i = 0; i < n; ++i) {
      Appt a;
      a.description = pick(3) == 0 ? "same" : "d" + std::to_string(i);
      // Starts fall on 40 quarter-hour slots, 0:00 to 9:45 after base, so up to 60 rows crowd
      // together and share starts often.
      a.start = base + pick(40) * 900;
      // Zero, short, negative and multi-day lengths.
      const int kind = pick(6);
      // Kind 0 has no length, kind 1 ends 15 minutes before it starts, kind 2 lasts 0 to 4 whole
      // days, and kinds 3 to 5 last 0 to 105 minutes.
      a.end = kind == 0 ? a.start : kind == 1 ? a.start - 900 : kind == 2 ? a.start + pick(5) * 86400 : a.start + pick(8) * 900;
      // Ids come from a pool of only n values, so several rows can share one and the lookups have
      // to answer with the lowest row.
      a.groupWiseId = pick(4) == 0 ? "" : "id" + std::to_string(pick(n));
      a.recordId = DWORD(pick(3) == 0 ? 0 : 1 + pick(n));
      rows.push_back(a);
      Append(table, a);
    }
    CRecordIndex index(table);
    // Some rows change after the index was built, and are refreshed.
    for (int c = 0; c < 5; ++c) {
      const LONG row = pick(n);
      CGwiseRecord r(table);
      table.GetRecordAt(row, r);
      Appt& a = rows[static_cast<std::size_t>(row)];
      // The vector copy and the table record take the same new values. If they parted here, the
      // walk and the index would be answering about different data.
      a.start = base + pick(40) * 900;
      a.end = a.start + pick(8) * 900;
      // No probe asks for a "moved" id. What is checked is that the row's former id is forgotten,
      // so that a lookup of it finds the next row holding it, or none.
      a.groupWiseId = "moved" + std::to_string(c);
      r.SetStartTime(a.start);
      r.SetEndTime(a.end);
      r.SetGroupWiseId(a.groupWiseId);
      // Refresh is given only the row number, so it has to come after the setters. The same row
      // may be picked more than once; its last values count.
      index.Refresh(row);
    }
    for (int probe = 0; probe < 200; ++probe) {
      // Probes start from 30 minutes before the first possible row start to 10:15 after base,
      // beyond the last one at 9:45, so both edges of the index are asked about.
      const time_t lStart = base + pick(44) * 900 - 1800;
      // A quarter of the probes are single moments. The others last from -15 minutes to 2 hours,
      // so reversed spans must agree with the walk too.
      const time_t lEnd = pick(4) == 0 ? lStart : lStart + (pick(10) - 1) * 900;
      // No row is ever called "other", so test 5 can hold only for "same".
      const std::string description = pick(2) ? "same" : "other";
      // May carry no id, either one or both. With ids shared between rows, one probe can have
      // several rows to skip, or none.
      CRecordIndex::Own self;
      if (pick(2)) self.groupWiseId = "id" + std::to_string(pick(n));
      if (pick(2)) self.recordId = DWORD(1 + pick(n));
      const WalkHit want = Walk(rows, lStart, lEnd, description, self);
      const CRecordIndex::Hit got = index.FirstOverlap(lStart, lEnd, self, [&](LONG row) {
        return rows[static_cast<std::size_t>(row)].description == description;
      });
      // Times are printed as seconds after base. The row is checked for -1 before its times are
      // read, as the message is also built when the walk found nothing.
      ASSERT_EQ(got.row, want.row) << "round " << round << " probe " << probe << " l " << lStart - base << ".."
                                   << lEnd - base << " want " << (want.row >= 0 ? rows[std::size_t(want.row)].start - base : 0)
                                   << ".." << (want.row >= 0 ? rows[std::size_t(want.row)].end - base : 0) << " test "
                                   << want.test << " got test " << got.test;
      ASSERT_EQ(got.test, want.test);

      // An empty id is looked up like any other and must give the first row without an id, unlike
      // the skipping of a record's own row, where empty matches nothing.
      const std::string id = pick(3) == 0 ? "" : "id" + std::to_string(pick(n));
      LONG first = -1, firstId = -1;
      const DWORD recordId = DWORD(pick(n + 1));
      // Walks backwards and overwrites, so the lowest matching row is what remains.
      for (LONG i = static_cast<LONG>(rows.size()) - 1; i >= 0; --i) {
        if (rows[static_cast<std::size_t>(i)].groupWiseId == id) first = i;
        // Record id 0 is never searched for, so the index must answer -1 for it even though about
        // a third of the rows hold 0.
        if (recordId != 0 && rows[static_cast<std::size_t>(i)].recordId == recordId) firstId = i;
      }
      ASSERT_EQ(index.FirstWithGroupWiseId(id), first);
      ASSERT_EQ(index.FirstWithRecordId(recordId), firstId);
    }
  }
}

// ---- the conflict policy ----------------------------------------------------------

class ConflictPolicy : public GwTest {
 protected:
  // The other appointment, 10:30-11:30, in both the desktop table and the
  // mirror; the change under check is 10:00-11:00 on the same day.
  TestMonitor& Setup(LONG mode) {
    TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
    m.Config().m_Conflict = mode;
    // m.LocalTime() is the desktop table, while LocalTime(...) with a date is the helper that
    // makes a time. Both tables get the same row, so a check finds the same conflict whichever of
    // them it searches.
    Append(m.LocalTime(), {"Desk", LocalTime(2026, 3, 2, 10, 30), LocalTime(2026, 3, 2, 11, 30), "GW1", 11});
    Append(m.Mirror(), {"Desk", LocalTime(2026, 3, 2, 10, 30), LocalTime(2026, 3, 2, 11, 30), "GW1", 11});
    // The change has neither id, so it cannot be taken for the other appointment's own record and
    // skipped.
    Append(change_, {"Change", LocalTime(2026, 3, 2, 10), LocalTime(2026, 3, 2, 11), "", 0});
    return m;
  }
  // Needs Setup first, which puts the row read here into change_.
  std::unique_ptr<CGwiseRecord> Change() {
    auto r = std::make_unique<CGwiseRecord>(change_);
    change_.GetRecordAt(0, *r);
    return r;
  }
  CGwiseTable change_;
};

struct PolicyCase {
  LONG action;
  LONG mode;
  LONG result;
  const char* line;  // nullptr: no mode line
};

// An action is named after the side that is written to, so the two master modes mirror each other:
// CONFLICT_GROUPWISE denies GWISE_ADD but allows PILOT_ADD, and CONFLICT_PILOT the reverse. An
// unknown mode (0 or 7) allows without a mode line. GWISE_MODIFY is allowed even under
// CONFLICT_IGNORE, with no conflict written.
TEST_F(ConflictPolicy, DecisionTableForEveryActionAndMode) {
  const PolicyCase cases[] = {
      {GWISE_ADD, CONFLICT_ADD, RESOLUTION_ALLOW, "Conflict set to CONFLICT_ADD - Allowing"},
      {GWISE_ADD, CONFLICT_IGNORE, RESOLUTION_DENY, "Conflict set to CONFLICT_IGNORE - Not Allowing"},
      {GWISE_ADD, CONFLICT_NOTIFY, RESOLUTION_NOTIFY, "Conflict set to CONFLICT_NOTIFY - Allowing with Notify"},
      {GWISE_ADD, CONFLICT_PILOT, RESOLUTION_ALLOW, "Conflict set to CONFLICT_PILOT - Allowing"},
      {GWISE_ADD, CONFLICT_GROUPWISE, RESOLUTION_DENY, "Conflict set to CONFLICT_GROUPWISE - NOT Allowed"},
      {GWISE_ADD, 0, RESOLUTION_ALLOW, nullptr},
      {GWISE_DELETE_ADD, CONFLICT_ADD, RESOLUTION_ALLOW, "Conflict set to CONFILCT_ADD Allowing..."},
      {GWISE_DELETE_ADD, CONFLICT_IGNORE, RESOLUTION_DENY, "Conflict set to CONFILCT_IGNORE NOT Allowing..."},
      {GWISE_DELETE_ADD, CONFLICT_NOTIFY, RESOLUTION_NOTIFY, "Conflict set to CONFILCT_NOTIFY Allowing with Notify"},
      {GWISE_DELETE_ADD, CONFLICT_PILOT, RESOLUTION_ALLOW, "Conflict set to CONFILCT_PILOT Allowing..."},
      {GWISE_DELETE_ADD, CONFLICT_GROUPWISE, RESOLUTION_DENY, "Conflict set to CONFILCT_GROUPWISE NOT Allowing..."},
      {GWISE_DELETE_ADD, 7, RESOLUTION_ALLOW, nullptr},
      {PILOT_ADD, CONFLICT_ADD, RESOLUTION_ALLOW, "Conflict set to CONFLICT_ADD - Allowing"},
      {PILOT_ADD, CONFLICT_IGNORE, RESOLUTION_DENY, "Conflict set to CONFLICT_IGNORE - NOT Allowing"},
      {PILOT_ADD, CONFLICT_NOTIFY, RESOLUTION_NOTIFY, "Conflict set to CONFLICT_NOTIFY - Allowing with Notify"},
      {PILOT_ADD, CONFLICT_PILOT, RESOLUTION_DENY, "Conflict set to CONFLICT_PILOT - NOT Allowed"},
      {PILOT_ADD, CONFLICT_GROUPWISE, RESOLUTION_ALLOW, "Conflict set to CONFLICT_GROUPWISE - Allowing"},
      {PILOT_MODIFY, CONFLICT_PILOT, RESOLUTION_DENY, "Conflict set to CONFLICT_PILOT - NOT Allowed"},
      {PILOT_MODIFY, CONFLICT_GROUPWISE, RESOLUTION_ALLOW, "Conflict set to CONFLICT_GROUPWISE - Allowing"},
      {PILOT_MODIFY, 0, RESOLUTION_ALLOW, nullptr},
      {GWISE_MODIFY, CONFLICT_IGNORE, RESOLUTION_ALLOW, nullptr},
  };
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + "/" + std::to_string(c.mode));
    // Each case needs an empty log: a mode line left by the case before would fail the cases that
    // expect none.
    fs::remove(desk_ / "vantrel.log");
    // Setup appends the change again for each case, and Change() reads row 0.
    change_.PurgeAllRecords();
    TestMonitor& m = Setup(c.mode);
    auto changePtr = Change();
    CGwiseRecord& change = *changePtr;
    EXPECT_EQ(m.CheckConflictResolution(c.action, change), c.result);
    const std::string trace = Trace();
    if (c.line) {
      EXPECT_NE(trace.find(c.line), std::string::npos) << trace;
    } else {
      EXPECT_EQ(trace.find("Conflict set to"), std::string::npos) << trace;
    }
    // The conflict itself is written at level 0 whenever the tables were searched.
    EXPECT_EQ(trace.find("A Conflict exists between \nDesk on 02/03/2026-10:30:00  - 02/03/2026-11:30:00 \n\t\t\tand "
                         "\nChange on 02/03/2026-10:00:00  - 02/03/2026-11:00:00 ") != std::string::npos,
              c.action != GWISE_MODIFY)
        << trace;
  }
}

TEST_F(ConflictPolicy, TouchingIdenticalAndSameRecordNeverConflict) {
  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  CGwiseTable& t = m.LocalTime();
  Append(t, {"Noon", LocalTime(2026, 3, 2, 11), LocalTime(2026, 3, 2, 12)});
  Append(t, {"Same", LocalTime(2026, 3, 2, 10), LocalTime(2026, 3, 2, 10)});
  // Long must stay last. The probes below depend on Noon and Same being met first.
  Append(t, {"Long", LocalTime(2026, 3, 2, 9), LocalTime(2026, 3, 2, 13)});
  CGwiseTable probes;
  Append(probes, {"Touch", LocalTime(2026, 3, 2, 12), LocalTime(2026, 3, 2, 13)});   // touches Noon and Long's end
  Append(probes, {"Noon", LocalTime(2026, 3, 2, 11), LocalTime(2026, 3, 2, 12)});    // Noon's twin, inside Long
  Append(probes, {"Same", LocalTime(2026, 3, 2, 10), LocalTime(2026, 3, 2, 10)});    // zero length, Same first
  Append(probes, {"Zero", 0, LocalTime(2026, 3, 2, 12)});                        // no usable start
  CGwiseRecord p(probes), r(t);
  probes.GetRecordAt(0, p);
  // Long (9-13) contains the touching one's start: a real conflict.
  EXPECT_EQ(m.CheckForConflicts(p, r, t), 1);
  // The record passed second is left on the row that conflicted, so it has to belong to the table
  // being searched.
  EXPECT_EQ(Read(r).description, "Long");
  probes.GetRecordAt(1, p);
  EXPECT_EQ(m.CheckForConflicts(p, r, t), 1);  // identical to Noon, but inside Long
  EXPECT_EQ(Read(r).description, "Long");
  probes.GetRecordAt(2, p);
  EXPECT_EQ(m.CheckForConflicts(p, r, t), 0);  // stops at Same, Long comes later
  EXPECT_NE(Trace().find("CONFLICT FIVE (SAME RECORD - NO CONFLICT)"), std::string::npos);
  probes.GetRecordAt(3, p);
  // Taken as a plain span, 0 to 12:00 would overlap Noon (0 < 12:00 and 11:00 < 12:00). The answer
  // 0 shows that a start of 0 is not treated as a time.
  EXPECT_EQ(m.CheckForConflicts(p, r, t), 0);

  // A table without Long, so that touching and identical spans are judged with nothing else to
  // hit.
  CGwiseTable two;
  Append(two, {"A", LocalTime(2026, 3, 2, 10), LocalTime(2026, 3, 2, 11)});
  Append(probes, {"B", LocalTime(2026, 3, 2, 11), LocalTime(2026, 3, 2, 12)});
  Append(probes, {"A2", LocalTime(2026, 3, 2, 10), LocalTime(2026, 3, 2, 11)});
  CGwiseRecord q(two);
  // Rows 4 and 5 are the two just appended after the first four probes.
  probes.GetRecordAt(4, p);
  EXPECT_EQ(m.CheckForConflicts(p, q, two), 0);
  probes.GetRecordAt(5, p);
  EXPECT_EQ(m.CheckForConflicts(p, q, two), 0);
}

TEST_F(ConflictPolicy, OnePairHasOneAnswerWhicheverSideIsChecked) {
  // Each pair is checked both ways, as the extraction (the GroupWise item
  // against the desktop) and the write-back (the handheld record against
  // the mirror) would.
  struct Case {
    int aStart, aEnd, bStart, bEnd;  // minutes after 10:00
    // One flag serves both directions, as the overlap test reads the same with the sides swapped.
    // A moment at 10:30 in 10:00-12:00 conflicts both ways; one at 10:00 does not, since 10:00 <
    // 10:00 fails.
    bool conflict;
  } cases[] = {
      {0, 120, 0, 60, true},    // same start, one longer
      {0, 120, 60, 120, true},  // same end, one longer
      {0, 120, 30, 90, true},   // one inside the other
      {0, 60, 30, 90, true},    // crossing
      {0, 60, 60, 120, false},  // touching
      {0, 60, 0, 60, false},    // the same span
      {0, 120, 30, 30, true},   // a moment inside
      {0, 120, 0, 0, false},    // a moment at the start
  };
  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  const time_t ten = LocalTime(2026, 3, 2, 10);
  for (const Case& c : cases) {
    CGwiseTable a, b;
    Append(a, {"A", ten + c.aStart * 60, ten + c.aEnd * 60});
    Append(b, {"B", ten + c.bStart * 60, ten + c.bEnd * 60});
    CGwiseRecord ra(a), rb(b);
    a.GetRecordAt(0, ra);
    b.GetRecordAt(0, rb);
    CGwiseRecord inA(a), inB(b);
    EXPECT_EQ(m.CheckForConflicts(ra, inB, b), c.conflict ? 1 : 0) << c.aStart << "-" << c.aEnd;
    EXPECT_EQ(m.CheckForConflicts(rb, inA, a), c.conflict ? 1 : 0) << c.bStart << "-" << c.bEnd;
  }
}

TEST_F(ConflictPolicy, ATimeChangeDoesNotConflictWithItsOwnEarlierForm) {
  // Under CONFLICT_IGNORE a conflict found would be denied, so RESOLUTION_ALLOW below can only
  // mean that none was found.
  TestMonitor& m = Setup(CONFLICT_IGNORE);
  // The record moved by half an hour: its old form is in the mirror.
  Append(m.LocalTime(), {"Moved", LocalTime(2026, 3, 3, 9, 30), LocalTime(2026, 3, 3, 10, 30), "GW2", 12});
  // Old and new form overlap from 9:30 to 10:00. Only the shared ids, GW2 and 12, tell the check
  // that they are one record.
  Append(m.Mirror(), {"Moved", LocalTime(2026, 3, 3, 9), LocalTime(2026, 3, 3, 10), "GW2", 12});
  CGwiseRecord moved(m.LocalTime());
  // Row 0 is the appointment Setup added.
  m.LocalTime().GetRecordAt(1, moved);
  EXPECT_EQ(m.CompareRecords(moved), GWISE_DELETE_ADD);
  EXPECT_EQ(m.CheckConflictResolution(GWISE_DELETE_ADD, moved), RESOLUTION_ALLOW);
}

TEST_F(ConflictPolicy, ThePairIsListedOnceWhicheverSideFoundIt) {
  TestMonitor& m = Setup(CONFLICT_NOTIFY);
  auto changePtr = Change();
    CGwiseRecord& change = *changePtr;
  ASSERT_EQ(m.CheckConflictResolution(PILOT_ADD, change), RESOLUTION_NOTIFY);
  ASSERT_EQ(m.ConflictCount(), 1);
  // The appointment found in the table is listed first, the change under check second.
  EXPECT_EQ(m.Conflict(0).str(),
            "Appointment: \tDesk\nOn:\t\t02/03/2026 \nStartTime:\t10:30:00 \nEndTime:\t\t11:30:00 \n\t and \n"
            "Appointment: \tChange\nOn:\t\t02/03/2026 \nStartTime:\t10:00:00 \nEndTime:\t\t11:00:00 \n");
  // The same pair from the other side.
  CGwiseTable other;
  Append(other, {"Change", LocalTime(2026, 3, 2, 10), LocalTime(2026, 3, 2, 11)});
  CGwiseRecord desk(m.LocalTime()), scratch(other);
  m.LocalTime().GetRecordAt(0, desk);
  // Called for its effect on scratch, which it leaves on the Change row for the next line.
  m.CheckForConflicts(desk, scratch, other);
  // The first listing had Desk as the found side, this one has Change. The count staying at 1
  // shows that the order of the two does not make a new pair.
  m.AddConflictDescription(scratch, desk);
  EXPECT_EQ(m.ConflictCount(), 1);
}

TEST_F(ConflictPolicy, TheListStopsAtAHundredAndLongDescriptionsStayWhole) {
  TestMonitor& m = Setup(CONFLICT_IGNORE);
  const std::string longText(700, 'x');
  auto changePtr = Change();
    CGwiseRecord& change = *changePtr;
  change.SetDescription(longText);
  // Leaves room for exactly one more, which the long description takes at index 99.
  m.FillConflicts(99);
  // A denied change is listed as well, not only one allowed with notify.
  EXPECT_EQ(m.CheckConflictResolution(PILOT_ADD, change), RESOLUTION_DENY);
  ASSERT_EQ(m.ConflictCount(), 100);
  EXPECT_NE(m.Conflict(99).str().find(longText + "\nOn:"), std::string::npos);
  // A new description makes this a pair not yet listed, so the count stays at 100 because of the
  // limit and not because the pair is a repeat.
  change.SetDescription("third");
  // Full: nothing is added, the decision is still made and written.
  EXPECT_EQ(m.CheckConflictResolution(PILOT_ADD, change), RESOLUTION_DENY);
  EXPECT_EQ(m.ConflictCount(), 100);
  EXPECT_NE(Trace().find("\t\t\tand \nthird on "), std::string::npos);
}

// ---- comparison with the mirror ----------------------------------------------------

TEST_F(GwTest, CompareRecordsClassifiesAgainstTheFirstMirrorMatch) {
  const time_t s = LocalTime(2026, 3, 2, 10), e = LocalTime(2026, 3, 2, 11);
  struct Case {
    const char* name;
    Appt mirror;
    Appt desk;
    LONG want;
    // The GroupWise id the desktop record must hold after the comparison. A match by record id
    // hands over the mirror's id when the record changed ("GW1") but leaves it empty when nothing
    // did.
    std::string idAfter;
  } cases[] = {
      {"unknown", {"A", s, e, "GW9", 9}, {"A", s, e, "", 5}, GWISE_ADD, ""},
      {"unchanged", {"A", s, e, "GW1", 0}, {"A", s, e, "GW1", 5}, GWISE_EXISTS, "GW1"},
      {"description", {"A", s, e, "GW1", 0}, {"B", s, e, "GW1", 5}, GWISE_MODIFY, "GW1"},
      {"marker only", {"[G] A", s, e, "GW1", 0}, {"A", s, e, "GW1", 5}, GWISE_MODIFY, "GW1"},
      {"note", {"A", s, e, "GW1", 0, "n1"}, {"A", s, e, "GW1", 5, "n2"}, GWISE_MODIFY, "GW1"},
      {"private", {"A", s, e, "GW1", 0}, {"A", s, e, "GW1", 5, "", true}, GWISE_MODIFY, "GW1"},
      {"start", {"A", s, e, "GW1", 0}, {"A", s + 60, e, "GW1", 5}, GWISE_DELETE_ADD, "GW1"},
      {"end", {"A", s, e, "GW1", 0}, {"B", s, e + 60, "GW1", 5}, GWISE_DELETE_ADD, "GW1"},
      {"by record id, changed", {"A", s, e, "GW1", 5}, {"B", s, e, "", 5}, GWISE_MODIFY, "GW1"},
      {"by record id, unchanged", {"A", s, e, "GW1", 5}, {"A", s, e, "", 5}, GWISE_EXISTS, ""},
      // Neither side ever reached GroupWise: offered again.
      {"never in GroupWise", {"A", s, e, "", 5}, {"A", s, e, "", 5}, GWISE_ADD, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
    Append(m.Mirror(), c.mirror);
    Append(m.LocalTime(), c.desk);
    CGwiseRecord d(m.LocalTime());
    m.LocalTime().GetRecordAt(0, d);
    // A changed time outweighs a changed text: the "end" case differs in both and is still
    // replaced, not modified. This call may write the id, so the id is read after it.
    EXPECT_EQ(m.CompareRecords(d), c.want);
    EXPECT_EQ(Read(d).groupWiseId, c.idAfter);
  }

  // A record's GroupWise id names its item, whatever shares its record id.
  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  Append(m.Mirror(), {"A", s, e, "GWX", 5});
  // The two ways to match give different answers here: by record id 5 the first row is identical
  // and would be GWISE_EXISTS, by GW1 this row differs in description and gives GWISE_MODIFY.
  Append(m.Mirror(), {"Other", s, e, "GW1", 0});
  Append(m.LocalTime(), {"A", s, e, "GW1", 5});
  CGwiseRecord d(m.LocalTime());
  m.LocalTime().GetRecordAt(0, d);
  EXPECT_EQ(m.CompareRecords(d), GWISE_MODIFY);
}

// A record id never ties a record to an item another record stands for (the
// copy the handheld kept when both sides changed a record), nor to an item
// GroupWise deleted (a handheld change of it): such a record is new to
// GroupWise, and loses the id of the deleted item.
TEST_F(GwTest, CompareRecordsMakesCopiesAndRevivedRecordsNewItems) {
  const time_t s = LocalTime(2026, 3, 2, 10), e = LocalTime(2026, 3, 2, 11);
  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  Append(m.Mirror(), {"Both", s, e, "GW1", 5});
  Append(m.Mirror(), {"Gone", s, e, "GW2", 6, "", false, fldStatusDELETE});
  Append(m.LocalTime(), {"Both, GroupWise's", s, e, "GW1", 9});
  // Record id 5 points to the GW1 item, but the row above already holds GW1, so this one is an
  // addition and its id stays empty.
  Append(m.LocalTime(), {"Both, handheld's", s, e, "", 5});
  Append(m.LocalTime(), {"Gone, edited", s, e, "GW2", 6});
  Append(m.LocalTime(), {"Gone, edited again", s, e, "", 6});
  const LONG want[] = {GWISE_MODIFY, GWISE_ADD, GWISE_ADD, GWISE_ADD};
  for (LONG row = 0; row < 4; ++row) {
    CGwiseRecord d(m.LocalTime());
    m.LocalTime().GetRecordAt(row, d);
    EXPECT_EQ(m.CompareRecords(d), want[row]) << row;
  }
  // Read back from the table and not from d, so the id cleared on row 2 is seen to have reached
  // the stored row.
  const std::vector<Appt> rows = Rows(m.LocalTime());
  EXPECT_EQ(rows[0].groupWiseId, "GW1");
  EXPECT_EQ(rows[1].groupWiseId, "");
  EXPECT_EQ(rows[2].groupWiseId, "");
}

TEST_F(GwTest, CompareDeletedRecordsLooksForAnyDesktopTwin) {
  const time_t s = LocalTime(2026, 3, 2, 10), e = LocalTime(2026, 3, 2, 11);
  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  Append(m.LocalTime(), {"A", s, e, "GW1", 0});
  Append(m.LocalTime(), {"B", s, e, "GW2", 7});
  Append(m.Mirror(), {"A", s, e, "GW1", 3});
  // Its GroupWise id is nowhere on the desktop, but record id 7 is, and one match is enough to
  // count as existing. The first row is the opposite case: GW1 matches while the record ids 3 and
  // 0 differ.
  Append(m.Mirror(), {"B'", s, e, "GWold", 7});
  Append(m.Mirror(), {"C", s, e, "GW3", 8});
  CGwiseRecord r(m.Mirror());
  const LONG want[] = {GWISE_EXISTS, GWISE_EXISTS, GWISE_DELETE};
  for (LONG row = 0; row < 3; ++row) {
    m.Mirror().GetRecordAt(row, r);
    EXPECT_EQ(m.CompareDeletedRecords(r), want[row]) << row;
  }
  // With an empty desktop table the same mirror row that just counted as existing is a deletion.
  m.LocalTime().PurgeAllRecords();
  m.Mirror().GetRecordAt(0, r);
  EXPECT_EQ(m.CompareDeletedRecords(r), GWISE_DELETE);
}

}  // namespace
}  // namespace calgw
