// The CalDAV store against a real server (Radicale on loopback), and
// iCalendar import and export through gwctl for both stores.
#include "platform/groupwise/CalDavStore.h"

#include <algorithm>
#include <fstream>

#include "platform/groupwise/CommandServer.h"
#include "platform/groupwise/ICalMapping.h"
#include "tests/support/CalDavServer.h"
#include "tests/support/TestEnv.h"

namespace {

using namespace quillet::gw;
using quillet::testing::CalDavServer;
using quillet::testing::FaultyProxy;
using quillet::testing::Program;
using quillet::testing::RunResult;
using quillet::testing::TempDirTest;

class CalDavStoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(server().Error(), "");
    server().WriteNetrc(Root() / "home" / ".netrc");
    collection_ = server().NewCollection();
    setenv("QUILLET_CALDAV_LOG", (Root() / "requests.log").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLET_CALDAV_LOG");
    TempDirTest::TearDown();
  }
  static CalDavServer& server() { return CalDavServer::Shared(); }

  std::unique_ptr<CalDavStore> Open(const std::string& url = "") {
    std::string error;
    auto store =
        CalDavStore::Open(CalDavConfig::ForLocation(url.empty() ? collection_ : url), nullptr, &error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  std::string AddEvent(ItemStore& s, const std::string& subject) {
    Item it;
    it.id = s.NewMessageId();
    it.subject = subject;
    it.begin = "2026/03/10 09:00";
    it.end = "2026/03/10 10:00";
    EXPECT_TRUE(s.Insert(it)) << s.LastError();
    return it.id;
  }
  // The request log's lines since the last call.
  std::vector<std::string> Requests() {
    std::ifstream in(Root() / "requests.log");
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line.substr(0, line.rfind(' ')));
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::string collection_;
  size_t seen_ = 0;
};

// Someone changes the event on the server between our read and our write:
// the write fails, nothing is overwritten, and the next read has theirs.
TEST_F(CalDavStoreTest, ConcurrentChangeFailsTheWriteAndOverwritesNothing) {
  std::string id;
  {
    auto s = Open();
    id = AddEvent(*s, "Ours");
  }
  auto reader = Open();
  ASSERT_TRUE(reader->Get(id));
  const std::string href = collection_ + id + ".ics";
  std::string theirs = server().Request("GET", href).body;
  theirs.replace(theirs.find("SUMMARY:Ours"), 12, "SUMMARY:Theirs");
  ASSERT_EQ(server().Request("PUT", href, theirs).status / 100, 2);

  EXPECT_FALSE(reader->SetText(id, ItemStore::Field::kSubject, std::string("Mine")));
  EXPECT_NE(reader->LastError().find("changed on the server"), std::string::npos) << reader->LastError();
  EXPECT_FALSE(reader->Delete(id));
  // The same through the token commands: -10.
  {
    CommandServer::Options o;
    o.storePath = collection_;
    CommandServer cs(o);
    ASSERT_NE(cs.Execute("FilterCreate(Calendar!)").number, 0);
    const std::string body = server().Request("GET", href).body;
    std::string again = body;
    again.replace(again.find("SUMMARY:Theirs"), 14, "SUMMARY:Theirs2");
    ASSERT_EQ(server().Request("PUT", href, again).status / 100, 2);
    EXPECT_TRUE(cs.Execute("ItemSetText(\"" + id + "\";Subject!;\"Mine\";No!)").IsFailure());
    EXPECT_TRUE(cs.Execute("ItemDelete(\"" + id + "\";No!)").IsFailure());
  }
  const std::string now = server().Request("GET", href).body;
  EXPECT_NE(now.find("SUMMARY:Theirs2"), std::string::npos) << now;

  auto next = Open();
  ASSERT_TRUE(next->Get(id));
  EXPECT_EQ(next->Get(id)->subject, "Theirs2");
  EXPECT_TRUE(next->SetText(id, ItemStore::Field::kSubject, std::string("Mine"))) << next->LastError();
  EXPECT_TRUE(next->Delete(id)) << next->LastError();
}

// An open with nothing changed costs one request; a change on the server is
// fetched alone, whether the server offers sync-collection or only ETags.
TEST_F(CalDavStoreTest, OnlyWhatChangedIsFetched) {
  FaultyProxy proxy(server().Origin());
  for (bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "sync-collection" : "ETags");
    const std::string c = server().NewCollection();
    proxy.RefuseSync(!sync);
    std::vector<std::string> ids;
    {
      auto s = Open(proxy.Via(c));
      for (int i = 0; i < 5; ++i) ids.push_back(AddEvent(*s, "Event " + std::to_string(i)));
    }
    Requests();
    ASSERT_TRUE(Open(proxy.Via(c)));
    std::vector<std::string> r = Requests();
    EXPECT_EQ(r.size(), 1u) << ::testing::PrintToString(r);  // a server without sync-collection is asked once
    ASSERT_TRUE(Open(proxy.Via(c)));
    EXPECT_EQ(Requests().size(), 1u);

    // Another client changes one event and removes another.
    const std::string href = c + ids[2] + ".ics";
    std::string text = server().Request("GET", href).body;
    text.replace(text.find("SUMMARY:Event 2"), 15, "SUMMARY:Elsewhere");
    ASSERT_EQ(server().Request("PUT", href, text).status / 100, 2);
    ASSERT_EQ(server().Request("DELETE", c + ids[4] + ".ics").status / 100, 2);
    auto s = Open(proxy.Via(c));
    ASSERT_TRUE(s);
    r = Requests();
    ASSERT_EQ(r.size(), 2u) << ::testing::PrintToString(r);
    EXPECT_EQ(r[0], sync ? "REPORT " + quillet::gw::UrlPath(c) + " 207"
                         : "PROPFIND " + quillet::gw::UrlPath(c) + " 207");
    EXPECT_EQ(r[1], "REPORT " + quillet::gw::UrlPath(c) + " 207");  // the multiget, of one href
    auto all = s->All();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 4u);
    EXPECT_EQ(s->Get(ids[2])->subject, "Elsewhere");
    EXPECT_FALSE(s->Get(ids[4]));
  }
}

// A second collection for tasks: tasks are written there, appointments stay.
TEST_F(CalDavStoreTest, TasksGoToTheirOwnCollection) {
  const std::string tasks = server().NewCollection();
  setenv("QUILLET_GROUPWISE_TASKS", tasks.c_str(), 1);
  {
    auto s = Open();
    Item t;
    t.id = s->NewMessageId();
    t.kind = Kind::kTask;
    t.subject = "Todo";
    t.begin = "2026/03/10 09:00";
    t.due = "2026/03/12 00:00";
    ASSERT_TRUE(s->Insert(t)) << s->LastError();
    AddEvent(*s, "Event");
    EXPECT_EQ(server().Request("GET", tasks + t.id + ".ics").status, 200);
    EXPECT_EQ(server().Request("GET", collection_ + t.id + ".ics").status, 404);
  }
  auto again = Open();
  EXPECT_EQ(again->All()->size(), 2u);
  unsetenv("QUILLET_GROUPWISE_TASKS");
}

// gwctl export writes valid iCalendar that imports again to the same items,
// from either store into either store.
class ImportExport : public TempDirTest, public ::testing::WithParamInterface<quillet::testing::StoreKind> {
 protected:
  RunResult Gwctl(const std::string& store, std::vector<std::string> args) {
    args.insert(args.begin(), {Program("gwctl").string(), "--store", store});
    return quillet::testing::Run(args);
  }
  std::string NewStore(quillet::testing::StoreKind kind) {
    if (kind == quillet::testing::StoreKind::kSqlite)
      return (Root() / ("s" + std::to_string(++n_) + ".db")).string();
    CalDavServer::Shared().WriteNetrc(Root() / "home" / ".netrc");
    return CalDavServer::Shared().NewCollection();
  }
  // The listing without ids.
  std::string Listing(const std::string& store) {
    const RunResult r = Gwctl(store, {"list", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::string line;
    for (char ch : r.out) {
      if (ch != '\n') {
        line += ch;
        continue;
      }
      const size_t id = line.find("\"id\": \"");
      if (id != std::string::npos) line.erase(id, line.find('"', id + 7) + 3 - id);
      if (!line.empty() && line.back() == ',') line.pop_back();
      lines.push_back(line);
      line.clear();
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
  int n_ = 0;
};

TEST_P(ImportExport, ExportIsValidAndImportsToTheSameItems) {
  const std::string from = NewStore(GetParam());
  ASSERT_EQ(Gwctl(from, {"owner", "ann"}).status, 0);
  const std::vector<std::vector<std::string>> adds = {
      {"appointment", "--subject", "Caf\xC3\xA9 \"x\"; y", "--begin", "2026/03/10 09:30", "--end",
       "2026/03/10 11:00", "--message", "line1\r\nline2, with; all \\ sorts", "--place", "Hall", "--to",
       "bob;carl", "--private"},
      {"appointment", "--subject", "Offer", "--begin", "2026/03/11 00:00", "--end", "2026/03/11 00:00",
       "--proposed", "--source", "inbox", "--to", "bob"},
      {"appointment", "--subject", "Sent", "--begin", "2026/07/01 23:30", "--end", "2026/07/02 01:00",
       "--source", "outbox"},
      {"task", "--subject", "Do", "--begin", "2026/03/01 08:00", "--due", "2026/03/02 17:00", "--priority",
       "2", "--completed"},
      {"task", "--subject", "Odd", "--begin", "2026/03/01 08:00", "--due", "2026/03/05 00:00", "--priority",
       "no number"},
  };
  for (std::vector<std::string> a : adds) {
    a.insert(a.begin(), "add");
    const RunResult r = Gwctl(from, a);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const RunResult all = Gwctl(from, {"export"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(ValidateCalendar(all.out), "") << all.out;
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n') > 10, true);
  WriteFile(Root() / "all.ics", all.out);
  for (auto kind : {quillet::testing::StoreKind::kSqlite, quillet::testing::StoreKind::kCalDav}) {
    const std::string to = NewStore(kind);
    ASSERT_EQ(Gwctl(to, {"owner", "ann"}).status, 0);
    const RunResult in = Gwctl(to, {"import", (Root() / "all.ics").string()});
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(Listing(to), Listing(from));
  }
  // One kind, one span.
  const RunResult tasks = Gwctl(from, {"export", "--kind", "task"});
  EXPECT_EQ(std::count(tasks.out.begin(), tasks.out.end(), 'V') > 0, true);
  EXPECT_EQ(tasks.out.find("BEGIN:VEVENT"), std::string::npos);
  const RunResult march = Gwctl(from, {"export", "--from", "2026/03/10", "--to", "2026/03/11"});
  EXPECT_NE(march.out.find("Offer"), std::string::npos);
  EXPECT_EQ(march.out.find("SUMMARY:Sent"), std::string::npos);
  EXPECT_EQ(march.out.find("SUMMARY:Do"), std::string::npos);
  // A file that is not iCalendar is refused and changes nothing.
  WriteFile(Root() / "bad.ics", "not a calendar\n");
  const std::string before = Listing(from);
  EXPECT_EQ(Gwctl(from, {"import", (Root() / "bad.ics").string()}).status, 1);
  EXPECT_EQ(Listing(from), before);
}

INSTANTIATE_TEST_SUITE_P(Stores, ImportExport, quillet::testing::kBothStores,
                         quillet::testing::StoreKindName);

}  // namespace
