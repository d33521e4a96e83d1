// Write-back in-process against a real gwserver: the command sequences, the
// ids records take, deletions, and what a failing command leaves.
#include <gtest/gtest.h>

#include "datelink/tests/gw/GwFixture.h"
#include "platform/win/UI.h"

namespace calgw {
namespace {

// Against the SQLite store and against a CalDAV collection on a real server.
class WriteBack : public GwTest, public ::testing::WithParamInterface<quillet::testing::StoreKind> {
 protected:
  void SetUp() override {
    GwTest::SetUp();
    Settings("");
  }
  void Settings(const std::string& extra) {
    // The first of two equal keys counts: `extra` overrides the defaults.
    WriteSettings(extra + "LOGLEVEL=9\nDaysInPast=1\nDaysInFuture=2\nCONFLICT=1001\nCalendar=1\nAutoDelete=1\n");
  }
  // The mirror on disk and the desktop table in memory, as after the
  // handheld pass; the returned monitor has not sent anything yet.
  TestMonitor& Tables(const std::vector<Appt>& mirror, const std::vector<Appt>& desk) {
    CGwiseTable t;
    for (const Appt& a : mirror) Append(t, a);
    EXPECT_EQ(t.SaveTo(MirrorFile().c_str()), 0);
    TestMonitor& m = Monitor(now_);
    m.LocalTime();
    for (const Appt& a : desk) Append(m.LocalTime(), a);
    Sent();
    return m;
  }
  static std::vector<std::string> Names(const std::vector<std::string>& sent) {
    std::vector<std::string> out;
    for (const std::string& c : sent) out.push_back(c.substr(0, c.find('(')));
    return out;
  }

  const time_t now_ = LocalTime(2026, 3, 10, 15);
  const time_t b_ = LocalTime(2026, 3, 11, 10), e_ = LocalTime(2026, 3, 11, 11);
  quillet::win::RecordingUiHandler ui_;
  quillet::win::ScopedUiHandler installed_{ui_};
};

TEST_P(WriteBack, AHandheldAppointmentIsCreatedInOrderAndTakesItsId) {
  const std::string description = "Say \"hi\"; then (leave)";
  const std::string note = "line 1\nline \"2\";" + std::string(2000, 'x');
  TestMonitor& m = Tables({}, {{description, b_, e_, "", 5, note, false, 1}});
  EXPECT_EQ(m.PostProcessLocalTables(), 0);
  const std::vector<std::string> sent = Sent();
  EXPECT_EQ(Names(sent), (std::vector<std::string>{"FilterCreate", "ViewOpen", "ItemMessageIDFromView", "ViewMinimize",
                                                    "ItemSetText", "ItemSetAttribute", "ItemSetText", "ItemSetDate",
                                                    "ItemSend", "FilterDelete"}));
  const std::vector<GwItem> items = GroupWise();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].subject, description);
  EXPECT_EQ(items[0].message, note.substr(0, 750));
  EXPECT_EQ(items[0].begin, "2026/03/11 10:00");
  EXPECT_EQ(items[0].end, "2026/03/11 11:00");
  EXPECT_FALSE(items[0].isPrivate);
  EXPECT_NE(sent[5].find("Private!;No!"), std::string::npos);
  EXPECT_EQ(sent[7], "ItemSetDate(\"" + items[0].id + "\";\"11\";\"3\";\"2026\";\"0\";\"10\";\"11\";\"3\";\"2026\";\"0\";\"11\")");
  EXPECT_EQ(Rows(m.LocalTime())[0].groupWiseId, items[0].id);
  EXPECT_EQ(m.Counters(), (std::vector<LONG>{1, 0, 0, 0, 0, 0}));
}

TEST_P(WriteBack, ADescriptionChangeUpdatesAndATimeChangeReplaces) {
  const std::string one = AddAppointment("One", b_, e_, {"--message", "n1"});
  const std::string two = AddAppointment("Two", b_, e_);
  TestMonitor& m = Tables({{"One", b_, e_, one, 1, "n1"}, {"Two", b_, e_, two, 2}},
                          {{"One renamed", b_, e_, one, 1, "n1", true}, {"Two", b_ + 3600, e_ + 3600, two, 2}});
  EXPECT_EQ(m.PostProcessLocalTables(), 0);
  const std::vector<std::string> sent = Sent();
  EXPECT_EQ(Names(sent), (std::vector<std::string>{"FilterCreate", "ItemSetAttribute", "ItemSetText", "ItemSetText",
                                                    "ViewOpen", "ItemMessageIDFromView", "ViewMinimize", "ItemSetDate",
                                                    "ItemSetAttribute", "ItemSetText", "ItemSetText", "ItemSend",
                                                    "ItemDelete", "FilterDelete"}));
  EXPECT_EQ(sent[1], "ItemSetAttribute(\"" + one + "\";Private!;Yes!)");
  EXPECT_EQ(sent[12], "ItemDelete(\"" + two + "\";No!)");
  const std::vector<GwItem> items = GroupWise();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, one);
  EXPECT_EQ(items[0].subject, "One renamed");
  EXPECT_TRUE(items[0].isPrivate);
  EXPECT_NE(items[1].id, two);
  EXPECT_EQ(items[1].begin, "2026/03/11 11:00");
  EXPECT_EQ(Rows(m.LocalTime())[1].groupWiseId, items[1].id);
  EXPECT_EQ(m.Counters(), (std::vector<LONG>{0, 2, 0, 0, 0, 0}));
}

TEST_P(WriteBack, TheMarkerAndNoteTailsDoNotGoBack) {
  const std::string id = AddAppointment("Team", b_, e_, {"--message", "agenda", "--to", "bob", "--place", "Room 1"});
  const std::string note = "agenda\nPeople Invited:- \nbob\nLocation:- \nRoom 1";
  TestMonitor& m = Tables({{"[G] Team", b_, e_, id, 1, note}}, {{"[G] Team", b_, e_, id, 1, note, true}});
  EXPECT_EQ(m.PostProcessLocalTables(), 0);
  const std::vector<GwItem> items = GroupWise();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].subject, "Team");
  EXPECT_EQ(items[0].message, "agenda");
  EXPECT_TRUE(items[0].isPrivate);
}

// An id the write-back gives a record is kept beside the Date Book file
// until a save of the file holds it: a HotSync that dies before that save
// still knows the item it sent, instead of sending it again.
TEST_P(WriteBack, NewIdsOutliveASaveThatNeverHappened) {
  TestMonitor& m = Tables({}, {{"New", b_, e_, "", 7}});
  ASSERT_EQ(m.LocalTime().SaveTo(m.LocalFilePath().c_str()), 0);  // the file without the id
  EXPECT_EQ(m.PostProcessLocalTables(), 0);
  const std::vector<GwItem> items = GroupWise();
  ASSERT_EQ(items.size(), 1u);
  // The intent written before ItemSend, then the id the record took.
  EXPECT_EQ(ReadFile(m.IdJournalPath()), "?7\t" + items[0].id + "\n7\t" + items[0].id + "\n");

  // The next HotSync: the file as it was, the journal applied on load.
  ASSERT_EQ(m.LoadLocal(), 0);
  EXPECT_EQ(Rows(m.LocalTime())[0].groupWiseId, "");
  WriteFile(m.IdJournalPath(), ReadFile(m.IdJournalPath()) + "7\tcut sh");  // an append cut short
  m.ApplyIdJournal();
  EXPECT_EQ(Rows(m.LocalTime())[0].groupWiseId, items[0].id);
}

TEST_P(WriteBack, AFailedCommandLosesNoAppointment) {
  struct Case {
    const char* name;
    std::string fail;
    bool timeChange;      // a replacement, else an addition
    std::size_t items;    // items GroupWise shows afterwards
    bool keepsOldId;
  } cases[] = {
      {"add: subject", "Subject!", false, 0, true},
      {"add: send", "ItemSend", false, 0, true},
      {"replace: date", "ItemSetDate", true, 1, true},
      {"replace: send", "ItemSend", true, 1, true},
      // The successor was sent: the record stands for it, and the next
      // extraction deletes the old item the mirror still ties to the record.
      {"replace: deleting the old item", "OLD", true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Root() / "gw.db");
    setenv("QUILLET_GROUPWISE_STORE", (Root() / "gw.db").c_str(), 1);
    Gwctl({"init"});
    unsetenv("QUILLET_GW_FAIL");
    std::string old;
    std::vector<Appt> mirror, desk;
    if (c.timeChange) {
      old = AddAppointment("Moved", b_, e_);
      mirror = {{"Moved", b_, e_, old, 1}};
      desk = {{"Moved", b_ + 1800, e_ + 1800, old, 1}};
    } else {
      desk = {{"New", b_, e_, "", 1}};
    }
    const std::string fail = c.fail == "OLD" ? "ItemDelete\\(\"" + old + "\"" : c.fail;
    setenv("QUILLET_GW_FAIL", fail.c_str(), 1);
    TestMonitor& m = Tables(mirror, desk);
    m.PostProcessLocalTables();
    unsetenv("QUILLET_GW_FAIL");
    const std::vector<GwItem> items = GroupWise();
    ASSERT_EQ(items.size(), c.items);
    if (c.timeChange) {
      EXPECT_EQ(items[0].id, old);
      EXPECT_EQ(items[0].begin, "2026/03/11 10:00");
    }
    EXPECT_EQ(Rows(m.LocalTime())[0].groupWiseId, c.keepsOldId ? old : items[1].id);
    EXPECT_NE(Trace().find("Failed inserting GroupWise data ("), std::string::npos);
  }
}

TEST_P(WriteBack, HandheldDeletionsFollowAutoDelete) {
  const std::string gone = AddAppointment("Gone", b_, e_);
  const std::string early = AddAppointment("Early", LocalTime(2026, 3, 9, 10), LocalTime(2026, 3, 9, 11));
  for (int autoDelete : {0, 1}) {
    SCOPED_TRACE(autoDelete);
    Settings("AutoDelete=" + std::to_string(autoDelete) + "\n");
    fs::remove(desk_ / "vantrel.log");
    // "Early" lies before the write-back window and is never sent.
    TestMonitor& m = Tables({{"Gone", b_, e_, gone, 1}, {"Early", LocalTime(2026, 3, 9, 10), LocalTime(2026, 3, 9, 11), early, 2}},
                            {});
    EXPECT_EQ(m.PostProcessLocalTables(), 0);
    EXPECT_EQ(m.Counters(), (std::vector<LONG>{0, 0, 1, 0, 0, 0}));
    EXPECT_NE(Trace().find("Deleting Gone From GroupWise"), std::string::npos);
    const std::vector<std::string> names = Names(Sent());
    EXPECT_EQ(std::count(names.begin(), names.end(), "ItemDelete"), autoDelete);
    EXPECT_EQ(GroupWise().size(), autoDelete ? 1u : 2u);
  }
}

TEST_P(WriteBack, PolicyUnreadableMirrorAndTheConflictsList) {
  const std::string theirs = AddAppointment("Theirs", b_, e_);
  // GroupWise wins: the overlapping handheld appointment is kept out.
  Settings("CONFLICT=1005\n");
  TestMonitor& m = Tables({{"Theirs", b_, e_, theirs, 1}}, {{"Theirs", b_, e_, theirs, 1}, {"Mine", b_ + 1800, e_, "", 2}});
  EXPECT_EQ(m.PostProcessLocalTables(), 0);
  EXPECT_EQ(GroupWise().size(), 1u);
  EXPECT_EQ(Rows(m.LocalTime()).size(), 2u);
  EXPECT_EQ(Rows(m.LocalTime())[1].groupWiseId, "");
  EXPECT_TRUE(ui_.modals.empty());

  // Notify: added anyway, and the list is shown once at the end.
  Settings("CONFLICT=1003\n");
  TestMonitor& n = Tables({{"Theirs", b_, e_, theirs, 1}},
                          {{"Theirs", b_, e_, theirs, 1}, {"Mine", b_ + 1800, e_, "", 2}, {"Also", b_ + 600, e_, "", 3}});
  EXPECT_EQ(n.PostProcessLocalTables(), 0);
  EXPECT_EQ(GroupWise().size(), 3u);
  ASSERT_EQ(ui_.modals.size(), 1u);
  EXPECT_EQ(ui_.modals[0].dialog, "ConflictDlg");
  EXPECT_EQ(ui_.modals[0].lines.size(), 2u);

  // A mirror that cannot be read is kept aside, and the write-back, with
  // no picture of GroupWise, sends nothing: a record that stands for an item
  // is not sent again, and one without an id waits for the next extraction,
  // which knows whether GroupWise has it.
  WriteFile(MirrorFile(), "damaged");
  TestMonitor& d = Monitor(now_);
  Append(d.LocalTime(), {"Another", b_, e_, "", 4});
  Append(d.LocalTime(), {"Theirs", b_, e_, theirs, 1});
  Sent();
  EXPECT_EQ(d.PostProcessLocalTables(), 0);
  EXPECT_EQ(Names(Sent()), (std::vector<std::string>{"FilterCreate", "FilterDelete"}));
  EXPECT_EQ(ReadFile(desk_ / "datebook.GWF.damaged"), "damaged");
}

INSTANTIATE_TEST_SUITE_P(Stores, WriteBack, quillet::testing::kBothStores, quillet::testing::StoreKindName);

}  // namespace
}  // namespace calgw
