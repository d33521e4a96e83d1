// The calendar conduit with GroupWise through the real programs: `gwctl`
// changes GroupWise, `palmdb` the handheld, `hotsync` runs the conduit, which
// starts a real `gwserver`; results are read back from both sides, the trace
// log and the bridge's trace file. The world's clock stands at 1 December
// 2003, 14:05; Day(n, ...) is n days after the next day.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/CalDavServer.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using quillet::testing::Appointment;
using quillet::testing::GwItem;
using quillet::testing::LocalText;
using quillet::testing::LocalTime;
using quillet::testing::Printed;
using quillet::testing::RunResult;
using quillet::testing::SentCommands;
using quillet::testing::Settings;
using quillet::testing::World;

// The handheld record of that description that is not marked deleted.
const Appointment* Find(const std::vector<Appointment>& rows, const std::string& description) {
  for (const Appointment& r : rows)
    if (r.description == description && !r.deleted) return &r;
  return nullptr;
}

const GwItem* WithSubject(const std::vector<GwItem>& items, const std::string& subject) {
  const auto it =
      std::find_if(items.begin(), items.end(), [&](const GwItem& i) { return i.subject == subject; });
  return it == items.end() ? nullptr : &*it;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every scenario runs against the SQLite store and against a CalDAV
// collection on a real server. The settings start with AutoDelete on.
class CalendarEndToEnd : public quillet::testing::TempDirTest,
                         public ::testing::WithParamInterface<quillet::testing::StoreKind> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    world_ = World::Make(Root() / "world", Settings{.autoDelete = 1}, false);
    quillet::testing::UseStore(world_, GetParam());
    const RunResult r = world_.InitHandheld();
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void Use(const Settings& s) { world_.WriteSettings(s); }
  static time_t Day(int offset, int hour, int minute = 0) {
    return LocalTime(2003, 12, 2 + offset, hour, minute);
  }

  RunResult HotSync(const std::vector<std::string>& env = {}, const std::string& type = "auto") {
    return world_.HotSync({.desktop = desktop_, .type = type, .conduits = {"datebook"}, .env = env});
  }
  void SyncOk(const std::vector<std::string>& env = {}, const std::string& type = "auto") {
    const RunResult r = HotSync(env, type);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("OK Quillet Date Book"), std::string::npos) << r.out;
  }
  // A HotSync that ends with something for the user to see: exit status 3
  // and the end entry that says so. Answers what it printed.
  std::string SyncWithProblems(const std::vector<std::string>& env = {}, const std::string& type = "auto") {
    const RunResult r = HotSync(env, type);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("Quillet Date Book: finished with problems"), std::string::npos) << r.out;
    return r.out;
  }
  // palmdb COMMAND HANDHELD ARGS...: the handheld goes after the command.
  std::string Palmdb(std::vector<std::string> args) {
    args.insert(args.begin() + 1, world_.Handheld().string());
    const RunResult r = world_.Palmdb(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err;
    return Printed(r);
  }
  std::string Gwctl(std::vector<std::string> args) {
    const RunResult r = world_.Gwctl(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err;
    return Printed(r);
  }
  std::vector<Appointment> Handheld() {
    auto listed = world_.Appointments();
    EXPECT_TRUE(listed.ok()) << listed.error;
    return listed.records;
  }
  std::vector<GwItem> GroupWise() {
    auto listed = world_.GroupWise();
    EXPECT_TRUE(listed.ok()) << listed.error;
    return listed.records;
  }
  std::vector<std::string> Subjects() {
    std::vector<std::string> out;
    for (const GwItem& i : GroupWise()) out.push_back(i.subject);
    return Sorted(out);
  }
  std::vector<std::string> Descriptions() {
    std::vector<std::string> out;
    for (const Appointment& r : Handheld()) out.push_back(r.description);
    return Sorted(out);
  }
  std::string IdOf(const std::string& description) {
    const std::vector<Appointment> rows = Handheld();
    const Appointment* r = Find(rows, description);
    EXPECT_NE(r, nullptr) << description;
    return r ? std::to_string(r->id) : "";
  }
  // Both sides whole, as their own tools list them.
  std::string BothSides() {
    return Palmdb({"list", "datebook", "--json"}) + "\n" + Gwctl({"list", "--json"});
  }
  std::string AddAppointment(const std::string& subject, time_t begin, time_t end,
                             const std::vector<std::string>& extra = {}) {
    return Gwctl(quillet::testing::AddAppointmentArgs(subject, begin, end, extra));
  }
  std::string AddOnHandheld(const std::string& description, time_t start, time_t end,
                            std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"add",           "datebook",
                                     "--date",        LocalText(start, "%Y-%m-%d"),
                                     "--start",       LocalText(start, "%H:%M"),
                                     "--end",         LocalText(end, "%H:%M"),
                                     "--description", description};
    args.insert(args.end(), extra.begin(), extra.end());
    return Palmdb(args);
  }
  fs::path UserDir() const { return world_.Desktop(desktop_) / "Ann"; }
  std::string TraceLog() { return ReadFile(UserDir() / "datebook" / "vantrel.log"); }
  fs::path Mirror() const { return UserDir() / "datebook" / "datebook.GWF"; }
  std::string BridgeTrace() { return ReadFile(world_.BridgeTrace()); }
  // The last summary of the trace log.
  std::string Summary() {
    const std::string all = TraceLog();
    const std::size_t at = all.rfind("GroupWise Sync Completed");
    return at == std::string::npos ? "" : all.substr(at);
  }
  static std::string Counts(int ga, int gm, int gd, int pa, int pm, int pd) {
    return "GroupWise Added " + std::to_string(ga) + " record(s)\n\tGroupWise Modified " + std::to_string(gm) +
           " record(s)\n\tGroupWise Deleted " + std::to_string(gd) + " record(s)\n\tPilot Added " + std::to_string(pa) +
           " record(s)\n\tPilot Modified " + std::to_string(pm) + " record(s)\n\tPilot Deleted " + std::to_string(pd) +
           " record(s)";
  }

  World world_;
  std::string desktop_ = "desk";
};

// ---- GroupWise's appointments on the handheld ---------------------------------------

TEST_P(CalendarEndToEnd, GroupWiseAppointmentsLandWithTheirMarkersAndNotes) {
  AddAppointment("Plain", Day(0, 9), Day(0, 10), {"--message", "text"});
  AddAppointment("Meeting", Day(0, 11), Day(0, 12), {"--message", "agenda", "--to", "bob", "--place", "Room 1"});
  AddAppointment("Offer", Day(1, 9), Day(1, 10), {"--proposed"});
  AddAppointment("Group offer", Day(1, 11), Day(1, 12), {"--proposed", "--to", "bob", "--source", "inbox"});
  AddAppointment("Retreat", Day(2, 10), Day(3, 10));
  SyncOk();

  const std::vector<Appointment> hh = Handheld();
  ASSERT_EQ(hh.size(), 5u);
  ASSERT_NE(Find(hh, "Plain"), nullptr);
  EXPECT_EQ(Find(hh, "Plain")->note, "text");
  ASSERT_NE(Find(hh, "[G] Meeting"), nullptr);
  EXPECT_EQ(Find(hh, "[G] Meeting")->note, "agenda\nPeople Invited:- \nbob\nLocation:- \nRoom 1");
  EXPECT_NE(Find(hh, "[P] Offer"), nullptr);
  ASSERT_NE(Find(hh, "[GP] Group offer"), nullptr);
  EXPECT_EQ(Find(hh, "[GP] Group offer")->note, "\nPeople Invited:- \nbob");
  const Appointment* r = Find(hh, "Retreat");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->date, LocalText(Day(2, 0), "%Y-%m-%d"));
  EXPECT_EQ(r->start, "00:00");
  EXPECT_EQ(r->end, "23:59");
  EXPECT_FALSE(r->repeat.empty());
  EXPECT_NE(Summary().find(Counts(0, 0, 0, 5, 0, 0)), std::string::npos) << Summary();
}

TEST_P(CalendarEndToEnd, GroupWiseChangesAndDeletionsFollowOnTheHandheld) {
  AddAppointment("Retreat", Day(2, 10), Day(3, 10));
  const std::string changed = AddAppointment("Changing", Day(4, 9), Day(4, 10), {"--message", "old"});
  const std::string gone = AddAppointment("Going", Day(4, 11), Day(4, 12));
  SyncOk();
  Gwctl({"edit", changed, "--subject", "Changed", "--message", "new"});
  Gwctl({"delete", gone});
  SyncOk();
  const std::vector<Appointment> hh = Handheld();
  EXPECT_EQ(Find(hh, "Changing"), nullptr);
  ASSERT_NE(Find(hh, "Changed"), nullptr);
  EXPECT_EQ(Find(hh, "Changed")->note, "new");
  EXPECT_EQ(Find(hh, "Going"), nullptr);
  // Subject and message of one; the unchanged multi-day one is left as it
  // is; one removed.
  EXPECT_NE(Summary().find(Counts(0, 0, 0, 0, 2, 1)), std::string::npos) << Summary();
  EXPECT_EQ(GroupWise().size(), 2u);
}

// A handheld change of a group appointment sends GroupWise its own texts.
TEST_P(CalendarEndToEnd, AHandheldChangeOfAGroupAppointmentKeepsGroupWisesTexts) {
  AddAppointment("Meeting", Day(0, 11), Day(0, 12),
                 {"--message", "agenda", "--to", "bob", "--place", "Room 1"});
  SyncOk();
  Palmdb({"edit", "datebook", IdOf("[G] Meeting"), "--private"});
  SyncOk();
  SyncOk();
  const std::vector<GwItem> gw = GroupWise();
  const GwItem* meeting = WithSubject(gw, "Meeting");
  ASSERT_NE(meeting, nullptr);
  EXPECT_EQ(meeting->message, "agenda");
  EXPECT_TRUE(meeting->isPrivate);
  const std::vector<Appointment> hh = Handheld();
  ASSERT_NE(Find(hh, "[G] Meeting"), nullptr);
  EXPECT_EQ(Find(hh, "[G] Meeting")->note, "agenda\nPeople Invited:- \nbob\nLocation:- \nRoom 1");
}

// ---- the handheld's records in GroupWise ---------------------------------------------

TEST_P(CalendarEndToEnd, NewHandheldRecordsReachGroupWiseOnce) {
  const std::string description = "Lunch \"Chez Paul\"; table 3";
  AddOnHandheld(description, Day(0, 12), Day(0, 13), {"--note", "bring \"cash\""});
  AddOnHandheld("Call", Day(1, 9), Day(1, 10));
  AddOnHandheld("Drop", Day(2, 9), Day(2, 10));
  SyncOk();
  const std::vector<GwItem> gw = GroupWise();
  ASSERT_EQ(gw.size(), 3u);
  EXPECT_EQ(gw[0].subject, description);
  EXPECT_EQ(gw[0].message, "bring \"cash\"");
  EXPECT_EQ(gw[0].begin, LocalText(Day(0, 12)));
  EXPECT_NE(Summary().find(Counts(3, 0, 0, 0, 0, 0)), std::string::npos) << Summary();
  std::vector<std::string> adding;
  bool inAdd = false;
  for (const std::string& c : SentCommands(BridgeTrace())) {
    if (c.rfind("ViewOpen", 0) == 0) inAdd = true;
    if (inAdd) adding.push_back(c.substr(0, c.find('(')));
    if (c == "ItemSend()") break;
  }
  EXPECT_EQ(adding, (std::vector<std::string>{"ViewOpen", "ItemMessageIDFromView", "ViewMinimize", "ItemSetText",
                                              "ItemSetAttribute", "ItemSetText", "ItemSetDate", "ItemSend"}));

  // A second HotSync without changes sends nothing and brings nothing twice.
  SyncOk();
  EXPECT_EQ(GroupWise().size(), 3u);
  EXPECT_EQ(Handheld().size(), 3u);
  EXPECT_NE(Summary().find(Counts(0, 0, 0, 0, 0, 0)), std::string::npos) << Summary();
}

// Description only: updated in place. Time: replaced by a new item.
TEST_P(CalendarEndToEnd, AHandheldChangeUpdatesItsItemOrReplacesIt) {
  const std::string id = AddOnHandheld("Lunch", Day(0, 12), Day(0, 13));
  const std::string other = AddOnHandheld("Call", Day(1, 9), Day(1, 10));
  SyncOk();
  Palmdb({"edit", "datebook", id, "--description", "Lunch moved"});
  Palmdb({"edit", "datebook", other, "--start", "15:00", "--end", "16:00"});
  const std::size_t before = BridgeTrace().size();
  SyncOk();
  const std::vector<GwItem> gw = GroupWise();
  ASSERT_EQ(gw.size(), 2u);
  EXPECT_EQ(gw[0].subject, "Lunch moved");
  const GwItem* call = WithSubject(gw, "Call");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->begin, LocalText(Day(1, 15)));
  std::size_t dates = 0, deletes = 0;
  for (const std::string& c : SentCommands(BridgeTrace().substr(before))) {
    dates += c.rfind("ItemSetDate", 0) == 0;
    deletes += c.rfind("ItemDelete", 0) == 0;
  }
  EXPECT_EQ(dates, 1u);  // only the replacement sets dates
  EXPECT_EQ(deletes, 1u);
  EXPECT_NE(Summary().find(Counts(0, 2, 0, 0, 0, 0)), std::string::npos) << Summary();
}

// A handheld deletion with AutoDelete 0: counted, not sent; the next HotSync
// brings the appointment back. With AutoDelete 1 it goes from GroupWise too.
TEST_P(CalendarEndToEnd, AHandheldDeletionReachesGroupWiseOnlyWithAutoDelete) {
  AddOnHandheld("Keep", Day(1, 9), Day(1, 10));
  const std::string drop = AddOnHandheld("Drop", Day(2, 9), Day(2, 10));
  SyncOk();
  Use(Settings{.autoDelete = 0});
  Palmdb({"delete", "datebook", drop});
  SyncOk();
  EXPECT_EQ(GroupWise().size(), 2u);
  EXPECT_NE(TraceLog().find("Deleting Drop From GroupWise"), std::string::npos);
  SyncOk();
  ASSERT_NE(Find(Handheld(), "Drop"), nullptr);

  Use(Settings{.autoDelete = 1});
  Palmdb({"delete", "datebook", IdOf("Drop")});
  SyncOk();
  EXPECT_EQ(GroupWise().size(), 1u);
  SyncOk();
  EXPECT_EQ(Find(Handheld(), "Drop"), nullptr);
}

// ---- the conflict policy ------------------------------------------------------------

// GroupWise wins: the handheld appointment overlapping a GroupWise one is
// kept out of GroupWise, and stays on the handheld at later HotSyncs.
TEST_P(CalendarEndToEnd, GroupWiseAsMasterKeepsAnOverlappingHandheldRecordOut) {
  Use(Settings{.conflict = 1005, .autoDelete = 1});
  AddAppointment("Theirs", Day(0, 10), Day(0, 11));
  SyncOk();
  AddOnHandheld("Mine", Day(0, 10, 30), Day(0, 11, 30));
  AddOnHandheld("Touching", Day(0, 11), Day(0, 12));
  // Named in the HotSync log with the mode, each time it is kept out.
  const std::string keptOut =
      "   - The conflict policy (GroupWise is Master) kept the following record out of GroupWise:\n       "
      "Mine, ";
  EXPECT_NE(SyncWithProblems().find(keptOut), std::string::npos);
  const std::vector<GwItem> gw = GroupWise();
  ASSERT_EQ(gw.size(), 2u);
  EXPECT_EQ(gw[1].subject, "Touching");
  EXPECT_NE(TraceLog().find("Conflict set to CONFLICT_GROUPWISE - NOT Allowed"), std::string::npos);
  EXPECT_NE(SyncWithProblems().find(keptOut), std::string::npos);
  EXPECT_NE(SyncWithProblems().find("; 1 kept out by the conflict policy"), std::string::npos);
  EXPECT_NE(Find(Handheld(), "Mine"), nullptr);
  EXPECT_EQ(GroupWise().size(), 2u);
}

// The handheld wins: a GroupWise appointment overlapping a handheld one is
// refused; the handheld's own, once kept out, goes to GroupWise.
TEST_P(CalendarEndToEnd, TheHandheldAsMasterKeepsAnOverlappingGroupWiseItemOff) {
  Use(Settings{.conflict = 1005, .autoDelete = 1});
  AddAppointment("Theirs", Day(0, 10), Day(0, 11));
  SyncOk();
  AddOnHandheld("Mine", Day(0, 10, 30), Day(0, 11, 30));
  SyncWithProblems();  // Mine kept out of GroupWise

  Use(Settings{.conflict = 1004, .autoDelete = 1});
  AddAppointment("Late offer", Day(0, 10, 45), Day(0, 11, 15));
  EXPECT_NE(SyncWithProblems().find(
                "   - The conflict policy (Pilot is Master) kept the following GroupWise item off "
                "the handheld:\n       Late offer, "),
            std::string::npos);
  EXPECT_EQ(Find(Handheld(), "Late offer"), nullptr);
  EXPECT_NE(TraceLog().find("Conflict set to CONFLICT_PILOT - NOT Allowed"), std::string::npos);
  const std::vector<std::string> subjects = Subjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Mine"), 1);
}

// Notify: everything goes through, and the conflict is written down.
TEST_P(CalendarEndToEnd, NotifyLetsBothThroughAndListsTheOverlap) {
  Use(Settings{.conflict = 1003, .autoDelete = 1});
  AddAppointment("Overlap", Day(5, 10), Day(5, 11));
  AddOnHandheld("Mine too", Day(5, 10, 30), Day(5, 11, 30));
  SyncOk();
  // No terminal shows the conflicts dialog: the HotSync log keeps the list.
  const std::string log = ReadFile(UserDir() / "HotSync.log");
  const std::size_t listed =
      log.rfind("   - These appointments overlap (conflict policy Notify); both were kept:\n");
  ASSERT_NE(listed, std::string::npos) << log;
  const std::string line = log.substr(listed, log.find("\nOK Quillet Date Book", listed) - listed);
  EXPECT_NE(line.find("Overlap ("), std::string::npos) << line;
  EXPECT_NE(line.find(" and Mine too ("), std::string::npos) << line;
  EXPECT_NE(Find(Handheld(), "Overlap"), nullptr);
  const std::vector<std::string> subjects = Subjects();
  EXPECT_EQ(std::count(subjects.begin(), subjects.end(), "Mine too"), 1);
  EXPECT_NE(TraceLog().find("Conflict set to CONFLICT_NOTIFY - Allowing with Notify"), std::string::npos);
}

// ---- GroupWise away or failing ------------------------------------------------------

// Not running: one message, the Date Book synced as without GroupWise.
TEST_P(CalendarEndToEnd, GroupWiseNotRunningIsNamedOnceAndChangesNothing) {
  AddAppointment("Known", Day(0, 9), Day(0, 10));
  SyncOk();
  const std::string mirror = ReadFile(Mirror());
  AddOnHandheld("Offline add", Day(1, 9), Day(1, 10));
  const RunResult r = HotSync({"QUILLET_GW_OFFLINE=1"});
  ASSERT_EQ(r.status, 3) << r.err;  // and says that GroupWise was not reached
  EXPECT_NE(r.out.find("   - GroupWise could not be reached"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; GroupWise not reached"), std::string::npos) << r.out;
  const std::string message = "GWERROR: Unable to read records...";
  const std::size_t at = r.err.find(message);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(message, at + 1), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(Mirror()), mirror);
  EXPECT_NE(Find(Handheld(), "Known"), nullptr);
  EXPECT_EQ(GroupWise().size(), 1u);
}

// A failing command in the add sequence: nothing lost, and the record goes
// through once GroupWise works again.
TEST_P(CalendarEndToEnd, AFailedAddIsSentAgainAtTheNextHotSync) {
  AddAppointment("Known", Day(0, 9), Day(0, 10));
  SyncOk();
  AddOnHandheld("Offline add", Day(1, 9), Day(1, 10));
  EXPECT_NE(SyncWithProblems({"QUILLET_GW_FAIL=ItemSend"})
                .find("   - GroupWise refused the following record; it is sent again at the next HotSync:\n"
                      "       Offline add, "),
            std::string::npos);
  EXPECT_EQ(GroupWise().size(), 1u);
  EXPECT_NE(Find(Handheld(), "Offline add"), nullptr);
  SyncOk();
  EXPECT_EQ(GroupWise().size(), 2u);
  EXPECT_EQ(Handheld().size(), 2u);
}

// A replacement that fails anywhere keeps the item GroupWise has, and the
// handheld keeps its change: the next HotSync sends it again.
TEST_P(CalendarEndToEnd, AFailedReplacementKeepsGroupWisesItemAndIsSentAgain) {
  AddAppointment("Known", Day(0, 9), Day(0, 10));
  const std::string id = AddOnHandheld("Offline add", Day(1, 9), Day(1, 10));
  SyncOk();
  std::vector<GwItem> gw = GroupWise();
  ASSERT_EQ(gw.size(), 2u);
  int hour = 14;
  std::string before = LocalText(Day(1, 9));
  for (std::string fail : {std::string("QUILLET_GW_FAIL=ItemSetDate"), std::string("QUILLET_GW_FAIL=ItemSend"),
                           std::string("delete old")}) {
    if (fail == "delete old") fail = "QUILLET_GW_FAIL=ItemDelete\\(\"" + gw[1].id + "\"";
    SCOPED_TRACE(fail);
    const std::string start = std::to_string(hour) + ":00", end = std::to_string(hour + 1) + ":00";
    Palmdb({"edit", "datebook", id, "--start", start, "--end", end});
    SyncWithProblems({fail});
    gw = GroupWise();
    const bool sent = fail.find("ItemDelete") != std::string::npos;  // the successor went, the old item stayed
    ASSERT_EQ(gw.size(), sent ? 3u : 2u);
    EXPECT_EQ(gw[1].subject, "Offline add");
    EXPECT_EQ(gw[1].begin, before);
    EXPECT_EQ(Handheld().size(), 2u);
    SyncOk();
    gw = GroupWise();
    ASSERT_EQ(gw.size(), 2u);
    EXPECT_EQ(gw[1].begin, LocalText(Day(1, hour)));
    const std::vector<Appointment> rows = Handheld();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_NE(Find(rows, "Offline add"), nullptr);
    EXPECT_EQ(Find(rows, "Offline add")->start, start);
    before = LocalText(Day(1, hour));
    ++hour;
  }
}

// A failed extraction set-up removes nothing from the handheld.
TEST_P(CalendarEndToEnd, AFailedExtractionRemovesNothing) {
  AddAppointment("Known", Day(0, 9), Day(0, 10));
  AddOnHandheld("Mine", Day(1, 9), Day(1, 10));
  SyncOk();
  SyncWithProblems({"QUILLET_GW_FAIL=FilterSetAttribute"});
  EXPECT_EQ(Handheld().size(), 2u);
  SyncOk();
  EXPECT_EQ(Handheld().size(), 2u);
  EXPECT_EQ(GroupWise().size(), 2u);
}

// An item the extraction could not read may have changed in GroupWise since
// it was last read: the handheld's change or deletion of it is not written
// over it but waits for a HotSync that reads it, and neither side's change
// is lost (a deletion gives way to GroupWise's change).
TEST_P(CalendarEndToEnd, AnItemTheExtractionCouldNotReadIsNotWrittenOver) {
  std::vector<std::string> ids = {AddAppointment("Moved", Day(0, 9), Day(0, 10)),
                                  AddAppointment("Renamed", Day(1, 9), Day(1, 10)),
                                  AddAppointment("Dropped", Day(2, 9), Day(2, 10))};
  SyncOk();
  Palmdb({"edit", "datebook", IdOf("Moved"), "--start", "11:00", "--end", "12:00"});
  Palmdb({"edit", "datebook", IdOf("Renamed"), "--description", "Renamed here"});
  Palmdb({"delete", "datebook", IdOf("Dropped")});
  for (const std::string& id : ids) Gwctl({"edit", id, "--message", "GroupWise's"});

  EXPECT_NE(SyncWithProblems({"QUILLET_GW_FAIL=;Message!\\)"}).find("GroupWise could not be read completely"),
            std::string::npos);
  std::vector<GwItem> gw = GroupWise();
  ASSERT_EQ(gw.size(), 3u);
  for (const GwItem& i : gw) EXPECT_EQ(i.message, "GroupWise's") << i.subject;
  EXPECT_EQ(Subjects(), Sorted({"Dropped", "Moved", "Renamed"}));
  EXPECT_EQ(WithSubject(gw, "Moved")->begin, LocalText(Day(0, 9)));

  SyncOk();
  SyncOk();
  gw = GroupWise();
  ASSERT_EQ(gw.size(), 3u) << BothSides();
  for (const GwItem& i : gw) EXPECT_EQ(i.message, "GroupWise's") << i.subject;
  EXPECT_EQ(Subjects(), Sorted({"Dropped", "Moved", "Renamed here"}));
  ASSERT_NE(WithSubject(gw, "Moved"), nullptr);
  EXPECT_EQ(WithSubject(gw, "Moved")->begin, LocalText(Day(0, 11)));
  EXPECT_EQ(Descriptions(), Sorted({"Dropped", "Moved", "Renamed here"}));
  for (const Appointment& r : Handheld()) EXPECT_EQ(r.note, "GroupWise's") << r.description;
}

// Nor is a record sent as new while an item was left unread: it may be
// that item (here one another desktop sent), known by its content only once
// it is read.
TEST_P(CalendarEndToEnd, NoRecordIsSentAsNewWhileAnItemWasNotRead) {
  AddOnHandheld("Mine", Day(0, 9), Day(0, 10));
  SyncOk();
  ASSERT_EQ(GroupWise().size(), 1u);
  desktop_ = "another desk";
  SyncWithProblems({"QUILLET_GW_FAIL=;Message!\\)"});
  EXPECT_EQ(GroupWise().size(), 1u) << BothSides();
  SyncOk();
  EXPECT_EQ(Subjects(), std::vector<std::string>{"Mine"});
  EXPECT_EQ(Descriptions(), std::vector<std::string>{"Mine"});
}

// The extraction saves the Date Book file and the mirror before the handheld
// pass; a HotSync cut after that must still bring GroupWise's new and
// changed appointments to the handheld later.
TEST_P(CalendarEndToEnd, CutAfterTheExtractionStillDeliversGroupWiseChanges) {
  const std::string kept = AddAppointment("Kept", Day(0, 9), Day(0, 10));
  SyncOk();
  AddAppointment("Gw new", Day(1, 11), Day(1, 12));
  Gwctl({"edit", kept, "--subject", "Kept, renamed"});
  for (const char* cut : {"QUILLET_HH_FAULT=SyncWriteRec:1", "QUILLET_HH_FAULT=SyncResetSyncFlags:1"}) {
    SCOPED_TRACE(cut);
    EXPECT_NE(HotSync({cut}).status, 0);
  }
  SyncOk();
  const std::vector<Appointment> rows = Handheld();
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_NE(Find(rows, "Gw new"), nullptr);
  EXPECT_NE(Find(rows, "Kept, renamed"), nullptr);
  EXPECT_EQ(GroupWise().size(), 2u);
}

// ---- boundaries between sync types, desktops and the two sides ---------------------

// A GroupWise appointment of several days is held on the handheld as whole
// days; no HotSync may take that picture for a change of either side.
TEST_P(CalendarEndToEnd, AMultiDayAppointmentStaysWhole) {
  AddAppointment("Retreat", Day(2, 10), Day(4, 15));
  SyncOk();
  const std::string before = BothSides();
  for (const char* type : {"slow", "fast", "slow"}) {
    SyncOk({}, type);
    EXPECT_EQ(BothSides(), before) << type;
    EXPECT_NE(Summary().find(Counts(0, 0, 0, 0, 0, 0)), std::string::npos) << type << Summary();
  }
  const std::vector<GwItem> gw = GroupWise();
  ASSERT_EQ(gw.size(), 1u);
  EXPECT_EQ(gw[0].begin, LocalText(Day(2, 10)));
  EXPECT_EQ(gw[0].end, LocalText(Day(4, 15)));
}

// Changed on both sides: the handheld's version goes to GroupWise over the
// same days; shortened in GroupWise to an hour, GroupWise's version is one
// appointment, no longer repeating.
TEST_P(CalendarEndToEnd, AMultiDayAppointmentChangedOnBothSidesKeepsItsDays) {
  const std::string retreat = AddAppointment("Retreat", Day(2, 10), Day(4, 15));
  SyncOk();
  Gwctl({"edit", retreat, "--subject", "Retreat, GroupWise's"});
  Palmdb({"edit", "datebook", IdOf("Retreat"), "--description", "Retreat, handheld's"});
  EXPECT_EQ(HotSync().status, 3);  // the duplicated record is named for the user
  SyncOk();
  std::vector<GwItem> two = GroupWise();
  ASSERT_EQ(two.size(), 2u);
  std::sort(two.begin(), two.end(), [](const GwItem& a, const GwItem& b) { return a.subject < b.subject; });
  EXPECT_EQ(two[0].subject, "Retreat, GroupWise's");
  EXPECT_EQ(two[0].begin, LocalText(Day(2, 10)));
  EXPECT_EQ(two[1].subject, "Retreat, handheld's");
  EXPECT_EQ(two[1].begin, LocalText(Day(2, 0)));
  EXPECT_EQ(two[1].end, LocalText(Day(4, 23, 59)));
  EXPECT_EQ(Handheld().size(), 2u);

  Gwctl({"edit", retreat, "--begin", LocalText(Day(2, 10)), "--end", LocalText(Day(2, 11))});
  SyncOk();
  const std::vector<Appointment> hh = Handheld();
  ASSERT_EQ(hh.size(), 2u);
  const Appointment* shortened = Find(hh, "Retreat, GroupWise's");
  ASSERT_NE(shortened, nullptr);
  EXPECT_EQ(shortened->start, "10:00");
  EXPECT_EQ(shortened->end, "11:00");
  EXPECT_TRUE(shortened->repeat.empty());
}

// A first HotSync cut after two appointments reached the handheld: the next
// one brings the rest and doubles nothing.
TEST_P(CalendarEndToEnd, ACutFirstHotSyncDoublesNothing) {
  AddAppointment("Noted", Day(0, 9), Day(0, 10), {"--message", "line one\nline two"});
  AddAppointment("Placed", Day(0, 11), Day(0, 12), {"--place", "Room 5", "--to", "bob"});
  AddAppointment("Plain", Day(1, 9), Day(1, 10));
  AddAppointment("Retreat", Day(2, 10), Day(4, 15));
  EXPECT_NE(HotSync({"QUILLET_HH_FAULT=SyncWriteRec:3"}).status, 0);
  EXPECT_EQ(Handheld().size(), 2u);
  SyncOk();
  EXPECT_EQ(Handheld().size(), 4u);
  EXPECT_EQ(GroupWise().size(), 4u);
}

// GroupWise changed an appointment the handheld deleted: the change goes
// back to the handheld as a new record. A HotSync cut before the desktop
// file took its new record id leaves it on the handheld with the desktop
// still waiting to send it: the next HotSync knows it by its content.
TEST_P(CalendarEndToEnd, ACutAfterAChangeWentBackAsNewDoublesNothing) {
  for (int crash = 1; crash <= 6; ++crash) {
    SCOPED_TRACE("crash at replace " + std::to_string(crash));
    world_ = World::Make(Root() / ("cut" + std::to_string(crash)), Settings{.autoDelete = 1}, false);
    quillet::testing::UseStore(world_, GetParam());
    ASSERT_EQ(world_.InitHandheld().status, 0);
    AddOnHandheld("Weekly", Day(11, 8, 30), Day(11, 10, 30), {"--repeat", "weekly"});
    SyncOk();
    ASSERT_EQ(GroupWise().size(), 1u);
    Gwctl({"edit", GroupWise()[0].id, "--message", "GroupWise's"});
    Palmdb({"delete", "datebook", IdOf("Weekly")});
    HotSync({"QUILLET_FILE_CRASH=replace:" + std::to_string(crash)});
    for (int clean = 0; clean < 2; ++clean) {
      const RunResult r = HotSync();  // the message on the deletion may come again
      ASSERT_TRUE(quillet::testing::Finished(r)) << r.out << r.err;
    }
    const std::vector<GwItem> gw = GroupWise();
    ASSERT_EQ(gw.size(), 1u) << BothSides();
    EXPECT_EQ(gw[0].message, "GroupWise's");
    const std::vector<Appointment> rows = Handheld();
    ASSERT_EQ(rows.size(), 1u) << BothSides();
    EXPECT_EQ(rows[0].note, "GroupWise's");
    EXPECT_FALSE(rows[0].repeat.empty());
  }
}

// What the handheld holds of GroupWise's appointments, and what it added of
// its own (untimed, repeating, with an alarm or a category), is recognised
// by a desktop folder that has never seen them: nothing is doubled or loses
// a field.
TEST_P(CalendarEndToEnd, ANewDesktopFolderDoublesNothing) {
  AddAppointment("Noted", Day(0, 9), Day(0, 10), {"--message", "line one\nline two"});
  AddAppointment("Placed", Day(0, 11), Day(0, 12), {"--place", "Room 5", "--to", "bob"});
  AddAppointment("Plain", Day(1, 9), Day(1, 10));
  AddAppointment("Retreat", Day(2, 10), Day(4, 15));
  Palmdb({"categories", "datebook", "add", "Work"});
  Palmdb({"add", "datebook", "--date", LocalText(Day(5, 0), "%Y-%m-%d"), "--description", "Untimed"});
  AddOnHandheld("Weekly", Day(6, 9), Day(6, 10), {"--repeat", "weekly", "--alarm", "10"});
  AddOnHandheld("Filed", Day(7, 9), Day(7, 10), {"--category", "Work"});
  SyncOk();
  SyncOk();
  const std::string before = BothSides();
  ASSERT_EQ(Handheld().size(), 7u);
  ASSERT_EQ(GroupWise().size(), 7u);
  for (const char* folder : {"desktop2", "desktop3"}) {
    desktop_ = folder;  // a new (or mistyped) desktop folder
    // Even a fast HotSync asked for: without a desktop file it is slow.
    SyncOk({}, folder == std::string("desktop3") ? "fast" : "auto");
    EXPECT_EQ(BothSides(), before) << folder;
    SyncOk();
    EXPECT_EQ(BothSides(), before) << folder;
  }
}

// A record changed on both sides keeps both versions everywhere, the
// handheld's as a new GroupWise item; a handheld change of an appointment
// GroupWise deleted reaches GroupWise as a new item, unless GroupWise had
// that change before it deleted the appointment.
TEST_P(CalendarEndToEnd, BothVersionsOfAConflictingChangeSurviveEverywhere) {
  const std::string both = AddAppointment("Both", Day(0, 9), Day(0, 10));
  const std::string twice = AddAppointment("Twice", Day(0, 11), Day(0, 12));
  const std::string gone = AddAppointment("Gone", Day(1, 9), Day(1, 10));
  const std::string late = AddAppointment("Late", Day(2, 9), Day(2, 10));
  const std::string known = AddAppointment("Known", Day(3, 9), Day(3, 10));
  SyncOk();
  // Changed on the handheld, then a HotSync that cannot reach GroupWise:
  // GroupWise has not had these changes when it changes or deletes the same
  // appointments.
  Palmdb({"edit", "datebook", IdOf("Twice"), "--description", "Twice, handheld's"});
  Palmdb({"edit", "datebook", IdOf("Late"), "--description", "Late, edited"});
  HotSync({"QUILLET_GW_OFFLINE=1"});
  Gwctl({"edit", twice, "--subject", "Twice, GroupWise's"});
  Gwctl({"delete", late});
  // Changed on both sides between two HotSyncs; changed on the handheld and
  // deleted in GroupWise.
  Gwctl({"edit", both, "--subject", "Both, GroupWise's"});
  Palmdb({"edit", "datebook", IdOf("Both"), "--description", "Both, handheld's"});
  Gwctl({"delete", gone});
  Palmdb({"edit", "datebook", IdOf("Gone"), "--description", "Gone, edited"});
  // A change GroupWise had before it deleted the appointment: gone for good.
  Palmdb({"edit", "datebook", IdOf("Known"), "--description", "Known, edited"});
  // Finished, with the duplicated records and the survivors named for the user.
  EXPECT_EQ(HotSync().status, 3);
  Gwctl({"delete", known});  // edited in place, so still its id
  SyncOk();
  const std::vector<std::string> want = Sorted({"Both, GroupWise's", "Both, handheld's", "Twice, GroupWise's",
                                                "Twice, handheld's", "Gone, edited", "Late, edited"});
  EXPECT_EQ(Subjects(), want);
  EXPECT_EQ(Descriptions(), want);
  SyncOk();
  EXPECT_EQ(Subjects(), want);
  EXPECT_EQ(Descriptions(), want);
}

// A new desktop folder cannot tell which side changed an appointment and
// keeps both versions on both sides, pairing them anew; the first desktop,
// which knew the item, then keeps them two, whichever of the two the
// handheld lists first (GroupWise's version moved before or after).
TEST_P(CalendarEndToEnd, TwoVersionsKeptByAnotherDesktopStayTwo) {
  AddOnHandheld("Early", Day(0, 12), Day(0, 13));
  AddOnHandheld("Late", Day(1, 12), Day(1, 13));
  SyncOk();
  const std::vector<GwItem> items = GroupWise();
  ASSERT_EQ(items.size(), 2u);
  for (const auto& [subject, moved] : {std::pair{"Early", Day(0, 8)}, std::pair{"Late", Day(1, 16)}}) {
    const GwItem* item = WithSubject(items, subject);
    ASSERT_NE(item, nullptr) << subject;
    Gwctl({"edit", item->id, "--begin", LocalText(moved, "%Y/%m/%d %H:%M"), "--end",
           LocalText(moved + 3600, "%Y/%m/%d %H:%M")});
  }
  const auto sides = [&] {
    std::vector<std::string> hh, gw;
    for (const Appointment& r : Handheld()) hh.push_back(r.description + " " + r.date + " " + r.start);
    for (const GwItem& i : GroupWise()) gw.push_back(i.subject + " " + i.begin);
    return std::pair{Sorted(hh), Sorted(gw)};
  };
  desktop_ = "desk2";
  SyncOk();
  const auto kept = sides();
  ASSERT_EQ(kept.first.size(), 4u) << BothSides();
  ASSERT_EQ(kept.second.size(), 4u) << BothSides();
  desktop_ = "desk";
  for (int run = 0; run < 2; ++run) {
    SyncOk();
    EXPECT_EQ(sides(), kept) << "run " << run << "\n" << BothSides();
  }
}

// The mirror is only a picture of the last GroupWise read: a damaged one is
// kept beside it, made again, and costs nothing on either side.
TEST_P(CalendarEndToEnd, ADamagedMirrorIsKeptAsideAndMadeAgain) {
  AddAppointment("Theirs", Day(0, 9), Day(0, 10));
  AddOnHandheld("Mine", Day(1, 9), Day(1, 10));
  SyncOk();
  const std::string before = BothSides();
  WriteFile(Mirror(), "damaged");
  const RunResult r = HotSync();
  EXPECT_NE(r.out.find("The GroupWise copy datebook.GWF was damaged. It was kept as datebook.GWF.damaged"),
            std::string::npos)
      << r.out;
  fs::path aside = Mirror();
  aside += ".damaged";
  EXPECT_EQ(ReadFile(aside), "damaged");
  EXPECT_NE(ReadFile(Mirror()), "damaged");
  EXPECT_EQ(BothSides(), before);
  SyncOk();
  EXPECT_EQ(BothSides(), before);
}

// What the handheld cannot hold (a year after 2031, more text than one
// record) is left out with a line in the log and never fails the HotSync; a
// date before 1970 keeps its day in GroupWise.
TEST_P(CalendarEndToEnd, WhatTheHandheldCannotHoldIsLeftOutAndKeptInGroupWise) {
  Use(Settings{.daysInPast = 25000, .daysInFuture = 25000, .autoDelete = 1});
  AddAppointment("Far", LocalTime(2035, 3, 12, 10), LocalTime(2035, 3, 12, 11));
  AddAppointment(std::string(70000, 'x'), Day(0, 9), Day(0, 10));
  AddAppointment("Old", LocalTime(1965, 3, 12, 10), LocalTime(1965, 3, 12, 11));
  const std::string moving = AddAppointment("Moving", Day(1, 9), Day(1, 10));
  // What is left out is named each time, and the run finishes with problems.
  const std::string out = SyncWithProblems();
  EXPECT_NE(out.find("; 2 left out (beyond what the handheld holds)"), std::string::npos) << out;
  std::size_t lines = 0;
  for (std::size_t at = out.find("cannot hold"); at != std::string::npos;
       at = out.find("cannot hold", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << out;
  std::vector<Appointment> hh = Handheld();
  ASSERT_EQ(hh.size(), 2u);
  ASSERT_NE(Find(hh, "Old"), nullptr);

  // A change of the old appointment's description after a slow sync reaches
  // GroupWise with its date as it was.
  SyncWithProblems({}, "slow");
  Palmdb({"edit", "datebook", std::to_string(Find(hh, "Old")->id), "--description", "Old, renamed"});
  // Moved in GroupWise where the handheld cannot follow: it leaves the handheld only.
  Gwctl({"edit", moving, "--begin", "2036/01/05 09:00", "--end", "2036/01/05 10:00"});
  SyncWithProblems();
  SyncWithProblems();
  hh = Handheld();
  ASSERT_EQ(hh.size(), 1u);
  EXPECT_EQ(hh[0].description, "Old, renamed");
  const std::vector<GwItem> gw = GroupWise();
  ASSERT_EQ(gw.size(), 4u);
  const GwItem* old = WithSubject(gw, "Old, renamed");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->begin, "1965/03/12 10:00");
  EXPECT_EQ(old->end, "1965/03/12 11:00");
  const GwItem* moved = WithSubject(gw, "Moving");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->begin, "2036/01/05 09:00");
}

// The handheld overwriting the desktop keeps each record tied to its
// GroupWise item: a change goes to that item, nothing is sent twice.
TEST_P(CalendarEndToEnd, TheHandheldOverwritingTheDesktopKeepsTheGroupWiseItems) {
  AddAppointment("Plain", Day(0, 9), Day(0, 10));
  AddAppointment("Retreat", Day(2, 10), Day(4, 15));
  const std::string mine = AddOnHandheld("Mine", Day(1, 9), Day(1, 10));
  SyncOk();
  const std::string before = BothSides();
  SyncOk({}, "hh-to-pc");
  EXPECT_EQ(BothSides(), before);
  Palmdb({"edit", "datebook", mine, "--description", "Mine, edited"});
  SyncOk({}, "hh-to-pc");
  SyncOk();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Mine, edited", "Plain", "Retreat"}));
  EXPECT_EQ(Handheld().size(), 3u);
  const std::vector<GwItem> gw = GroupWise();
  const GwItem* retreat = WithSubject(gw, "Retreat");
  ASSERT_NE(retreat, nullptr);
  EXPECT_EQ(retreat->begin, LocalText(Day(2, 10)));
  EXPECT_EQ(retreat->end, LocalText(Day(4, 15)));
}

// Onto a new desktop folder, which knows no GroupWise item: nothing is sent
// until an extraction has read GroupWise, which then recognises the
// handheld's records.
TEST_P(CalendarEndToEnd, TheHandheldOverwritingANewDesktopFolderSendsNothingTwice) {
  AddAppointment("Plain", Day(0, 9), Day(0, 10));
  AddAppointment("Retreat", Day(2, 10), Day(4, 15));
  AddOnHandheld("Mine", Day(1, 9), Day(1, 10));
  SyncOk();
  const std::string before = BothSides();
  desktop_ = "desktop2";
  SyncOk({}, "hh-to-pc");
  EXPECT_EQ(BothSides(), before);
  SyncOk();
  EXPECT_EQ(BothSides(), before);
  SyncOk({}, "slow");
  EXPECT_EQ(BothSides(), before);
}

// A desktop that last synced before a record was made does not know that
// another desktop sent it: the handheld overwriting that desktop sends it
// no second time. What the handheld made since its last HotSync there goes
// at once; nothing waits past the next HotSync that reads GroupWise.
TEST_P(CalendarEndToEnd, TheHandheldOverwritingAStaleDesktopSendsNothingTwice) {
  desktop_ = "desktop2";
  SyncOk();
  AddOnHandheld("Mine", Day(1, 9), Day(1, 10));
  desktop_ = "desk";
  SyncOk();
  const std::string before = BothSides();
  desktop_ = "desktop2";
  SyncOk({}, "hh-to-pc");
  EXPECT_EQ(BothSides(), before);
  AddOnHandheld("Later", Day(2, 9), Day(2, 10));
  SyncOk({}, "hh-to-pc");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Later", "Mine"}));
  SyncOk();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Later", "Mine"}));
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Later", "Mine"}));
}

// Another desktop wrote a record of this desktop's to the handheld anew,
// under another id: the next HotSync here knows it as the record it had,
// and GroupWise keeps one item.
TEST_P(CalendarEndToEnd, ARecordAnotherDesktopWroteAnewIsNotSentTwice) {
  Use(Settings{.autoDelete = 0});
  AddAppointment("Plain", Day(0, 9), Day(0, 10));
  SyncOk();
  desktop_ = "desktop2";
  SyncOk();
  const std::string old = IdOf("Plain");
  Palmdb({"delete", "datebook", old});
  SyncOk();  // GroupWise keeps it (AutoDelete off) and gives it back
  SyncOk({}, "slow");
  ASSERT_NE(IdOf("Plain"), old);
  desktop_ = "desk";
  for (int run = 0; run < 2; ++run) {
    SyncOk();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Plain"})) << run;
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Plain"})) << run;
  }
}

// The same, for a record whose item GroupWise then moved out of the
// window: the handheld's copy leaves the handheld, GroupWise keeps its one.
TEST_P(CalendarEndToEnd, ARecordAnotherDesktopWroteAnewFollowsItsItemOutOfTheWindow) {
  desktop_ = "desktop2";
  SyncOk();
  AddOnHandheld("Mine", Day(1, 9), Day(1, 10));
  SyncOk({}, "slow");
  const std::vector<GwItem> sent = GroupWise();
  ASSERT_EQ(sent.size(), 1u);
  desktop_ = "desk";
  SyncOk({}, "pc-to-hh");
  Gwctl({"edit", sent[0].id, "--begin", "2003/07/30 07:30", "--end", "2003/07/30 08:00"});
  desktop_ = "desktop2";
  SyncOk();
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"Mine"}));
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Stores, CalendarEndToEnd, quillet::testing::kBothStores, quillet::testing::StoreKindName);

}  // namespace
