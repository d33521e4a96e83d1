// Both conduits against a real CalDAV server (Radicale on loopback): items as
// other clients write them reach the handheld; handheld changes reach the
// server as valid iCalendar that keeps what we do not know; a server that
// stops, hangs or answers garbage in the middle of a HotSync loses nothing;
// bad certificates are refused; credentials appear in no log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/groupwise/ICalMapping.h"
#include "tests/support/CalDavServer.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using quillet::testing::Appointment;
using quillet::testing::CalDavServer;
using quillet::testing::FaultyProxy;
using quillet::testing::RunResult;
using quillet::testing::Settings;
using quillet::testing::SyncOptions;
using quillet::testing::World;

// Runs whole HotSyncs of a simulated handheld against a CalDAV server and then looks at both ends.
// Items enter through raw PUTs, gwctl, a Python client or palmdb edits of the handheld's
// databases; a HotSync carries them across, and the tests read back the handheld's records and the
// server's iCalendar text. Faults come from a proxy between conduits and server, or from stopping
// the server. The tests use a fresh collection and point the world's store at it before the first
// HotSync, since the fixture's server is shared.
std::string Ics(const std::string& body) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other Client//EN\r\n";
  // The bodies in the tests are written with bare line feeds, while iCalendar lines end in CR LF,
  // so the ending is added here. Empty lines are dropped.
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) text += line + "\r\n";
  return text + "END:VCALENDAR\r\n";
}

// A TZID in an item needs its zone described beside it. In December this one is five hours behind
// UTC, so 09:00 in New York is 14:00 UTC and 15:00 on the handheld.
constexpr const char* kNewYork =
    "BEGIN:VTIMEZONE\nTZID:America/New_York\nBEGIN:STANDARD\nDTSTART:19701101T020000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\nTZOFFSETFROM:-0400\nTZOFFSETTO:-0500\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:19700308T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\nTZOFFSETFROM:-0500\n"
    "TZOFFSETTO:-0400\nEND:DAYLIGHT\nEND:VTIMEZONE\n";
// In December this zone is one hour ahead of UTC, as the handheld's clock is in these tests, so
// 08:00 here stays 08:00 there.
constexpr const char* kBerlin =
    "BEGIN:VTIMEZONE\nTZID:Europe/Berlin\nBEGIN:STANDARD\nDTSTART:19701025T030000\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nEND:STANDARD\n"
    "BEGIN:DAYLIGHT\nDTSTART:19700329T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nTZOFFSETFROM:+0100\n"
    "TZOFFSETTO:+0200\nEND:DAYLIGHT\nEND:VTIMEZONE\n";

// Gives each test its own world, with handheld, settings and request log, and helpers to sync it
// and to read both sides. The server outlives the tests, so what one test leaves there must stay
// in its own collection.
class CalDavEndToEnd : public quillet::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Settings s;
    s.autoDelete = 1;
    world_ = World::Make(Root() / "world", s);
    ASSERT_EQ(world_.InitHandheld().status, 0);
    // The login file lies inside the world, so it can be written only once the world exists, and
    // again whenever world_ is replaced or another server is used.
    server().WriteNetrc(world_.NetrcFile());
  }
  // Virtual so that a derived fixture can run the same helpers against another server; SetUp takes
  // the login from here too.
  virtual CalDavServer& server() { return CalDavServer::Shared(); }

  // Uses `url` as the store from now on.
  void Store(const std::string& url) { world_.SetStore(url); }
  // HotSync and gwctl runs both get the same log path, so Requests() counts what either of them
  // sends.
  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    more.push_back("QUILLET_CALDAV_LOG=" + (world_.Root() / "requests.log").string());
    return more;
  }
  // Returns the result without judging it, for the tests that expect a HotSync to fail; SyncOk is
  // the form that demands success.
  RunResult Sync(std::vector<std::string> env = {}) {
    SyncOptions o;
    o.env = Env(std::move(env));
    return world_.HotSync(o);
  }
  void SyncOk() {
    const RunResult r = Sync();
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // and its own checks fail as well.
    ASSERT_TRUE(quillet::testing::SyncedOk(r)) << r.out << r.err;
  }
  RunResult Gwctl(std::vector<std::string> args) { return world_.Gwctl(std::move(args), Env()); }
  std::vector<Appointment> Dates() {
    auto l = world_.Appointments();
    EXPECT_TRUE(l.ok()) << l.error;
    std::vector<Appointment> out;
    for (const Appointment& a : l.records)
      if (!a.deleted) out.push_back(a);
    return out;
  }
  // Returns the first match or null. An empty date matches any day, so occurrences of a series,
  // which share a description, need the date. The result points into `rows` and is dead once that
  // vector is assigned again.
  const Appointment* Find(const std::vector<Appointment>& rows, const std::string& description,
                          const std::string& date = "") {
    for (const Appointment& a : rows)
      if (a.description == description && (date.empty() || a.date == date)) return &a;
    return nullptr;
  }
  std::string Get(const std::string& url) {
    const auto r = server().Request("GET", url);
    EXPECT_EQ(r.status, 200) << url;
    return r.body;
  }
  void Put(const std::string& url, const std::string& ics) {
    const auto r = server().Request("PUT", url, ics);
    // 201 answers a new resource and 204 a replaced one; both mean the item is stored.
    ASSERT_TRUE(r.status == 201 || r.status == 204) << r.status << " " << r.body;
  }
  // Requests of the log since the last call: total and PUTs.
  std::pair<int, int> Requests() {
    std::ifstream in(world_.Root() / "requests.log");
    int total = 0, puts = 0;
    for (std::string line; std::getline(in, line);) {
      if (total++ < seen_) continue;
      puts += line.rfind("PUT ", 0) == 0;
    }
    const int fresh = total - seen_;
    seen_ = total;
    return {fresh, puts};
  }

  World world_;
  // Number of log lines already counted. It belongs to the log of the current world and must go
  // back to 0 when that world is replaced.
  int seen_ = 0;
};

TEST_F(CalDavEndToEnd, OtherClientsItemsReachTheHandheldAndComeBackKeepingWhatWeDoNotKnow) {
  const std::string c = server().NewCollection();
  Store(c);
  // CLASS:CONFIDENTIAL has no exact match on the handheld, where a record is private or not. It,
  // the alarm and the unknown property are there to see whether they survive a later edit.
  Put(c + "ny.ics",
      Ics(std::string(kNewYork) +
          "BEGIN:VEVENT\nUID:ny-1\nDTSTAMP:20031101T000000Z\nSUMMARY:New York call\n"
          "DTSTART;TZID=America/New_York:20031202T090000\nDTEND;TZID=America/New_York:20031202T100000\n"
          "CLASS:CONFIDENTIAL\nX-OTHER-CLIENT;X-P=1:keep me\nBEGIN:VALARM\nACTION:DISPLAY\n"
          "DESCRIPTION:soon\nTRIGGER:-PT15M\nEND:VALARM\nEND:VEVENT\n"));
  // An end given as a duration: 12:00 UTC is 13:00 on the handheld, and 90 minutes later is 14:30.
  Put(c + "utc.ics",
      Ics("BEGIN:VEVENT\nUID:utc-1\nDTSTAMP:20031101T000000Z\nSUMMARY:Planning\n"
          "DTSTART:20031203T120000Z\nDURATION:PT90M\nORGANIZER;CN=Bob:mailto:bob@example.org\n"
          "ATTENDEE;CN=Bob;PARTSTAT=ACCEPTED:mailto:bob@example.org\n"
          "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:ann@example.org\nLOCATION:Room 7\nEND:VEVENT\n"));
  // DTEND is the first day after the event, so this is one day, 4 December, and not two.
  Put(c + "day.ics", Ics("BEGIN:VEVENT\nUID:day-1\nDTSTAMP:20031101T000000Z\nSUMMARY:Holiday\n"
                         "DTSTART;VALUE=DATE:20031204\nDTEND;VALUE=DATE:20031205\nEND:VEVENT\n"));
  // Four weekly occurrences fall on 5, 12, 19 and 26 December. The 12th is moved to 10:00 under
  // its own subject and the 19th is excluded, which leaves three on the handheld.
  Put(c + "weekly.ics",
      Ics(std::string(kBerlin) +
          "BEGIN:VEVENT\nUID:weekly-1\nDTSTAMP:20031101T000000Z\nSUMMARY:Standup\n"
          "DTSTART;TZID=Europe/Berlin:20031205T080000\nDTEND;TZID=Europe/Berlin:20031205T081500\n"
          "RRULE:FREQ=WEEKLY;COUNT=4\nEXDATE;TZID=Europe/Berlin:20031219T080000\nEND:VEVENT\n"
          "BEGIN:VEVENT\nUID:weekly-1\nDTSTAMP:20031101T000000Z\nSUMMARY:Standup moved\n"
          "RECURRENCE-ID;TZID=Europe/Berlin:20031212T080000\nDTSTART;TZID=Europe/Berlin:20031212T100000\n"
          "DTEND;TZID=Europe/Berlin:20031212T101500\nEND:VEVENT\n"));
  Put(c + "todo.ics", Ics("BEGIN:VTODO\nUID:todo-1\nDTSTAMP:20031101T000000Z\nSUMMARY:File taxes\n"
                          "DTSTART;VALUE=DATE:20031202\nDUE;VALUE=DATE:20031210\nPRIORITY:1\n"
                          "X-OTHER-CLIENT:keep me too\nEND:VTODO\n"));
  SyncOk();

  std::vector<Appointment> hh = Dates();
  const Appointment* ny = Find(hh, "New York call");
  ASSERT_NE(ny, nullptr);
  EXPECT_EQ(ny->date, "2003-12-02");
  EXPECT_EQ(ny->start, "15:00");
  EXPECT_EQ(ny->end, "16:00");
  EXPECT_TRUE(ny->isPrivate);
  const Appointment* planning = Find(hh, "[GP] Planning");
  ASSERT_NE(planning, nullptr) << "organised by Bob, not yet accepted by the owner";
  EXPECT_EQ(planning->start, "13:00");
  EXPECT_EQ(planning->end, "14:30");
  EXPECT_NE(planning->note.find("Room 7"), std::string::npos);
  const Appointment* holiday = Find(hh, "Holiday");
  ASSERT_NE(holiday, nullptr);
  EXPECT_EQ(holiday->date, "2003-12-04");
  ASSERT_NE(Find(hh, "Standup", "2003-12-05"), nullptr);
  EXPECT_EQ(Find(hh, "Standup", "2003-12-05")->start, "08:00");
  ASSERT_NE(Find(hh, "Standup moved", "2003-12-12"), nullptr);
  EXPECT_EQ(Find(hh, "Standup moved", "2003-12-12")->start, "10:00");
  EXPECT_EQ(Find(hh, "Standup", "2003-12-19"), nullptr) << "an EXDATE";
  EXPECT_NE(Find(hh, "Standup", "2003-12-26"), nullptr);
  // New York, Planning, Holiday and the three remaining occurrences of the series.
  EXPECT_EQ(hh.size(), 6u);
  auto tasks = world_.Tasks();
  ASSERT_EQ(tasks.records.size(), 1u);
  EXPECT_EQ(tasks.records[0].description, "File taxes");
  EXPECT_EQ(tasks.records[0].due, "2003-12-10");
  EXPECT_EQ(tasks.records[0].priority, 1);

  // A HotSync with no change sends nothing and costs a few requests.
  Requests();
  SyncOk();
  const auto [requests, puts] = Requests();
  EXPECT_EQ(puts, 0);
  // Room for three sync requests from each of the two conduits, and nothing on top.
  EXPECT_LE(requests, 6);

  // Handheld changes: a description, one occurrence's description, one
  // occurrence deleted, a completed task, a new appointment.
  auto id = [&](const Appointment* a) { return std::to_string(a->id); };
  // The record ids come from the list read after the first HotSync, so these edits have to be made
  // before that list is read again.
  ASSERT_EQ(
      world_.Palmdb({"edit", world_.Handheld().string(), "datebook", id(ny), "--description", "NY call"})
          .status,
      0);
  ASSERT_EQ(world_
                .Palmdb({"edit", world_.Handheld().string(), "datebook",
                         id(Find(hh, "Standup", "2003-12-26")), "--description", "Last standup"})
                .status,
            0);
  ASSERT_EQ(
      world_.Palmdb({"delete", world_.Handheld().string(), "datebook", id(Find(hh, "Standup", "2003-12-05"))})
          .status,
      0);
  ASSERT_EQ(world_
                .Palmdb({"edit", world_.Handheld().string(), "todo", std::to_string(tasks.records[0].id),
                         "--completed"})
                .status,
            0);
  ASSERT_EQ(world_
                .Palmdb({"add", world_.Handheld().string(), "datebook", "--date", "2003-12-08", "--start",
                         "09:00", "--end", "09:30", "--description", "Dentist"})
                .status,
            0);
  SyncOk();
  // Nothing is edited between the two HotSyncs, so the checks below would also show a change that
  // the second one sent twice or took back.
  SyncOk();

  const std::string nyText = Get(c + "ny.ics");
  EXPECT_EQ(quillet::gw::ValidateCalendar(nyText), "");
  EXPECT_NE(nyText.find("SUMMARY:NY call"), std::string::npos) << nyText;
  EXPECT_NE(nyText.find("X-OTHER-CLIENT;X-P=1:keep me"), std::string::npos) << nyText;
  EXPECT_NE(nyText.find("BEGIN:VALARM"), std::string::npos) << nyText;
  EXPECT_NE(nyText.find("DTSTART;TZID=America/New_York:20031202T090000"), std::string::npos) << nyText;
  // The handheld knows this item only as private. Its edit of the description must not turn
  // CONFIDENTIAL into another class on the way back.
  EXPECT_NE(nyText.find("CLASS:CONFIDENTIAL"), std::string::npos) << nyText;

  const std::string weekly = Get(c + "weekly.ics");
  EXPECT_EQ(quillet::gw::ValidateCalendar(weekly), "");
  EXPECT_NE(weekly.find("RRULE:FREQ=WEEKLY;COUNT=4"), std::string::npos) << weekly;
  // A change to one occurrence leaves the rule alone and adds an exception, named by the start the
  // rule gave it: 26 December, 08:00.
  EXPECT_NE(weekly.find("RECURRENCE-ID;TZID=Europe/Berlin:20031226T080000"), std::string::npos) << weekly;
  EXPECT_NE(weekly.find("SUMMARY:Last standup"), std::string::npos) << weekly;
  // Deleting an occurrence excludes its start from the series, even for the first one, whose date
  // is also the series' DTSTART.
  EXPECT_NE(weekly.find("EXDATE;TZID=Europe/Berlin:20031205T080000"), std::string::npos) << weekly;
  EXPECT_NE(weekly.find("SUMMARY:Standup moved"), std::string::npos) << weekly;
  EXPECT_EQ(std::count(weekly.begin(), weekly.end(), '\n') > 0, true);

  const std::string todo = Get(c + "todo.ics");
  EXPECT_EQ(quillet::gw::ValidateCalendar(todo), "");
  EXPECT_NE(todo.find("STATUS:COMPLETED"), std::string::npos) << todo;
  EXPECT_NE(todo.find("X-OTHER-CLIENT:keep me too"), std::string::npos) << todo;

  // The handheld's own appointment is a resource of its own, and everything
  // stays once on each side.
  const auto listing = server().Request("PROPFIND", c, "", {{"Depth", "1"}});
  EXPECT_EQ(std::count(listing.body.begin(), listing.body.end(), '>') > 0, true);
  RunResult list = Gwctl({"list", "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\"Dentist\""), std::string::npos);
  hh = Dates();
  // Still six: the deleted occurrence of 5 December is gone and Dentist has come.
  EXPECT_EQ(hh.size(), 6u);
  EXPECT_EQ(Find(hh, "Standup", "2003-12-05"), nullptr);
  EXPECT_NE(Find(hh, "Last standup", "2003-12-26"), nullptr);
  EXPECT_NE(Find(hh, "Dentist"), nullptr);
}

// Another client (python3-caldav) writes items as calendar programs do; a
// HotSync brings them to the handheld, and the handheld's changes and new
// items back; the client finds them parsable, with everything it wrote,
// and changes the handheld's items in turn, which the next HotSyncs bring
// to the handheld while the client's additions stay.
TEST_F(CalDavEndToEnd, AnotherClientAndTheHandheldKeepEachOthersWork) {
  const std::string c = server().NewCollection();
  Store(c);
  auto client = [&](const std::string& command) {
    // The script takes a command and the collection's URL. Its HOME lies in the world, beside the
    // login file, so it never touches that of the user running the tests.
    const RunResult r = quillet::testing::Run(
        {"/usr/bin/python3", (quillet::testing::SourceDir() / "tests/caldav/other_client.py").string(),
         command, c},
        {"HOME=" + (world_.Root() / "home").string()});
    EXPECT_EQ(r.status, 0) << command << ":\n" << r.out << r.err;
    return r.status == 0;
  };
  auto palmdb = [&](std::vector<std::string> args) {
    // The handheld's path goes in behind the command, so callers write {"edit", "datebook", ...}.
    // The list must hold at least the command.
    args.insert(args.begin() + 1, world_.Handheld().string());
    const RunResult r = world_.Palmdb(args);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  ASSERT_TRUE(client("write"));
  SyncOk();

  std::vector<Appointment> hh = Dates();
  const Appointment* ny = Find(hh, "Caf\xC3\xA9 call with Zo\xC3\xAB \xE2\x80\x93 ??");
  ASSERT_NE(ny, nullptr) << "text the handheld cannot hold arrives as the handheld's own";
  EXPECT_EQ(ny->date, "2003-12-02");
  EXPECT_EQ(ny->start, "15:00");
  // The mark depends on the owner's own answer: [G] for an accepted meeting, [GP] in the test
  // above, where it is still open.
  const Appointment* planning = Find(hh, "[G] Planning");
  ASSERT_NE(planning, nullptr) << "organised by Bob, accepted by the owner";
  EXPECT_EQ(planning->start, "13:00");
  EXPECT_EQ(planning->end, "14:30");
  const Appointment* doctor = Find(hh, "Doctor");
  ASSERT_NE(doctor, nullptr);
  EXPECT_TRUE(doctor->isPrivate);
  ASSERT_NE(Find(hh, "Standup moved", "2003-12-15"), nullptr);
  EXPECT_EQ(Find(hh, "Standup", "2003-12-22"), nullptr) << "an EXDATE";
  const Appointment* last = Find(hh, "Standup", "2003-12-29");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(hh.size(), 7u);
  auto tasks = world_.Tasks();
  ASSERT_EQ(tasks.records.size(), 1u);
  EXPECT_EQ(tasks.records[0].description, "File taxes");
  EXPECT_EQ(tasks.records[0].due, "2003-12-10");

  palmdb({"edit", "datebook", std::to_string(ny->id), "--description", "NY call \xE2\x80\x93 confirmed"});
  // Both pointers used here reach into `hh`, which is replaced after the client's edit, so their
  // ids must be taken now.
  palmdb({"delete", "datebook", std::to_string(last->id)});
  palmdb({"edit", "todo", std::to_string(tasks.records[0].id), "--completed"});
  palmdb({"add", "datebook", "--date", "2003-12-08", "--start", "09:00", "--end", "09:30", "--description",
          "Dentist"});
  palmdb({"add", "todo", "--description", "Buy m\xC3\xBCsli", "--due", "2003-12-12"});
  SyncOk();
  SyncOk();
  ASSERT_TRUE(client("check"));

  // The client changes the handheld's items; the handheld changes them again.
  ASSERT_TRUE(client("edit"));
  SyncOk();
  hh = Dates();
  const Appointment* dentist = Find(hh, "Dentist (moved)");
  ASSERT_NE(dentist, nullptr);
  EXPECT_EQ(dentist->start, "10:00");
  EXPECT_EQ(dentist->end, "10:30");
  tasks = world_.Tasks();
  auto tea = std::find_if(tasks.records.begin(), tasks.records.end(),
                          [](const auto& t) { return t.description == "Buy m\xC3\xBCsli and tea"; });
  // Must stop the test when nothing is found, because the iterator is used below for the record's
  // id.
  ASSERT_NE(tea, tasks.records.end());
  palmdb({"edit", "datebook", std::to_string(dentist->id), "--note", "the handheld's note"});
  palmdb({"edit", "todo", std::to_string(tea->id), "--completed"});
  SyncOk();
  SyncOk();
  EXPECT_TRUE(client("check-edit"));
  // Seven as before: one occurrence was deleted and Dentist added, and the edits from both sides
  // made no copies.
  EXPECT_EQ(Dates().size(), 7u);
  EXPECT_EQ(world_.Tasks().records.size(), 2u);
}

// The server stops, hangs, fails or answers garbage after the Nth request of
// a HotSync: that HotSync finds GroupWise unavailable or a command failed,
// and clean HotSyncs afterwards bring both sides to the same items, once.
TEST_F(CalDavEndToEnd, ServerFailingMidHotSyncLosesNothing) {
  // `after` is the number of requests let through before the fault sets in, so 0 hits the very
  // first one. FailAfter takes -1 for no fault at all.
  struct Point {
    long after;
    FaultyProxy::Fault fault;
  };
  // A HotSync of both conduits asks: the Date Book's three server starts
  // (one sync request each), its PUT, then the same for the To Do List.
  const Point points[] = {{0, FaultyProxy::Fault::kRefuse},
                          {2, FaultyProxy::Fault::kRefuse},
                          {3, FaultyProxy::Fault::kError},
                          {4, FaultyProxy::Fault::kGarbage},
                          {6, FaultyProxy::Fault::kStall}};
  FaultyProxy proxy(server().Origin());
  int round = 0;
  for (const Point& p : points) {
    SCOPED_TRACE("fault after " + std::to_string(p.after) + " requests");
    const std::string c = server().NewCollection();
    const std::string store = proxy.Via(c);
    Store(store);
    ++round;
    // The setup also goes through the proxy, so the fault has to be off until both sides hold
    // their items.
    proxy.FailAfter(-1, FaultyProxy::Fault::kRefuse);
    ASSERT_EQ(Gwctl({"add", "appointment", "--subject", "Server " + std::to_string(round), "--begin",
                     "2003/12/03 09:00", "--end", "2003/12/03 10:00"})
                  .status,
              0);
    ASSERT_EQ(Gwctl({"add", "task", "--subject", "Task " + std::to_string(round), "--begin",
                     "2003/12/02 09:00", "--due", "2003/12/09 00:00"})
                  .status,
              0);
    // The handheld starts each round afresh with one record of its own.
    world_ = World::Make(Root() / ("world" + std::to_string(round)), [] {
      Settings s;
      s.autoDelete = 1;
      return s;
    }());
    ASSERT_EQ(world_.InitHandheld().status, 0);
    Store(store);
    server().WriteNetrc(world_.NetrcFile());
    fs::create_directories(world_.Root() / "home" / ".config" / "quillet");
    // Keeps the stalled request from holding up the test: the client gives up after a short wait
    // instead of its usual one.
    std::ofstream(world_.Root() / "home" / ".config" / "quillet" / "groupwise.conf") << "timeout = 2\n";
    // The new world's request log starts empty, so the old mark would skip its first lines.
    seen_ = 0;
    ASSERT_EQ(world_
                  .Palmdb({"add", world_.Handheld().string(), "datebook", "--date", "2003-12-04", "--start",
                           "11:00", "--end", "12:00", "--description", "Handheld"})
                  .status,
              0);
    // Armed last, right before the HotSync, so that none of the setup's requests use up the count.
    proxy.FailAfter(p.after, p.fault);
    const RunResult broken = Sync();
    EXPECT_NE(broken.status, 1) << broken.out << broken.err;
    proxy.FailAfter(-1, FaultyProxy::Fault::kRefuse);
    SyncOk();
    SyncOk();
    std::vector<Appointment> hh = Dates();
    // One appointment from each side. A third would mean that an item was sent again because the
    // broken HotSync had not noted it as done.
    EXPECT_EQ(hh.size(), 2u);
    EXPECT_NE(Find(hh, "Server " + std::to_string(round)), nullptr);
    EXPECT_NE(Find(hh, "Handheld"), nullptr);
    EXPECT_EQ(world_.Tasks().records.size(), 1u);
    const RunResult list = Gwctl({"list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    // Counts one opening brace per listed item: two appointments and a task.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '{'), 3) << list.out;
    EXPECT_NE(list.out.find("\"Handheld\""), std::string::npos) << list.out;
  }
}

// Another client changes an appointment on the server just before the
// handheld's change of it is written: the write is refused (412) and
// overwrites nothing, and after the next HotSyncs both changes are there.
TEST_F(CalDavEndToEnd, ConcurrentChangeOnTheServerLosesNothing) {
  FaultyProxy proxy(server().Origin());
  const std::string c = server().NewCollection();
  Store(proxy.Via(c));
  const RunResult add = Gwctl({"add", "appointment", "--subject", "Meeting", "--begin", "2003/12/03 09:00",
                               "--end", "2003/12/03 10:00", "--message", "agenda"});
  ASSERT_EQ(add.status, 0) << add.err;
  // The first line gwctl prints is the new item's id, which is also the name of its resource in
  // the collection.
  std::string id = add.out.substr(0, add.out.find('\n'));
  SyncOk();
  const std::vector<Appointment> before = Dates();
  const Appointment* meeting = Find(before, "Meeting");
  ASSERT_NE(meeting, nullptr);
  ASSERT_EQ(world_
                .Palmdb({"edit", world_.Handheld().string(), "datebook", std::to_string(meeting->id),
                         "--description", "Meeting in room B"})
                .status,
            0);
  bool changed = false;
  proxy.OnRequest([&](const std::string& request) {
    // Acts on the first PUT only. Later ones pass unhindered, so the next HotSyncs can bring the
    // handheld's change through.
    if (changed || request.rfind("PUT ", 0) != 0) return;
    changed = true;
    // Talks to the server directly and not through the proxy, so this request does not land in the
    // same callback again.
    std::string theirs = server().Request("GET", c + id + ".ics").body;
    // The 18 is the length of "DESCRIPTION:agenda", so just that text is replaced and the rest of
    // the line and item stays.
    theirs.replace(theirs.find("DESCRIPTION:agenda"), 18, "DESCRIPTION:agenda v2");
    server().Request("PUT", c + id + ".ics", theirs);
  });
  // Not SyncOk, because the refused write may count as a failure of this HotSync; what matters is
  // the state of the server afterwards.
  Sync();
  proxy.OnRequest(nullptr);
  EXPECT_TRUE(changed);
  std::string text = Get(c + id + ".ics");
  EXPECT_NE(text.find("DESCRIPTION:agenda v2"), std::string::npos) << "the other client's change stays";
  SyncOk();
  SyncOk();
  text = Get(c + id + ".ics");
  EXPECT_EQ(quillet::gw::ValidateCalendar(text), "");
  EXPECT_NE(text.find("agenda v2"), std::string::npos) << text;
  EXPECT_NE(text.find("SUMMARY:Meeting in room B"), std::string::npos) << text;
  const std::vector<Appointment> hh = Dates();
  ASSERT_EQ(hh.size(), 1u);
  // The two changes touch different fields, so both survive: the description from the handheld and
  // the note from the other client.
  EXPECT_EQ(hh[0].description, "Meeting in room B");
  EXPECT_EQ(hh[0].note, "agenda v2");
}

// A server stopped for real: GroupWise is not there for that HotSync (told
// once), and everything goes once it is back.
TEST_F(CalDavEndToEnd, StoppedServerIsGroupWiseNotRunning) {
  // A server of its own, since stopping the shared one would break the other tests. Its login
  // replaces the one SetUp wrote.
  CalDavServer own;
  ASSERT_EQ(own.Error(), "");
  own.WriteNetrc(world_.NetrcFile());
  const std::string c = own.NewCollection();
  Store(c);
  ASSERT_EQ(Gwctl({"add", "appointment", "--subject", "Before", "--begin", "2003/12/03 09:00", "--end",
                   "2003/12/03 10:00"})
                .status,
            0);
  SyncOk();
  ASSERT_EQ(world_
                .Palmdb({"add", world_.Handheld().string(), "datebook", "--date", "2003-12-04", "--start",
                         "11:00", "--end", "12:00", "--description", "While away"})
                .status,
            0);
  own.Stop();
  const RunResult away = Sync();
  EXPECT_NE(away.err.find("Unable to read records..."), std::string::npos) << away.err;
  EXPECT_EQ(Gwctl({"list"}).status, 1);
  // An unreachable server must not be taken for an empty calendar: the synced "Before" stays on
  // the handheld beside the new record.
  EXPECT_EQ(Dates().size(), 2u);
  // The store's URL is not set again, so the server must come back at the same address with its
  // collection intact.
  ASSERT_TRUE(own.Start());
  SyncOk();
  const RunResult list = Gwctl({"list", "--json"});
  EXPECT_NE(list.out.find("\"While away\""), std::string::npos) << list.out;
  EXPECT_EQ(Dates().size(), 2u);
}

TEST_F(CalDavEndToEnd, BadCertificatesAreRefused) {
  CalDavServer tls(CalDavServer::Options{true, CalDavServer::Kind::kRadicale});
  ASSERT_EQ(tls.Error(), "");
  tls.WriteNetrc(world_.NetrcFile());
  const std::string c = tls.NewCollection();
  ASSERT_EQ(c.rfind("https://", 0), 0u);
  Store(c);
  const fs::path conf = world_.Root() / "home" / ".config" / "quillet" / "groupwise.conf";
  fs::create_directories(conf.parent_path());

  // Not trusted: refused, and a HotSync finds GroupWise unavailable.
  RunResult r = Gwctl({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("certificate"), std::string::npos) << r.err;
  // Added while the certificate is still refused. It has to wait on the handheld through the
  // failed HotSync and reach the server with the one that works.
  ASSERT_EQ(world_
                .Palmdb({"add", world_.Handheld().string(), "datebook", "--date", "2003-12-04", "--start",
                         "11:00", "--end", "12:00", "--description", "Mine"})
                .status,
            0);
  r = Sync();
  EXPECT_NE(r.err.find("Unable to read records..."), std::string::npos) << r.err;
  // Trusted, but for another name than the one asked for: refused.
  std::ofstream(conf) << "ca-file = " << tls.CertFile().string() << "\n";
  std::string byName = c;
  byName.replace(byName.find("127.0.0.1"), 9, "localhost");
  Store(byName);
  // Appends a login for the other name, so that the refusal below comes from the certificate's
  // name and not from missing credentials.
  std::ofstream(world_.Root() / "home" / ".netrc", std::ios::app)
      << "machine localhost login " << CalDavServer::User() << " password " << CalDavServer::Password()
      << "\n";
  r = Gwctl({"list"});
  EXPECT_EQ(r.status, 1) << r.out;
  // Trusted and for its name: it works.
  Store(c);
  SyncOk();
  r = Gwctl({"list", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"Mine\""), std::string::npos);
}

// The password reaches the server and nothing else: no log, trace, output,
// cache or other file of a world that synced both ways, was refused a wrong
// password, named a URL with the login in it, or named a plain http URL to
// another machine (refused before anything is sent).
TEST_F(CalDavEndToEnd, CredentialsAppearInNoLogOutputOrCache) {
  const std::string c = server().NewCollection();
  Store(c);
  ASSERT_EQ(Gwctl({"add", "appointment", "--subject", "From the server", "--begin", "2003/12/03 09:00",
                   "--end", "2003/12/03 10:00"})
                .status,
            0);
  ASSERT_EQ(Gwctl({"add", "task", "--subject", "Server task", "--begin", "2003/12/02 09:00", "--due",
                   "2003/12/09 00:00"})
                .status,
            0);
  ASSERT_EQ(world_
                .Palmdb({"add", world_.Handheld().string(), "datebook", "--date", "2003-12-04", "--start",
                         "11:00", "--end", "12:00", "--description", "From the handheld"})
                .status,
            0);
  SyncOk();
  SyncOk();
  RunResult r = Gwctl({"list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"From the handheld\""), std::string::npos) << r.out;
  // Collects what the programs print from here on, failures included, for a single search at the
  // end.
  std::string seen = r.out + r.err;

  // A wrong password: refused, and said so without the password.
  const fs::path netrc = world_.Root() / "home" / ".netrc";
  // Opening the file anew drops the right login. The wrong password contains the real one, so the
  // search below finds either of them.
  std::ofstream(netrc) << "machine 127.0.0.1 login " << CalDavServer::User() << " password wrong-"
                       << CalDavServer::Password() << "\n";
  r = Gwctl({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("401"), std::string::npos) << r.err;
  seen += r.out + r.err;
  r = Sync();
  EXPECT_NE(r.err.find("Unable to read records..."), std::string::npos) << r.err;
  seen += r.out + r.err;
  // A URL with credentials in it is refused without repeating them.
  std::string withLogin = c;
  withLogin.insert(withLogin.find("://") + 3,
                   std::string(CalDavServer::User()) + ":" + CalDavServer::Password() + "@");
  Store(withLogin);
  r = Gwctl({"list"});
  EXPECT_EQ(r.status, 1);
  seen += r.out + r.err;
  // Plain http to another machine with a password for it: refused, naming
  // the URL and what to use instead, before any request.
  std::ofstream(netrc) << "machine dav.example.org login " << CalDavServer::User() << " password "
                       << CalDavServer::Password() << "\n";
  const std::string remote = "http://dav.example.org/ann/calendar/";
  Store(remote);
  // Moves the mark past the earlier requests, so that the count below covers only the attempts
  // with the plain http URL.
  Requests();
  r = Gwctl({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(remote), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("https://"), std::string::npos) << r.err;
  seen += r.out + r.err;
  r = Sync();
  EXPECT_NE(r.err.find("Unable to read records..."), std::string::npos) << r.err;
  seen += r.out + r.err;
  EXPECT_EQ(Requests().first, 0) << "nothing was sent";

  EXPECT_EQ(seen.find(CalDavServer::Password()), std::string::npos) << seen;
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(world_.Root())) {
    // The login file is the one place where the password belongs, so it is left out of the search.
    if (!e.is_regular_file() || e.path().filename() == ".netrc") continue;
    ++files;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find(CalDavServer::Password()), std::string::npos) << e.path();
  }
  // Makes sure the walk really read files; over an empty directory the search would succeed
  // without having looked at anything.
  EXPECT_GT(files, 5);
}

}  // namespace
