// Repeat derivation, the item's note texts and the mirror file.
#include <gtest/gtest.h>

#include "datelink/GwiseItem.h"
#include "datelink/tests/gw/GwFixture.h"

namespace calgw {
namespace {

// Calls the monitor's repeat, text and mirror helpers directly, without a HotSync around them. The
// repeat cases each get a fresh table but share one monitor, so its log can be searched once at
// the end. An appointment of a full day or more turns into whole local days with a daily rule,
// while a shorter or invalid one keeps its times. The mirror test is a sequence: absent, written
// and read back, then damaged, with each step building on the files and the table the one before
// left.
TEST_F(GwTest, LongAppointmentsBecomeDailyRepeats) {
  struct Case {
    const char* name;
    time_t begin, end;
    // 0 also for an appointment of no length, which is simply left alone; -1 for a missing start
    // or an end before the start, again with both times unchanged.
    LONG result;
    time_t wantStart, wantEnd;
    bool repeats;
    // The rule ends at the appointment's original end, not at the widened one: "one day" is stored
    // until 2 March 23:59, but its rule ends on 2 March at 10:00.
    LONG repeatEnd;
  } cases[] = {
      {"23 hours", LocalTime(2026, 3, 1, 10), LocalTime(2026, 3, 2, 9), 0, LocalTime(2026, 3, 1, 10), LocalTime(2026, 3, 2, 9), false, 0},
      {"one day", LocalTime(2026, 3, 1, 10), LocalTime(2026, 3, 2, 10), 0, LocalTime(2026, 3, 1), LocalTime(2026, 3, 2, 23, 59), true,
       LONG(LocalTime(2026, 3, 2, 10))},
      {"three days from midnight", LocalTime(2026, 3, 1), LocalTime(2026, 3, 4), 0, LocalTime(2026, 3, 1), LocalTime(2026, 3, 4, 23, 59),
       true, LONG(LocalTime(2026, 3, 4))},
      // Across the change to summer time: midnight and 23:59 of local dates.
      {"over the clock change", LocalTime(2026, 3, 28, 12), LocalTime(2026, 3, 30, 12), 0, LocalTime(2026, 3, 28),
       LocalTime(2026, 3, 30, 23, 59), true, LONG(LocalTime(2026, 3, 30, 12))},
      {"no length", LocalTime(2026, 3, 1, 10), LocalTime(2026, 3, 1, 10), 0, LocalTime(2026, 3, 1, 10), LocalTime(2026, 3, 1, 10), false, 0},
      {"no start", 0, LocalTime(2026, 3, 1, 10), -1, 0, LocalTime(2026, 3, 1, 10), false, 0},
      {"ends before it starts", LocalTime(2026, 3, 2, 10), LocalTime(2026, 3, 1, 10), -1, LocalTime(2026, 3, 2, 10),
       LocalTime(2026, 3, 1, 10), false, 0},
  };
  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGwiseTable t;
    Append(t, {"A", c.begin, c.end, "GW1", 0, "note", false, 1});
    CGwiseRecord r(t);
    t.GetRecordAt(0, r);
    EXPECT_EQ(m.SetRepeatFunctions(r), c.result);
    const Appt a = Read(r);
    EXPECT_EQ(LocalText(a.start), LocalText(c.wantStart));
    EXPECT_EQ(LocalText(a.end), LocalText(c.wantEnd));
    // Deriving the repeat must not disturb the status or the note that Append set.
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.note, "note");
    ASSERT_EQ(r.IsRepeating() != FALSE, c.repeats);
    if (c.repeats) {
      const CRepeateDayInfo* rule = nullptr;
      ASSERT_EQ(r.GetRepeatInfo(rule), 0);
      EXPECT_EQ(rule->GetRepeatType(), 1);
      EXPECT_EQ(rule->GetFrequency(), 1);
      EXPECT_EQ(rule->GetEndDate(), c.repeatEnd);
      // The day is 1 whatever weekday the appointment starts on: 1 March 2026 is a Sunday, 28
      // March a Saturday.
      EXPECT_EQ(dynamic_cast<const CDayName*>(rule)->GetDay(), 1);
    }
  }
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Constructing CTime tBeginOfDay(2026,3,1,0,0,0)"), std::string::npos);
  // Counted from 1 March 00:00 to 4 March 00:00. The stored record still touches four dates, since
  // its end moves to 4 March 23:59.
  EXPECT_NE(trace.find("3 days duration"), std::string::npos);
  // 1 March 2026 is a Sunday.
  EXPECT_NE(trace.find("Complete Days = 3 Begin day (0-6) 1"), std::string::npos);
}

TEST_F(GwTest, NoteTextsAndMarkersOfAnItem) {
  CGwiseItem item;
  item.SetLocation("");
  EXPECT_EQ(item.m_Location.str(), "");
  item.SetLocation("Room 1");
  EXPECT_EQ(item.m_Location.str(), "\nLocation:- \nRoom 1");
  // Unlike an empty location, an empty list of people still leaves its heading in the text; only
  // the group mark stays off.
  item.SetPeople("", "ann");
  EXPECT_EQ(item.m_People.str(), "\nPeople Invited:- \n");
  EXPECT_EQ(item.m_Group, 0);
  item.SetPeople("ANN", "ann");  // the user's own id, letter case aside
  EXPECT_EQ(item.m_Group, 0);
  item.SetPeople("bob; carl", "ann");
  EXPECT_EQ(item.m_People.str(), "\nPeople Invited:- \nbob; carl");
  EXPECT_EQ(item.m_Group, 1);

  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  // A line end stays whole; a carriage return of its own becomes a blank.
  CString text = "a\r\nb\rc";
  m.ConvertCR(text);
  EXPECT_EQ(text.str(), "a\r\nb c");
}

TEST_F(GwTest, MirrorPathAndFileForm) {
  TestMonitor& m = Monitor(LocalTime(2026, 3, 1, 8));
  EXPECT_EQ(m.MirrorFilePath(), (desk_ / "datebook.GWF").string());
  SyncProperties props = Properties();
  // A local name without an extension gets .GWF appended, where "datebook.dat" has its extension
  // replaced.
  std::snprintf(props.localName, sizeof props.localName, "calendar");
  TestMonitor plain(&Progress, props, kModule);
  EXPECT_EQ(plain.MirrorFilePath(), (desk_ / "calendar.GWF").string());

  // No mirror yet: an empty one, no error.
  EXPECT_EQ(m.LoadMirrorTable(), 0);
  EXPECT_EQ(m.Mirror().GetRecordCount(), 0);

  // A daily rule without an end and two exceptions survive the file.
  CGwiseTable t;
  Append(t, {"Standup", LocalTime(2026, 3, 2, 9), LocalTime(2026, 3, 2, 9, 15), "GW1"});
  CGwiseRecord r(t);
  t.GetRecordAt(0, r);
  ASSERT_EQ(r.SetRepDaily(CDayName(1, 1, -1, 0)), 0);
  // Added out of date order on purpose of the check below: 5 March before 3 March must come back
  // in that same order, so the file keeps the order of adding and does not sort.
  ASSERT_EQ(r.AddException(LocalTime(2026, 3, 5)), 0);
  ASSERT_EQ(r.AddException(LocalTime(2026, 3, 3)), 0);
  ASSERT_EQ(t.SaveTo(MirrorFile().c_str()), 0);
  ASSERT_EQ(m.LoadMirrorTable(), 0);
  CGwiseRecord back(m.Mirror());
  ASSERT_EQ(m.Mirror().GetRecordAt(0, back), 0);
  const CRepeateDayInfo* rule = nullptr;
  ASSERT_EQ(back.GetRepeatInfo(rule), 0);
  EXPECT_TRUE(rule->IsEqual(CDayName(1, 1, -1, 0)));
  time_t e1 = 0, e2 = 0;
  ASSERT_EQ(back.GetFirstException(e1), 0);
  // Continues from where GetFirstException left off, so the two calls must stay in this order.
  ASSERT_EQ(back.GetNextException(e2), 0);
  EXPECT_EQ(e1, LocalTime(2026, 3, 5));
  EXPECT_EQ(e2, LocalTime(2026, 3, 3));

  // A damaged mirror, only a picture of GroupWise, is kept beside it and
  // the mirror starts empty; one that cannot be kept aside stays as it was.
  fs::path aside = MirrorFile();
  aside += ".damaged";
  // A directory under the name the damaged file would take makes setting it aside fail, so the
  // load has to report an error and leave the file's content alone.
  fs::create_directory(aside);  // in the way
  WriteFile(MirrorFile(), "not a table");
  EXPECT_EQ(m.LoadMirrorTable(), 4101);
  EXPECT_EQ(ReadFile(MirrorFile()), "not a table");
  // With the name free again, the same damaged file can be moved, and the load counts as a
  // success.
  fs::remove(aside);
  EXPECT_EQ(m.LoadMirrorTable(), 0);
  // The table held the "Standup" record from the earlier load, so 0 shows that it was emptied, not
  // merely left as it was.
  EXPECT_EQ(m.Mirror().GetRecordCount(), 0);
  // Loading moves the damaged file away but does not write an empty mirror in its place.
  EXPECT_FALSE(fs::exists(MirrorFile()));
  EXPECT_EQ(ReadFile(aside), "not a table");
  EXPECT_NE(Trace().find("Failed to open m_GroupWiseRealTable's File"), std::string::npos);
}

}  // namespace
}  // namespace calgw
