/*
 * Exercises a command server that takes commands as text, runs them against a message store on
 * disk and answers with a typed result. The tests fill a store in a temporary directory through
 * their own handle, point one or more servers at the same path, and then compare what the commands
 * return with what the store holds. Filters lead to lists, lists to message ids, and ids to reads
 * and writes, so commands have to run in that order. Other cases cover drafts that stay with one
 * server until sent, switches that make commands fail on purpose, renewal, unusable store files,
 * and answers handed over before they are asked for.
 */
#include "platform/groupwise/CommandServer.h"
#include "platform/groupwise/Store.h"

#include "tests/support/TestEnv.h"

#include <fstream>

namespace {

using namespace quillet::gw;
using quillet::testing::TempDirTest;

// Gives each test an empty store and a second way into it: items go in through store_ without
// passing the command parser, and Dump reads them back the same way, so a server's answers are
// checked against something other than itself.
class CommandServerTest : public TempDirTest {
 protected:
  // The fatal assertion matters here: when the store does not open, GoogleTest skips the test
  // body, so Add and Dump never use a null store_.
  void SetUp() override {
    TempDirTest::SetUp();
    path_ = (Root() / "gw.db").string();
    std::string error;
    store_ = Store::Open(path_, &error);
    ASSERT_TRUE(store_) << error;
  }

  // A server built from these options shares the database file with store_. Tests change the
  // returned copy to set switches for one server only.
  CommandServer::Options Opts() {
    CommandServer::Options o;
    o.storePath = path_;
    return o;
  }

  // Uses the one given time twice: a task gets it as its due date, another kind as its end, so an
  // appointment made here has no length. Times are text in the form "2026/03/10 10:00". Returns
  // the new id, which the tests quote inside commands.
  std::string Add(Kind kind, const std::string& subject, const std::string& begin, Source source = Source::kPersonal,
                  bool accepted = true) {
    Item it;
    it.id = store_->NewMessageId();
    it.kind = kind;
    it.subject = subject;
    it.begin = begin;
    if (kind == Kind::kTask)
      it.due = begin;
    else
      it.end = begin;
    it.source = source;
    it.accepted = accepted;
    EXPECT_TRUE(store_->Insert(it));
    return it.id;
  }

  // Every item as one text, to show that a command changed nothing.
  std::string Dump() {
    // Kind and source are not part of the text, so a change to either would not show up in a
    // comparison of two dumps. A missing date appears as "-", which keeps it apart from an empty
    // one.
    std::string out;
    auto all = store_->All();
    for (const Item& it : all.value())
      out += it.id + "|" + it.subject + "|" + it.message + "|" + it.place + "|" + it.to + "|" +
             it.begin.value_or("-") + "|" + it.end.value_or("-") + "|" + it.due.value_or("-") + "|" + it.priority +
             "|" + std::to_string(it.isPrivate) + std::to_string(it.completed) + std::to_string(it.accepted) + "\n";
    return out;
  }

  // The message ids a filter set up with these commands lists.
  std::vector<std::string> Listed(CommandServer& s, const std::vector<std::string>& setup) {
    // Runs the whole chain on the given server: create a filter, apply the set-up commands, create
    // a list from the filter, count it, and fetch by index. With no set-up commands and one item
    // that makes five commands, a number the renewal test relies on.
    Result f = s.Execute("FilterCreate(Calendar!)");
    EXPECT_EQ(f.kind, Result::Kind::kNumber);
    std::string id = std::to_string(f.number);
    for (std::string c : setup) {
      // Set-up commands are written before the filter's number is known, with F in its place. For
      // filter 2, "FilterSetItemType(F;Task!;Yes!)" becomes "FilterSetItemType(2;Task!;Yes!)".
      if (size_t at = c.find("(F;"); at != std::string::npos) c.replace(at, 3, "(" + id + ";");
      EXPECT_FALSE(s.Execute(c).IsFailure()) << c;
    }
    Result l = s.Execute("ItemListCreate(;\"" + id + "\")");
    std::string list = std::to_string(l.number);
    long n = s.Execute("ItemListGetCount(\"" + list + "\")").number;
    std::vector<std::string> ids;
    // Indexes start at zero, so a list of n items ends at n - 1; the check after the loop asks for
    // index n and expects a failure.
    for (long i = 0; i < n; ++i) ids.push_back(s.Execute("ItemListGetItem(" + list + ";" + std::to_string(i) + ")").text);
    EXPECT_TRUE(s.Execute("ItemListGetItem(" + list + ";" + std::to_string(n) + ")").IsFailure());
    return ids;
  }

  std::string path_;
  std::unique_ptr<Store> store_;
};

using Ids = std::vector<std::string>;

// The items sit on the edges of the range: "a" at the first minute of 10 March and "b" at the last
// minute of 12 March belong to it, while "early" and "late" miss it by one minute. They are added
// out of time order, so the expected lists also show that results come sorted by begin time.
TEST_F(CommandServerTest, FiltersSelectByTypeSourceAttributeAndWholeDates) {
  std::string a = Add(Kind::kAppointment, "a", "2026/03/10 00:00", Source::kInbox);
  std::string b = Add(Kind::kAppointment, "b", "2026/03/12 23:59");
  std::string early = Add(Kind::kAppointment, "early", "2026/03/09 23:59");
  std::string late = Add(Kind::kAppointment, "late", "2026/03/13 00:00");
  std::string out = Add(Kind::kAppointment, "out", "2026/03/11 12:00", Source::kOutbox);
  std::string prop = Add(Kind::kAppointment, "prop", "2026/03/11 13:00", Source::kInbox, false);
  std::string task = Add(Kind::kTask, "task", "2026/03/11 14:00");
  CommandServer s(Opts());
  // Dates are given as day, month, year, and the end day counts in full: the range runs from 10
  // March 00:00 to 12 March 23:59.
  const std::string range = "FilterSetDateAbsolute(F;BeginDateTime!;Between!;\"10\";\"3\";\"2026\";\"12\";\"3\";\"2026\")";
  EXPECT_EQ(Listed(s, {}), (Ids{early, a, out, prop, task, b, late}));
  EXPECT_EQ(Listed(s, {range}), (Ids{a, out, prop, task, b}));
  // Yes! on a type narrows the list to that type, and No! in the next check removes just that
  // type.
  EXPECT_EQ(Listed(s, {"FilterSetItemType(F;Task!;Yes!)"}), (Ids{task}));
  EXPECT_EQ(Listed(s, {"FilterSetItemType(F;Task!;No!)", range}), (Ids{a, out, prop, b}));
  // Two sources set to Yes! widen each other, letting in "a" from the inbox and "b" from personal,
  // while type, attribute and range must hold as well. That drops "task" by type, "out" by source
  // and "prop" because it is not accepted.
  EXPECT_EQ(Listed(s, {"FilterSetItemType(F;Appointment!;Yes!)", "FilterSetSource(F;Inbox!;Yes!)",
                       "FilterSetSource(F;Personal!;Yes!)", "FilterSetAttribute(F;Accepted!;Yes!)", range}),
            (Ids{a, b}));
  EXPECT_EQ(Listed(s, {"FilterSetItemType(F;Appointment!;Yes!)", "FilterSetSource(F;Outbox!;No!)",
                       "FilterSetAttribute(F;Accepted!;No!)", range}),
            (Ids{prop}));
}

// The item has a begin but neither a due nor an end date. The two reads differ on purpose: a task
// may have a due date, so a missing one is an empty text, whereas an end date does not apply to a
// task and the read fails.
TEST_F(CommandServerTest, ReadsAnswerInTheirTypes) {
  Item it;
  it.id = store_->NewMessageId();
  it.kind = Kind::kTask;
  it.subject = "S";
  it.message = "M";
  it.to = "bob";
  it.priority = "3 high";
  it.begin = "2026/01/02 03:04";
  it.isPrivate = true;
  ASSERT_TRUE(store_->Insert(it));
  CommandServer s(Opts());
  const std::string q = "\"" + it.id + "\"";
  struct {
    std::string command;
    Result want;
  } cases[] = {
      {"ItemGetText(" + q + ";Subject!)", Result::Text("S")},
      {"ItemGetText(" + q + ";Message!)", Result::Text("M")},
      {"ItemGetText(" + q + ";To!)", Result::Text("bob")},
      {"ItemGetText(" + q + ";TaskPriority!)", Result::Text("3 high")},
      {"ItemGetDate(" + q + ";BeginDateTime!;MapiDate!)", Result::Text("2026/01/02 03:04")},
      {"ItemGetDate(" + q + ";DueDate!;MapiDate!)", Result::Text("")},
      {"ItemGetAttribute(" + q + ";Private!)", Result::Flag(true)},
      {"ItemGetAttribute(" + q + ";Completed!)", Result::Flag(false)},
      {"ItemGetText(" + q + ";Place!)", Result::Failed()},  // tasks have no place
      {"ItemGetDate(" + q + ";EndDateTime!;MapiDate!)", Result::Failed()},
      {"ItemGetText(\"nope\";Subject!)", Result::Failed()},
  };
  // Compares the parts that do not belong to the result's kind too, so a text answer must carry
  // the same number and flag as one made by Result::Text.
  for (const auto& c : cases) {
    Result r = s.Execute(c.command);
    EXPECT_EQ(r.kind, c.want.kind) << c.command;
    EXPECT_EQ(r.number, c.want.number) << c.command;
    EXPECT_EQ(r.text, c.want.text) << c.command;
    EXPECT_EQ(r.flag, c.want.flag) << c.command;
  }
}

TEST_F(CommandServerTest, BadCommandsFailAndChangeNothing) {
  std::string id = Add(Kind::kAppointment, "keep", "2026/03/10 10:00");
  CommandServer s(Opts());
  // Filter 1 has to exist, so that the bad commands naming it fail for their own reason, such as
  // an unknown source or a month 13, and not for want of a filter.
  ASSERT_EQ(s.Execute("FilterCreate(Calendar!)").number, 1);
  const std::string q = "\"" + id + "\"";
  std::string before = Dump();
  // Some entries hold a complete ItemDelete for the stored item, followed by or wrapped in text
  // that does not belong there. Running just the well-formed part would remove the item and show
  // in the dump, so a command has to be refused as a whole.
  for (std::string c : std::vector<std::string>{
           "ItemSetText(" + q + ";Subject!;\"x\";No!;No!)",  // too many parameters
           "ItemSetText(" + q + ";Subject!)",                // too few
           "ItemSetText(" + q + ";Colour!;\"x\";No!)",       // unknown field
           "ItemSetText(" + q + ";TaskPriority!;1;No!)",     // not a task
           "ItemSetText(\"other\";Subject!;\"x\";No!)",       // unknown item
           "ItemSetText(" + q + ";Subject!;\"x\";Maybe!)",
           "ItemSetText(" + q + ";Subject!;\"x\"\";ItemDelete(" + q + ";No!)",  // unbalanced quotes
           "ItemSetAttribute(" + q + ";Private!;1)",
           "ItemSetDate(" + q + ";31;2;2026;0;10;1;3;2026;0;11)",  // 31 February
           "ItemSetDate(" + q + ";1;3;2026;60;10;1;3;2026;0;11)",  // minute 60
           "ItemSetDate(" + q + ";1;3;2026;0;10;1;3;2026;0)",
           "ItemDelete(" + q + ";No!;No!)",
           "ItemDelete(" + id + ";No!)",  // an id must be quoted
           "ItemDelete(" + q + ";No!) ItemSend()",
           "FilterSetSource(\"1\";Elsewhere!;Yes!)",
           "FilterSetSource(\"2\";Inbox!;Yes!)",
           "FilterSetDateAbsolute(\"1\";BeginDateTime!;Between!;\"1\";\"13\";\"2026\";\"1\";\"1\";\"2027\")",
           "FilterCreate(Tasks!)",
           "ItemListCreate(\"1\")",
           "ItemListCreate(\"x\";\"1\")",
           "ItemListGetCount(\"9\")",
           "ItemSend()",
           "ViewMinimize()",
           "ItemMessageIDFromView()",
           "ViewOpen(Note!;No!)",
           "NoSuchCommand()",
       }) {
    EXPECT_TRUE(s.Execute(c).IsFailure()) << c;
  }
  EXPECT_EQ(Dump(), before);
}

TEST_F(CommandServerTest, ViewOpenBeginsAnItemOnlyItemSendMakesVisible) {
  // Two servers on one store: the first holds the unsent item, the second shows what has really
  // reached the store.
  CommandServer s(Opts());
  CommandServer other(Opts());
  EXPECT_EQ(s.Execute("ViewOpen(Appointment!;No!)").kind, Result::Kind::kFlag);
  std::string id = s.Execute("ItemMessageIDFromView()").text;
  ASSERT_FALSE(id.empty());
  const std::string q = "\"" + id + "\"";
  EXPECT_FALSE(s.Execute("ItemSetText(" + q + ";Subject!;\"New\";No!)").IsFailure());
  // Each time is day, month, year, minute, hour, with the minute before the hour. This sets 4 May
  // 2026 14:15 to 16:00, and the end is read back below as "2026/05/04 16:00".
  EXPECT_FALSE(s.Execute("ItemSetDate(" + q + ";\"4\";\"5\";\"2026\";\"15\";\"14\";\"4\";\"5\";\"2026\";\"0\";\"16\")").IsFailure());
  EXPECT_EQ(s.Execute("ItemGetText(" + q + ";Subject!)").text, "New");
  EXPECT_TRUE(other.Execute("ItemGetText(" + q + ";Subject!)").IsFailure());
  EXPECT_TRUE(Listed(other, {}).empty());
  EXPECT_FALSE(s.Execute("ItemSend()").IsFailure());
  EXPECT_EQ(Listed(other, {}), (Ids{id}));
  EXPECT_EQ(other.Execute("ItemGetDate(" + q + ";EndDateTime!;MapiDate!)").text, "2026/05/04 16:00");
  EXPECT_TRUE(s.Execute("ItemSend()").IsFailure());  // the view closed
  // A second ViewOpen gets a new id; a bare number is a text value too.
  s.Execute("ViewOpen(Task!)");
  std::string task = s.Execute("ItemMessageIDFromView()").text;
  EXPECT_NE(task, id);
  EXPECT_FALSE(s.Execute("ItemSetText(\"" + task + "\";TaskPriority!;1;No!)").IsFailure());
  EXPECT_EQ(s.Execute("ItemGetText(\"" + task + "\";TaskPriority!)").text, "1");
}

// Each block sets one switch on a server of its own. The delete that fails there must leave the
// item in place, and the same command then succeeds on a server without switches, which shows that
// the switches belong to the server and leave no mark in the store.
TEST_F(CommandServerTest, FaultSwitches) {
  std::string id = Add(Kind::kAppointment, "keep", "2026/03/10 10:00");
  const std::string del = "ItemDelete(\"" + id + "\";No!)";
  {
    auto o = Opts();
    // The pattern is matched against the command text, so creating a filter still works while the
    // delete is refused.
    o.fail.emplace("^ItemDelete");
    CommandServer s(o);
    EXPECT_EQ(s.Execute("FilterCreate(Calendar!)").number, 1);
    EXPECT_TRUE(s.Execute(del).IsFailure());
  }
  {
    auto o = Opts();
    // One command is let through and those after it fail, including a FilterDelete of the filter
    // just made.
    o.failAfter = 1;
    CommandServer s(o);
    EXPECT_EQ(s.Execute("FilterCreate(Calendar!)").number, 1);
    EXPECT_TRUE(s.Execute("FilterDelete(1)").IsFailure());
    EXPECT_TRUE(s.Execute(del).IsFailure());
  }
  {
    auto o = Opts();
    o.offline = true;
    CommandServer s(o);
    Result r = s.Execute("FilterCreate(Calendar!)");
    EXPECT_EQ(r.kind, Result::Kind::kNumber);
    // A filter that could not be created is reported as the number 0, not as a failed result; real
    // ids start at 1.
    EXPECT_EQ(r.number, 0);
  }
  EXPECT_NE(Dump().find(id), std::string::npos);
  CommandServer s(Opts());
  EXPECT_FALSE(s.Execute(del).IsFailure());
  EXPECT_EQ(Dump(), "");
}

// A renewed server is a new one on the same store: nothing of the last
// object's filters, lists or open view is left, its own command count (the
// fault switches') starts again, and what was sent stays in the store.
TEST_F(CommandServerTest, RenewedServerStartsAsANewOne) {
  const std::string kept = Add(Kind::kAppointment, "kept", "2026/03/10 10:00");
  auto o = Opts();
  o.failAfter = 6;
  CommandServer s(o);
  EXPECT_EQ(Listed(s, {}), (Ids{kept}));    // commands 1 to 5: filter 1, list 1
  s.Execute("ViewOpen(Appointment!;No!)");  // 6
  EXPECT_TRUE(s.Execute("ItemMessageIDFromView()").IsFailure()) << "past the switch";
  s.Renew();
  // Commands that fail count as well. This read and the next are numbers 1 and 2 after the
  // renewal, which makes the two FilterDelete calls below numbers 6 and 7 against a limit of 6.
  // Filter 1 exists at that point, so only the switch can refuse the last one.
  EXPECT_TRUE(s.Execute("ItemListGetCount(\"1\")").IsFailure()) << "the old list is gone";
  EXPECT_TRUE(s.Execute("ItemMessageIDFromView()").IsFailure()) << "and the open view";
  EXPECT_EQ(s.Execute("FilterCreate(Calendar!)").number, 1) << "ids start again";
  EXPECT_EQ(s.Execute("ItemGetText(\"" + kept + "\";Subject!)").text, "kept");
  EXPECT_EQ(s.Execute("FilterCreate(Calendar!)").number, 2);
  EXPECT_FALSE(s.Execute("FilterDelete(2)").IsFailure()) << "the sixth command since the renewal";
  EXPECT_TRUE(s.Execute("FilterDelete(1)").IsFailure()) << "the seventh";
}

TEST_F(CommandServerTest, DamagedOrForeignStoreIsRefusedUntouched) {
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a database", std::string("this is not a database at all, just some text\n", 47) + std::string(4096, 'x')},
      {"damaged", ""},
  };
  // A real store with its pages cut short.
  store_.reset();
  // The test's own handle is closed before the file is read. From here on store_ is null, so Add
  // and Dump must not be called in this test.
  std::string whole = ReadFile(path_);
  ASSERT_GT(whole.size(), 4096u);
  // The length and the first 100 bytes stay as they were and the rest is overwritten with one byte
  // value, so the file still begins like a real store.
  cases[1].bytes = whole.substr(0, 100) + std::string(whole.size() - 100, '\x5A');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = (Root() / "bad.db").string();
    WriteFile(bad, c.bytes);
    std::string error;
    EXPECT_FALSE(Store::Open(bad, &error));
    EXPECT_NE(error.find(bad), std::string::npos);
    CommandServer::Options o;
    o.storePath = bad;
    // Building a server on an unusable file does not stop the test: the reason is kept for
    // StoreError, FilterCreate answers 0 as it does offline, and other commands fail.
    CommandServer s(o);
    Result r = s.Execute("FilterCreate(Calendar!)");
    EXPECT_EQ(r.kind, Result::Kind::kNumber);
    EXPECT_EQ(r.number, 0);
    EXPECT_FALSE(s.StoreError().empty());
    EXPECT_TRUE(s.Execute("ViewOpen(Task!;No!)").IsFailure());
    // Refusing a file must leave it byte for byte the same, with no write-ahead log beside it.
    EXPECT_EQ(ReadFile(bad), c.bytes);
    EXPECT_FALSE(std::filesystem::exists(bad + "-wal"));
  }
}

}  // namespace

namespace {

// The answers sent ahead with a fetch are the answers the commands get;
// they come only with a fetch and never while a fault switch counts; a
// write between two reads is seen by the second.
TEST_F(CommandServerTest, AnswersAheadAreTheAnswersOfTheReadsThatFollowAFetch) {
  // Quotes, a line break and a missing due date are put in so that answers sent ahead are compared
  // on values that are easy to garble. The task begins a day before the appointment, which puts it
  // at index 0 of the list and the appointment at index 1.
  Item task;
  task.id = store_->NewMessageId();
  task.kind = Kind::kTask;
  task.subject = "Call \"Bo\"";
  task.message = "two\nlines";
  task.priority = "A2";
  task.begin = "2026/03/10 09:00";
  task.completed = true;
  ASSERT_TRUE(store_->Insert(task));  // no due date: an empty text
  const std::string appt = Add(Kind::kAppointment, "Dentist", "2026/03/11 15:00");

  CommandServer s(Opts());
  ASSERT_EQ(s.Execute("FilterCreate(Calendar!)").number, 1);
  ASSERT_TRUE(s.Execute("ItemListCreate(;\"1\")").number > 0);
  EXPECT_TRUE(s.AnswersAhead().empty()) << "only a fetch sends answers ahead";
  for (const std::string& want : {task.id, appt}) {
    const Result id = s.Execute("ItemListGetItem(\"1\";\"" + std::to_string(want == task.id ? 0 : 1) + "\")");
    ASSERT_EQ(id.text, want);
    auto ahead = s.AnswersAhead();
    ASSERT_GE(ahead.size(), 7u);
    // This server has fetched nothing, so it works out each answer from the store. Running the
    // same command text on it shows that an answer sent ahead is the one the command would give.
    // None may be a failure, so fields that do not apply to the item's kind have to be left out.
    CommandServer fresh(Opts());
    for (const auto& [text, r] : ahead) {
      const Result direct = fresh.Execute(text);
      EXPECT_EQ(r.kind, direct.kind) << text;
      EXPECT_EQ(r.text, direct.text) << text;
      EXPECT_EQ(r.number, direct.number) << text;
      EXPECT_EQ(r.flag, direct.flag) << text;
      EXPECT_FALSE(r.IsFailure()) << text;
    }
    EXPECT_TRUE(s.AnswersAhead().empty()) << "sent once";
  }

  // Reads share one copy of the item, dropped by any write on the way.
  const std::string q = "\"" + appt + "\"";
  // This first read is needed: it loads the shared copy that the following write must drop.
  // Without it the later read would go to the store anyway and prove nothing.
  EXPECT_EQ(s.Execute("ItemGetText(" + q + ";Subject!)").text, "Dentist");
  EXPECT_FALSE(s.Execute("ItemSetText(" + q + ";Subject!;\"Dentist, moved\")").IsFailure());
  EXPECT_EQ(s.Execute("ItemGetText(" + q + ";Subject!)").text, "Dentist, moved");
  EXPECT_FALSE(s.Execute("ItemSetAttribute(" + q + ";Private!;Yes!)").IsFailure());
  EXPECT_TRUE(s.Execute("ItemGetAttribute(" + q + ";Private!)").flag);
  EXPECT_FALSE(s.Execute("ItemDelete(" + q + ")").IsFailure());
  EXPECT_TRUE(s.Execute("ItemGetText(" + q + ";Subject!)").IsFailure());

  // Fault switches count and break every command: nothing travels ahead.
  auto withSwitch = [&](auto set) {
    auto o = Opts();
    set(o);
    CommandServer f(o);
    f.Execute("FilterCreate(Calendar!)");
    f.Execute("ItemListCreate(;\"1\")");
    f.Execute("ItemListGetItem(\"1\";\"0\")");
    return f.AnswersAhead().size();
  };
  // The limits of 100 are far beyond the three commands run, and the pattern further down matches
  // none of them. No fault ever strikes, so merely having a switch set must be enough to hold the
  // answers back.
  EXPECT_EQ(withSwitch([](CommandServer::Options& o) { o.dieAt = 100; }), 0u);
  EXPECT_EQ(withSwitch([](CommandServer::Options& o) { o.failAfter = 100; }), 0u);
  EXPECT_EQ(withSwitch([&](CommandServer::Options& o) { o.counterFile = (Root() / "count").string(); }), 0u);
  EXPECT_EQ(withSwitch([](CommandServer::Options& o) { o.fail.emplace("^Nothing"); }), 0u);
  // The control case: the same commands without a switch do send answers ahead, so the zeros above
  // do not come from a fetch that failed.
  EXPECT_GT(withSwitch([](CommandServer::Options&) {}), 0u);
}

}  // namespace
