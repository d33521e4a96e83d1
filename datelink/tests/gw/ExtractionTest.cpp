// Extraction in-process against a real gwserver: what lands, with which
// texts, what is marked for removal, and what a failing GroupWise leaves.
#include <gtest/gtest.h>

#include "datelink/GwiseItem.h"
#include "datelink/tests/gw/GwFixture.h"
#include "platform/win/UI.h"

namespace calgw {
namespace {

// Against the SQLite store and against a CalDAV collection on a real server.
class Extraction : public GwTest, public ::testing::WithParamInterface<quillet::testing::StoreKind> {
 protected:
  void SetUp() override {
    GwTest::SetUp();
    WriteSettings("LOGLEVEL=9\nDaysInPast=1\nDaysInFuture=2\nGWiseID=ann\nCONFLICT=1001\nCalendar=1\n");
  }
  // Writes the desktop file, makes a monitor at `now_` and loads it.
  TestMonitor& Desktop(const std::vector<Appt>& rows) {
    CGwiseTable t;
    for (const Appt& a : rows) Append(t, a);
    EXPECT_EQ(t.SaveTo(DateBook().c_str()), 0);
    TestMonitor& m = Monitor(now_);
    EXPECT_EQ(m.LoadLocal(), 0);
    return m;
  }
  std::vector<Appt> Saved(const fs::path& file) {
    CGwiseTable t;
    EXPECT_EQ(t.OpenFrom(file.c_str(), 0), 0);
    return Rows(t);
  }

  const time_t now_ = LocalTime(2026, 3, 10, 15);
  quillet::win::RecordingUiHandler ui_;
  quillet::win::ScopedUiHandler installed_{ui_};
};

TEST_P(Extraction, AppointmentsLandWithMarkersAndNotes) {
  const time_t b = LocalTime(2026, 3, 11, 10), e = LocalTime(2026, 3, 11, 11);
  AddAppointment("Plain", b, e, {"--message", "m1"});
  AddAppointment("Meeting", b, e, {"--message", "m2", "--to", "bob", "--place", "Room 1"});
  AddAppointment("Self", b, e, {"--to", "ANN"});
  AddAppointment("Offer", b, e, {"--proposed", "--message", "m3"});
  AddAppointment("Group offer", b, e, {"--proposed", "--to", "bob", "--source", "inbox"});
  AddAppointment("Secret", b, e, {"--private", "--message", std::string(4100, 'n')});
  AddAppointment("Retreat", LocalTime(2026, 3, 11, 9), LocalTime(2026, 3, 12, 9));
  AddAppointment("Too late", LocalTime(2026, 3, 13, 10), LocalTime(2026, 3, 13, 11));

  TestMonitor& m = Desktop({});
  EXPECT_EQ(m.PreProcessLocalTables(), 0);
  const std::vector<Appt> rows = Rows(m.LocalTime());
  ASSERT_EQ(rows.size(), 7u);
  struct Want {
    const char* description;
    const char* note;
  } wants[] = {
      {"Plain", "m1"},
      {"[G] Meeting", "m2\nPeople Invited:- \nbob\nLocation:- \nRoom 1"},
      {"Self", ""},
      {"[P] Offer", "m3"},
      {"[GP] Group offer", "\nPeople Invited:- \nbob"},
  };
  for (const Want& w : wants) {
    const Appt* a = Find(rows, w.description);
    ASSERT_NE(a, nullptr) << w.description;
    EXPECT_EQ(a->note, w.note) << w.description;
    EXPECT_EQ(a->status, 1);
    EXPECT_EQ(a->start, b);
    EXPECT_FALSE(a->groupWiseId.empty());
  }
  const Appt* secret = Find(rows, "Secret");
  ASSERT_NE(secret, nullptr);
  EXPECT_TRUE(secret->isPrivate);
  EXPECT_EQ(secret->note, std::string(4000, 'n'));
  const Appt* retreat = Find(rows, "Retreat");
  ASSERT_NE(retreat, nullptr);
  EXPECT_EQ(retreat->start, LocalTime(2026, 3, 11));
  EXPECT_EQ(retreat->end, LocalTime(2026, 3, 12, 23, 59));

  EXPECT_EQ(m.Counters(), (std::vector<LONG>{0, 0, 0, 7, 0, 0}));
  // Both files hold what was landed.
  EXPECT_EQ(Saved(DateBook()).size(), 7u);
  EXPECT_EQ(Saved(MirrorFile()).size(), 7u);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("FilterSetDateAbsolute(\"1\";BeginDateTime!;Between!;\"9\";\"3\";\"2026\";\"12\";\"3\";\"2026\")"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Extracted 5 GroupWise Messages"), std::string::npos);
  EXPECT_NE(trace.find("2 Proposed GroupWise Messages"), std::string::npos);
}

TEST_P(Extraction, KnownItemsUpdateAndGoneItemsAreMarked) {
  const time_t b = LocalTime(2026, 3, 11, 10), e = LocalTime(2026, 3, 11, 11);
  const std::string kept = AddAppointment("Kept", b, e, {"--message", "same"});
  const std::string changed = AddAppointment("Changed", b, e, {"--message", "new text"});
  const std::string multi = AddAppointment("Retreat", LocalTime(2026, 3, 11, 9), LocalTime(2026, 3, 12, 9));
  const std::string shrunk = AddAppointment("Shrunk", b, e);
  // Messages with line breaks, as landed and as the handheld sent them back.
  const std::string landed = AddAppointment("Landed", b, e, {"--message", "One\r\nTea"});
  const std::string sent = AddAppointment("Sent", b, e, {"--message", "One\r\nTea"});
  TestMonitor& m = Desktop({
      {"Kept", b, e, kept, 1, "same"},
      {"Old subject", b, e, changed, 2, "old text"},
      // As the multi-day appointment landed before: whole days, repeating.
      {"Retreat", LocalTime(2026, 3, 11), LocalTime(2026, 3, 12, 23, 59), multi, 3, "", false, 0,
       LocalTime(2026, 3, 12, 9)},
      // A two-day appointment GroupWise has shortened to an hour.
      {"Shrunk", LocalTime(2026, 3, 11), LocalTime(2026, 3, 12, 23, 59), shrunk, 8, "", false, 0,
       LocalTime(2026, 3, 12, 10)},
      {"Landed", b, e, landed, 9, "One \nTea"},
      {"Sent", b, e, sent, 10, "One\r\nTea"},
      {"Gone", b, e, "6C1BC912.999999", 4},                               // deleted in GroupWise
      {"Handheld only", b, e, "", 5},                                     // never in GroupWise
      {"Early gone", LocalTime(2026, 3, 9, 8), e, "6C1BC912.999998", 6},  // first day, before now's time
      {"Next day", LocalTime(2026, 3, 13, 10), LocalTime(2026, 3, 13, 11), "6C1BC912.999997",
       7},  // past the filter
  });
  EXPECT_EQ(m.PreProcessLocalTables(), 0);
  const std::vector<Appt> rows = Rows(m.LocalTime());
  auto status = [&](const char* d) {
    const Appt* a = Find(rows, d);
    return a ? a->status : -1;
  };
  EXPECT_EQ(status("Kept"), 0);
  EXPECT_EQ(status("Changed"), 2);
  EXPECT_EQ(Find(rows, "Changed")->note, "new text");
  EXPECT_EQ(status("Retreat"), 0);  // its days are what GroupWise holds
  EXPECT_EQ(status("Shrunk"), 2);
  EXPECT_EQ(status("Landed"), 0);
  EXPECT_EQ(status("Sent"), 0);
  EXPECT_EQ(Find(rows, "Shrunk")->start, b);
  EXPECT_EQ(Find(rows, "Shrunk")->end, e);
  EXPECT_EQ(Find(rows, "Shrunk")->dailyUntil, 0);  // one day: no longer a daily repeat
  EXPECT_EQ(status("Gone"), 4);
  EXPECT_EQ(status("Early gone"), 4);
  EXPECT_EQ(status("Handheld only"), 0);
  EXPECT_EQ(status("Next day"), 0);
  // Subject and message of one record, begin and end of the shortened one;
  // the two records gone from GroupWise leave the handheld.
  EXPECT_EQ(m.Counters(), (std::vector<LONG>{0, 0, 0, 0, 4, 2}));
}

// GroupWise moving an appointment the handheld made: an untimed one that
// gets a time of day shows it, one that keeps midnight stays untimed, and a
// repeat whose first day moved past its end keeps as many days after it.
TEST_P(Extraction, AMovedHandheldAppointmentStaysOneTheHandheldCanHold) {
  const time_t day = LocalTime(2026, 3, 11);
  const std::string timed =
      AddAppointment("Timed now", LocalTime(2026, 3, 11, 10), LocalTime(2026, 3, 11, 11));
  const std::string midnight = AddAppointment("Still untimed", day, day);
  const std::string weekly = AddAppointment("Weekly", LocalTime(2026, 3, 12, 9), LocalTime(2026, 3, 12, 10));
  CGwiseTable t;
  Append(t, {"Timed now", day, day, timed, 1});
  Append(t, {"Still untimed", day, day, midnight, 2});
  // Weekly from 9 March (a Monday) until 10 March; GroupWise moved it to the 12th.
  Append(t, {"Weekly", LocalTime(2026, 3, 9, 9), LocalTime(2026, 3, 9, 10), weekly, 3});
  CGwiseRecord r(t);
  for (LONG row = 0; row < 2; ++row) {
    t.GetRecordAt(row, r);
    r.SetUntimed(TRUE);
  }
  t.GetRecordAt(2, r);
  r.SetRepWeekly(CWeekly(0x02, 1, 1, static_cast<LONG>(LocalTime(2026, 3, 10)), 0));
  ASSERT_EQ(t.SaveTo(DateBook().c_str()), 0);
  TestMonitor& m = Monitor(now_);
  ASSERT_EQ(m.LoadLocal(), 0);
  EXPECT_EQ(m.PreProcessLocalTables(), 0);
  CGwiseRecord got(m.LocalTime());
  m.LocalTime().GetRecordAt(0, got);
  EXPECT_FALSE(got.IsUntimed());
  m.LocalTime().GetRecordAt(1, got);
  EXPECT_TRUE(got.IsUntimed());
  int status = -1;
  got.GetStatus(status);
  EXPECT_EQ(status, 0);
  m.LocalTime().GetRecordAt(2, got);
  const CRepeateDayInfo* rule = nullptr;
  ASSERT_EQ(got.GetRepeatInfo(rule), 0);
  EXPECT_EQ(rule->GetEndDate(), LocalTime(2026, 3, 13));
}

// Without a clock of its own the window follows the process clock, so the
// pinned time of an end-to-end HotSync holds for the calendar as for the to-do list.
TEST(SyncStateClock, FollowsThePinnedProcessClock) {
  setenv("QUILLET_NOW", "2003/12/01 14:05", 1);
  const time_t now = CGwiseSyncState().Now();
  unsetenv("QUILLET_NOW");
  time_t pinned = 0;
  ASSERT_TRUE(quillet::win::ParseLocalTime("2003/12/01 14:05", pinned));
  EXPECT_EQ(now, pinned);
}

TEST_P(Extraction, GroupWiseNotRunningChangesNothing) {
  const time_t b = LocalTime(2026, 3, 11, 10), e = LocalTime(2026, 3, 11, 11);
  AddAppointment("New", b, e);
  setenv("QUILLET_GW_OFFLINE", "1", 1);
  TestMonitor& m = Desktop({{"Gone", b, e, "6C1BC912.999999", 4}});
  WriteFile(MirrorFile(), "old mirror");  // damaged: kept aside, and not made again
  EXPECT_EQ(m.PreProcessLocalTables(), 0);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Unable to read records...");
  EXPECT_EQ(ui_.messages[0].caption, "GWERROR");
  EXPECT_TRUE(m.Failed());
  const std::vector<Appt> rows = Rows(m.LocalTime());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, 0);
  EXPECT_FALSE(fs::exists(MirrorFile()));
  EXPECT_EQ(ReadFile(desk_ / "datebook.GWF.damaged"), "old mirror");
  EXPECT_NE(Trace().find("Failed extracting GroupWise data (FilterCreate(Calendar!))"), std::string::npos);
}

TEST_P(Extraction, AFailedReadRemovesNoRecord) {
  const time_t b = LocalTime(2026, 3, 11, 10), e = LocalTime(2026, 3, 11, 11);
  const std::string one = AddAppointment("One", b, e);
  const std::string two = AddAppointment("Two", b, e);
  const std::vector<Appt> desk = {{"One", b, e, one, 1}, {"Two", b, e, two, 2}, {"Gone", b, e, "6C1BC912.999999", 3}};
  struct Case {
    std::string fail;
    std::vector<int> statuses;  // One, Two, Gone
    bool saved;
  } cases[] = {
      // A set-up command: nothing is kept, nothing written.
      {"FilterSetAttribute\\(\"1\";Accepted!", {0, 0, 0}, false},
      {"ItemListGetCount", {0, 0, 0}, false},
      {"Outbox!", {0, 0, 0}, false},
      // One item's read: that record keeps its status, the rest is landed.
      {"ItemGetText\\(\"" + one + "\";Place!", {0, 0, 4}, true},
      // An item of unknown id: no removal at all this time.
      {"ItemListGetItem\\(\"1\";\"1\"\\)", {0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail);
    fs::remove(MirrorFile());
    setenv("QUILLET_GW_FAIL", c.fail.c_str(), 1);
    TestMonitor& m = Desktop(desk);
    m.PreProcessLocalTables();
    const std::vector<Appt> rows = Rows(m.LocalTime());
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i].status, c.statuses[i]) << rows[i].description;
    EXPECT_EQ(fs::exists(MirrorFile()), c.saved);
    EXPECT_EQ(m.Counters()[5], c.statuses[2] == 4 ? 1 : 0);
  }
}

TEST_P(Extraction, ADamagedDateBookFileIsLeftAsItIs) {
  AddAppointment("New", LocalTime(2026, 3, 11, 10), LocalTime(2026, 3, 11, 11));
  WriteFile(DateBook(), "damaged");
  TestMonitor& m = Monitor(now_);
  EXPECT_NE(m.LoadLocal(), 0);
  m.PreProcessLocalTables();
  EXPECT_EQ(ReadFile(DateBook()), "damaged");
  EXPECT_FALSE(fs::exists(MirrorFile()));
  // Nor does the write-back of this HotSync compare against anything.
  EXPECT_EQ(m.PostProcessLocalTables(), 4101);
  EXPECT_EQ(GroupWise().size(), 1u);
}

TEST_P(Extraction, AnItemWithoutMessageIdIsIgnored) {
  TestMonitor& m = Desktop({});
  CGwiseItem item;
  item.m_BeginDate = "2026/03/11 10:00";
  item.m_EndDate = "2026/03/11 11:00";
  item.m_Subject = "No id";
  EXPECT_EQ(m.AddModifyPilotRecord(item), 1);
  EXPECT_EQ(m.LocalTime().GetRecordCount(), 0);
}

TEST_P(Extraction, ARefusedChangeKeepsItsRecord) {
  const time_t b = LocalTime(2026, 3, 11, 10), e = LocalTime(2026, 3, 11, 11);
  const std::string id = AddAppointment("New subject", b, e);
  WriteSettings("LOGLEVEL=9\nDaysInPast=1\nDaysInFuture=2\nCONFLICT=1004\nCalendar=1\n");
  // The handheld's own appointment overlaps the GroupWise one: the handheld wins.
  TestMonitor& m = Desktop({{"Subject", b, e, id, 1}, {"Mine", b + 1800, e + 1800, "", 2}});
  EXPECT_EQ(m.PreProcessLocalTables(), 0);
  const std::vector<Appt> rows = Rows(m.LocalTime());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].description, "Subject");
  EXPECT_EQ(rows[0].status, 0);
  EXPECT_NE(Trace().find("Conflict set to CONFLICT_PILOT - NOT Allowed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stores, Extraction, quillet::testing::kBothStores, quillet::testing::StoreKindName);

}  // namespace
}  // namespace calgw
