// The to-do conduit with GroupWise, through the real programs: `gwctl`
// changes GroupWise as its user would, `palmdb` the handheld, `hotsync` runs
// the conduit, which starts `gwserver` through the bridge. The clock is
// pinned to 1 December 2003, 14:05 local time (TZ is pinned by the test
// main), and the window is 7 days back and 30 ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CalDavServer.h"
#include "tests/support/Listing.h"
#include "tests/support/TestEnv.h"
#include "tests/support/World.h"

namespace fs = std::filesystem;
using quillet::testing::RunResult;
using quillet::testing::World;

namespace {

// One JSON object of a `--json` listing: its members by name, values as
// text (strings unescaped, others as written).
using Object = std::map<std::string, std::string>;

std::vector<Object> ParseListing(const std::string& json) {
  std::vector<Object> out;
  for (const quillet::testing::JsonObject& o : quillet::testing::ParseListing(json))
    out.emplace_back(o.begin(), o.end());
  return out;
}

std::optional<Object> With(const std::vector<Object>& objects, const std::string& key, const std::string& value) {
  for (const Object& o : objects)
    if (o.count(key) && o.at(key) == value) return o;
  return std::nullopt;
}

// Every scenario runs against the SQLite store and against a CalDAV
// collection on a real server.
class ToDoGroupWiseWorld : public quillet::testing::TempDirTest {
 protected:
  // The test's folder is laid out as a test world's.
  void SetUp() override {
    TempDirTest::SetUp();
    world_ = World(Root());
    hh = world_.Handheld();
    desk = world_.Desktop();
    Settings();
    quillet::testing::UseStore(world_, quillet::testing::CurrentStoreKind());
    const RunResult r = world_.InitHandheld();
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // The To Do List synced, with a window of 7 days back and 30 ahead.
  void Settings(int autoDelete = 0) { world_.WriteSettings({.calendar = false, .autoDelete = autoDelete}); }
  // The same with a window of `days` back and ahead.
  void Window(int days) {
    world_.WriteSettings({.calendar = false, .daysInPastTodo = days, .daysInFutureTodo = days});
  }

  std::string Tool(const char* name, std::vector<std::string> args) {
    const RunResult r = world_.Run(name, std::move(args));
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    return quillet::testing::Printed(r);
  }
  std::string Gwctl(std::vector<std::string> args) { return Tool("gwctl", std::move(args)); }
  std::string Palmdb(std::vector<std::string> args) {
    if (args.size() > 1) args.insert(args.begin() + 1, hh.string());
    return Tool("palmdb", std::move(args));
  }
  // A task that begins on 2 December, the day after "now".
  std::string AddTask(std::vector<std::string> args) {
    args.insert(args.begin(), {"add", "task", "--begin", "2003/12/02 09:00"});
    return Gwctl(args);
  }

  std::vector<Object> Tasks() { return ParseListing(Gwctl({"list", "--json"})); }
  std::vector<Object> Handheld() { return ParseListing(Palmdb({"list", "todo", "--json"})); }

  // One HotSync of the To Do List. The bridge trace and the trace log are
  // emptied first, so they hold this run only.
  RunResult HotSync(std::vector<std::string> env = {}, const std::vector<std::string>& options = {}) {
    fs::remove(BridgeTrace());
    fs::remove(TodoDir() / "vantrel.log");
    return world_.HotSync({.handheld = hh.string(),
                           .desktop = desk.string(),
                           .conduits = {"todo"},
                           .env = env,
                           .args = options});
  }
  void SyncOk(std::vector<std::string> env = {}, const std::vector<std::string>& options = {}) {
    const RunResult r = HotSync(std::move(env), options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("OK To Do List"), std::string::npos) << r.out;
  }
  // A HotSync GroupWise did not (wholly) take part in: it ends, and says so.
  void SyncWithProblems(std::vector<std::string> env) {
    const RunResult r = HotSync(std::move(env));
    ASSERT_EQ(r.status, 3) << r.out << r.err;
    ASSERT_NE(r.out.find("To Do List: finished with problems"), std::string::npos) << r.out;
  }

  fs::path TodoDir() const { return desk / "Ann" / "todo"; }
  fs::path BridgeTrace() const { return world_.BridgeTrace(); }
  std::string Trace() { return fs::exists(TodoDir() / "vantrel.log") ? ReadFile(TodoDir() / "vantrel.log") : ""; }

  // The commands of the last HotSync, in the order they were sent.
  std::vector<std::string> Commands() {
    return fs::exists(BridgeTrace()) ? quillet::testing::SentCommands(ReadFile(BridgeTrace()))
                                     : std::vector<std::string>{};
  }
  // The write commands (ItemSet..., ItemDelete, ItemSend) that name `id`.
  std::vector<std::string> CommandsFor(const std::string& id) {
    std::vector<std::string> out;
    for (const std::string& c : Commands())
      if (c.find("\"" + id + "\"") != std::string::npos && c.rfind("ItemGet", 0) != 0) out.push_back(c);
    return out;
  }
  static std::vector<std::string> Names(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const std::string& c : commands) {
      std::string name = c.substr(0, c.find('('));
      const size_t field = c.find(';');
      if ((name == "ItemSetText" || name == "ItemSetAttribute") && field != std::string::npos)
        name += " " + c.substr(field + 1, c.find('!', field) - field - 1);
      out.push_back(name);
    }
    return out;
  }
  static size_t Count(const std::vector<std::string>& commands, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(commands.begin(), commands.end(),
                                             [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }

  World world_;
  fs::path hh, desk;
};

class ToDoGroupWise : public ToDoGroupWiseWorld, public ::testing::WithParamInterface<quillet::testing::StoreKind> {};

TEST_P(ToDoGroupWise, TasksLandWithMarkersIdentifiersAndRepairedPriorities) {
  const std::string plain = AddTask({"--subject", "Plain", "--due", "2003/12/05 17:00", "--priority", "3",
                                     "--message", "first line"});
  const std::string group = AddTask({"--subject", "Group", "--due", "2003/12/06 00:00", "--to", "bob",
                                     "--priority", "7"});
  const std::string self = AddTask({"--subject", "Self", "--due", "2003/12/06 00:00", "--to", "ANN"});
  const std::string proposed = AddTask({"--subject", "Asked", "--due", "2003/12/07 00:00", "--proposed",
                                        "--priority", "no number"});
  const std::string both = AddTask({"--subject", "Asked all", "--due", "2003/12/07 00:00", "--proposed",
                                    "--to", "bob;carl", "--priority", "2"});
  Gwctl({"add", "task", "--subject", "Too late", "--begin", "2004/03/01 09:00", "--due", "2004/03/02 00:00"});
  SyncOk();

  struct Expected {
    std::string id, description, priority;
  };
  const Expected expected[] = {
      {plain, "Plain", "3"},   {group, "[G] Group", "1"},      {self, "Self", "1"},
      {proposed, "[P] Asked", "1"}, {both, "[GP] Asked all", "2"},
  };
  auto items = Handheld();
  ASSERT_EQ(items.size(), std::size(expected)) << "the task beginning outside the window stays in GroupWise";
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.description);
    const std::optional<Object> item = With(items, "description", e.description);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->at("priority"), e.priority);
    EXPECT_EQ(item->at("note").substr(0, e.id.size() + 4), e.id + "<<~\n");
  }
  EXPECT_EQ(With(items, "description", "Plain")->at("note"), plain + "<<~\nfirst line");
  EXPECT_EQ(With(items, "description", "Plain")->at("due"), "2003-12-05");

  // GroupWise's priorities the handheld cannot hold are now 1 there too.
  const auto tasks = Tasks();
  EXPECT_EQ(With(tasks, "id", group)->at("priority"), "1");
  EXPECT_EQ(With(tasks, "id", proposed)->at("priority"), "1");
  EXPECT_EQ(With(tasks, "id", both)->at("priority"), "2");

  // The next HotSync finds every task by its identifier: nothing new, nothing
  // changed, nothing sent back.
  SyncOk();
  EXPECT_EQ(Handheld().size(), std::size(expected));
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Pilot Added 0 record(s)"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("ADDING PILOT RECORD"), std::string::npos);
  EXPECT_EQ(Count(Commands(), "ViewOpen"), 0u);
  EXPECT_EQ(Count(Commands(), "ItemSetText"), 0u) << "repaired once, not at every HotSync";
}

TEST_P(ToDoGroupWise, CompletionInGroupWiseReachesTheHandheld) {
  const std::string id = AddTask({"--subject", "Finish", "--due", "2003/12/05 00:00"});
  SyncOk();
  Gwctl({"edit", id, "--completed"});
  SyncOk();
  const std::string trace = Trace();
  EXPECT_NE(trace.find("Completed Flag hase Changed"), std::string::npos);
  EXPECT_NE(trace.find("Pilot Modified 1 record(s)"), std::string::npos) << trace;
  EXPECT_EQ(With(Handheld(), "description", "Finish")->at("completed"), "true");
}

TEST_P(ToDoGroupWise, HandheldItemIsAddedInOrderAndCarriesItsIdentifier) {
  SyncOk();
  Palmdb({"add", "todo", "--description", "Say \"hi\"; now)", "--due", "2003-12-31", "--priority", "2",
          "--note", "two\nlines", "--private"});
  Palmdb({"add", "todo", "--description", "Some day", "--priority", "4"});
  SyncOk();

  const auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u) << "an item without a due date is never sent";
  const Object& task = tasks[0];
  const std::string id = task.at("id");
  EXPECT_EQ(task.at("subject"), "Say \"hi\"; now)");
  EXPECT_EQ(task.at("message"), "two\r\nlines");
  EXPECT_EQ(task.at("priority"), "2");
  EXPECT_EQ(task.at("private"), "true");
  EXPECT_EQ(task.at("begin"), "2003/12/01 14:05");
  EXPECT_EQ(task.at("due"), "2003/12/31 00:00");

  const std::vector<std::string> commands = Commands();
  const auto open = std::find(commands.begin(), commands.end(), "ViewOpen(Task!;No!)");
  ASSERT_NE(open, commands.end());
  const std::vector<std::string> sequence(open, std::min(commands.end(), open + 10));
  EXPECT_EQ(Names(sequence),
            (std::vector<std::string>{"ViewOpen", "ItemMessageIDFromView", "ViewMinimize", "ItemSetText Subject",
                                      "ItemSetAttribute Completed", "ItemSetAttribute Private",
                                      "ItemSetText Message", "ItemSetText TaskPriority", "ItemSetDate", "ItemSend"}));
  EXPECT_EQ(sequence[8], "ItemSetDate(\"" + id + "\";\"1\";\"12\";\"2003\";\"5\";\"14\";\"31\";\"12\";\"2003\";\"0\";\"0\")");
  EXPECT_NE(Trace().find("GroupWise Added 1 record(s)"), std::string::npos);

  // The identifier reaches the handheld at the next HotSync, and from then
  // on the item is GroupWise's task.
  SyncOk();
  const std::optional<Object> item = With(Handheld(), "description", "Say \"hi\"; now)");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->at("note"), id + "<<~\ntwo\nlines");
  SyncOk();
  EXPECT_EQ(Tasks().size(), 1u);
  EXPECT_EQ(Count(Commands(), "ViewOpen"), 0u);
}

// A marker typed into a note is the user's text, not an identifier.
TEST_P(ToDoGroupWise, TypedMarkerStaysInTheNote) {
  Palmdb({"add", "todo", "--description", "Arrows", "--due", "2003-12-10", "--note", "x<<~y"});
  SyncOk();
  const auto task = With(Tasks(), "subject", "Arrows");
  ASSERT_TRUE(task);
  EXPECT_EQ(task->at("message"), "x<<~y");
  SyncOk();
  EXPECT_EQ(With(Handheld(), "description", "Arrows")->at("note"), task->at("id") + "<<~\nx<<~y");
}

TEST_P(ToDoGroupWise, HandheldChangesUpdateOrReplaceTheirTasks) {
  Palmdb({"categories", "todo", "add", "Work"});
  const std::string text = AddTask({"--subject", "Text", "--due", "2003/12/05 17:00", "--message", "m"});
  const std::string moved = AddTask({"--subject", "Moved", "--due", "2003/12/05 00:00", "--priority", "2"});
  const std::string filed = AddTask({"--subject", "Filed", "--due", "2003/12/05 00:00"});
  const std::string kept = AddTask({"--subject", "Kept", "--due", "2003/12/05 00:00"});
  SyncOk();
  const auto items = Handheld();
  const auto recordOf = [&](const std::string& d) { return With(items, "description", d)->at("id"); };

  Palmdb({"edit", "todo", recordOf("Text"), "--description", "Text changed"});
  Palmdb({"edit", "todo", recordOf("Moved"), "--due", "2003-12-20"});
  Palmdb({"edit", "todo", recordOf("Filed"), "--category", "Work"});
  SyncOk();

  // A description change (its due time of 17:00 became the handheld's
  // midnight of the same day, which is no change): the update sequence.
  EXPECT_EQ(Names(CommandsFor(text)),
            (std::vector<std::string>{"ItemSetAttribute Completed", "ItemSetAttribute Private",
                                      "ItemSetText Subject", "ItemSetText Message", "ItemSetText TaskPriority"}));
  // A category change sends the unchanged values the same way.
  const auto filedCommands = CommandsFor(filed);
  EXPECT_EQ(Count(filedCommands, "ItemSetText(\"" + filed + "\";Subject!"), 1u);
  EXPECT_EQ(Count(filedCommands, "ItemSetDate"), 0u);
  EXPECT_TRUE(CommandsFor(kept).empty());

  auto tasks = Tasks();
  EXPECT_EQ(With(tasks, "id", text)->at("subject"), "Text changed");
  EXPECT_EQ(With(tasks, "id", text)->at("due"), "2003/12/05 17:00") << "the update leaves the dates alone";
  // The due-date change replaced the task: the new one is in, the old one gone.
  EXPECT_FALSE(With(tasks, "id", moved));
  const std::optional<Object> replacement = With(tasks, "subject", "Moved");
  ASSERT_TRUE(replacement);
  EXPECT_EQ(replacement->at("due"), "2003/12/20 00:00");
  EXPECT_EQ(replacement->at("priority"), "2");
  const auto commands = Commands();
  const auto send = std::find(commands.begin(), commands.end(), "ItemSend()");
  const auto drop = std::find(commands.begin(), commands.end(), "ItemDelete(\"" + moved + "\";No!)");
  ASSERT_NE(drop, commands.end());
  EXPECT_LT(send - commands.begin(), drop - commands.begin()) << "the new task is sent before the old one goes";

  SyncOk();
  const std::optional<Object> item = With(Handheld(), "description", "Moved");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->at("note").rfind(replacement->at("id") + "<<~", 0), 0u);
  EXPECT_EQ(Tasks().size(), 4u);
}

TEST_P(ToDoGroupWise, HandheldDeletionReachesGroupWiseOnlyWithAutoDelete) {
  for (const char* autoDelete : {"0", "1"}) {
    SCOPED_TRACE(autoDelete);
    Settings(std::atoi(autoDelete));
    const std::string id = AddTask({"--subject", std::string("Drop ") + autoDelete, "--due", "2003/12/05 00:00"});
    SyncOk();
    const auto item = With(Handheld(), "description", std::string("Drop ") + autoDelete);
    ASSERT_TRUE(item);
    Palmdb({"delete", "todo", item->at("id")});
    SyncOk();

    const std::string trace = Trace();
    EXPECT_NE(trace.find(std::string("Deleting Drop ") + autoDelete + " From GroupWise"), std::string::npos);
    EXPECT_NE(trace.find("GroupWise Deleted 1 record(s)"), std::string::npos);
    const bool deleted = std::string(autoDelete) == "1";
    EXPECT_EQ(Count(Commands(), "ItemDelete(\"" + id + "\""), deleted ? 1u : 0u);
    EXPECT_EQ(!With(Tasks(), "id", id).has_value(), deleted);
    // Without AutoDelete the next HotSync brings the task back.
    SyncOk();
    EXPECT_EQ(With(Handheld(), "description", std::string("Drop ") + autoDelete).has_value(), !deleted);
  }
}

TEST_P(ToDoGroupWise, RecordsGoOnlyForTasksGroupWiseNoLongerHolds) {
  const std::string unread = AddTask({"--subject", "Unread", "--due", "2003/12/05 00:00"});
  const std::string early = AddTask({"--subject", "Early", "--due", "2003/12/05 00:00"});
  const std::string gone = AddTask({"--subject", "Gone", "--due", "2003/12/05 00:00"});
  SyncOk();
  Palmdb({"add", "todo", "--description", "Mine", "--due", "2003-12-10"});

  // One task cannot be read, one now begins before the filter's window, one
  // was deleted in GroupWise; and GroupWise refuses new tasks this time.
  Gwctl({"edit", early, "--begin", "2003/10/01 09:00"});
  Gwctl({"delete", gone});
  SyncWithProblems({"QUILLET_GW_FAIL=ItemGetText\\(\"" + unread + "\";Message!|ItemSend"});
  auto items = Handheld();
  EXPECT_TRUE(With(items, "description", "Unread"));
  EXPECT_TRUE(With(items, "description", "Early"));
  EXPECT_FALSE(With(items, "description", "Gone"));
  EXPECT_NE(Trace().find("Pilot Deleted 1 record(s)"), std::string::npos);
  EXPECT_TRUE(With(items, "description", "Mine"));
  const std::optional<Object> mine = With(items, "description", "Mine");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->at("note"), "") << "a task that was never sent gives no identifier";

  // The next HotSync (GroupWise well again) sends the item; the records whose
  // tasks GroupWise still holds are still there.
  SyncOk();
  SyncOk();
  items = Handheld();
  EXPECT_TRUE(With(items, "description", "Unread") && With(items, "description", "Early"));
  EXPECT_TRUE(With(Tasks(), "subject", "Mine"));
  EXPECT_NE(With(items, "description", "Mine")->at("note"), "");
}

TEST_P(ToDoGroupWise, FailedReplacementKeepsTheOldTask) {
  const std::string id = AddTask({"--subject", "Keep me", "--due", "2003/12/05 00:00"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Keep me")->at("id"), "--due", "2003-12-09"});
  SyncWithProblems({"QUILLET_GW_FAIL=ItemSend"});
  EXPECT_EQ(Count(Commands(), "ItemDelete"), 0u);
  const auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u) << "the old task stays until a new one is in";
  EXPECT_EQ(tasks[0].at("id"), id);

  // The record keeps the old task's identifier, so the next HotSync finds
  // the task again rather than losing the item.
  SyncOk();
  EXPECT_TRUE(With(Handheld(), "description", "Keep me"));
  EXPECT_EQ(Tasks().size(), 1u);
}

TEST_P(ToDoGroupWise, LongNoteIsSentWholeAndNeverReplacedByTheHandheldsCut) {
  const std::string message = std::string(6000, 'x') + "end";
  const std::string id = AddTask({"--subject", "Long", "--due", "2003/12/05 00:00", "--message", message});
  SyncOk();
  const std::optional<Object> item = With(Handheld(), "description", "Long");
  ASSERT_TRUE(item);
  EXPECT_LT(item->at("note").size(), message.size()) << "the handheld holds a cut note";

  // The edit makes the handheld's record longer than the write buffer.
  Palmdb({"edit", "todo", item->at("id"), "--description", "Lung, and longer"});
  SyncOk();
  const std::optional<Object> task = With(Tasks(), "id", id);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->at("subject"), "Lung, and longer");
  EXPECT_EQ(task->at("message"), message);

  // A new item with a long note on the desktop goes out whole as well.
  Palmdb({"add", "todo", "--description", "Longer", "--due", "2003-12-06", "--note", std::string(3000, 'y')});
  SyncOk();
  const std::optional<Object> longer = With(Tasks(), "subject", "Longer");
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->at("message"), std::string(3000, 'y'));
}

// Each side's tasks and items by description, one count a description.
std::map<std::string, int> Counted(const std::vector<Object>& objects, const char* key) {
  std::map<std::string, int> out;
  for (const Object& o : objects) ++out[o.at(key)];
  return out;
}

// Edited on both sides: both versions survive on every side, the handheld's
// as a new task, and they never compete for one task again.
TEST_P(ToDoGroupWise, EditedOnBothSidesKeepsBothVersionsEverywhere) {
  const std::string id = AddTask({"--subject", "Plan", "--due", "2003/12/05 00:00", "--message", "m"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Plan")->at("id"), "--description", "Plan on hh"});
  Gwctl({"edit", id, "--subject", "Plan in gw"});
  const RunResult r = HotSync();
  EXPECT_NE(r.out.find("This record will be duplicated on each platform."), std::string::npos) << r.out;
  SyncOk();
  SyncOk();

  const std::map<std::string, int> both = {{"Plan in gw", 1}, {"Plan on hh", 1}};
  EXPECT_EQ(Counted(Tasks(), "subject"), both);
  EXPECT_EQ(Counted(Handheld(), "description"), both);
  EXPECT_EQ(With(Tasks(), "subject", "Plan in gw")->at("id"), id) << "GroupWise's version keeps its task";
  for (const Object& item : Handheld()) {
    const auto task = With(Tasks(), "subject", item.at("description"));
    ASSERT_TRUE(task);
    EXPECT_EQ(item.at("note"), task->at("id") + "<<~\nm") << item.at("description");
  }
  EXPECT_EQ(Count(Commands(), "ItemSet"), 0u) << "nothing more to send";
}

// The same change on both sides, the handheld's category aside (GroupWise
// holds none), is one change: nothing is doubled.
TEST_P(ToDoGroupWise, TheSameChangeOnBothSidesIsOneChange) {
  Palmdb({"categories", "todo", "add", "Work"});
  const std::string id = AddTask({"--subject", "Plan", "--due", "2003/12/05 00:00"});
  SyncOk();
  Gwctl({"edit", id, "--private"});
  Palmdb(
      {"edit", "todo", With(Handheld(), "description", "Plan")->at("id"), "--private", "--category", "Work"});
  const RunResult r = HotSync({}, {"--type", "slow"});
  EXPECT_EQ(r.out.find("duplicated"), std::string::npos) << r.out;
  SyncOk();
  const auto items = Handheld();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("category"), "Work");
  EXPECT_EQ(items[0].at("private"), "true");
  EXPECT_EQ(Tasks().size(), 1u);
}

// A due date removed on the handheld, which GroupWise cannot take, comes
// back from GroupWise; a handheld change made before it came is no
// conflict with it: one task, with both.
TEST_P(ToDoGroupWise, ARemovedDueDateComingBackIsNoConflict) {
  AddTask({"--subject", "Plan", "--due", "2003/12/05 00:00"});
  SyncOk();
  const std::string item = With(Handheld(), "description", "Plan")->at("id");
  Palmdb({"edit", "todo", item, "--due", "none", "--priority", "2"});
  SyncOk();
  Palmdb({"edit", "todo", item, "--description", "Plan B"});
  const RunResult r = HotSync();
  EXPECT_EQ(r.out.find("duplicated"), std::string::npos) << r.out;
  SyncOk();
  const auto items = Handheld();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].at("description"), "Plan B");
  EXPECT_EQ(items[0].at("due"), "2003-12-05");
  const auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("subject"), "Plan B");
  EXPECT_EQ(tasks[0].at("priority"), "2");
  EXPECT_EQ(tasks[0].at("due"), "2003/12/05 00:00");
}

// An item added on the handheld, sent to GroupWise, and edited on the
// handheld before its identifier came back: one change, not a conflict.
TEST_P(ToDoGroupWise, HandheldEditBeforeTheIdentifierArrivesIsNoConflict) {
  Palmdb({"add", "todo", "--description", "Draft", "--due", "2003-12-06"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Draft")->at("id"), "--description", "Final"});
  const RunResult r = HotSync();
  EXPECT_EQ(r.out.find("duplicated"), std::string::npos) << r.out;
  SyncOk();
  EXPECT_EQ(Counted(Tasks(), "subject"), (std::map<std::string, int>{{"Final", 1}}));
  EXPECT_EQ(Counted(Handheld(), "description"), (std::map<std::string, int>{{"Final", 1}}));
}

// A new, empty handheld synced with an existing desktop: its records' ids
// are its own, whatever ids the desktop's records had on the old handheld.
TEST_P(ToDoGroupWise, NewHandheldsRecordsNeverTakeAnOldTasksPlace) {
  for (const char* rom : {"1.0", "3.5"}) {
    SCOPED_TRACE(rom);
    for (const Object& task : Tasks()) Gwctl({"delete", task.at("id")});
    desk = Root() / (std::string("desk ") + rom);
    fs::remove_all(hh);
    Tool("palmdb", {"init", hh.string(), "--user", "Ann"});
    for (const char* subject : {"One", "Two", "Three"})
      AddTask({"--subject", subject, "--due", "2003/12/05 00:00"});
    SyncOk();
    fs::remove_all(hh);
    Tool("palmdb", {"init", hh.string(), "--user", "Ann", "--rom", rom});
    Palmdb({"add", "todo", "--description", "Fresh", "--due", "2003-12-10"});
    Palmdb({"add", "todo", "--description", "Fresher", "--due", "2003-12-11"});
    SyncOk();
    SyncOk();
    const std::map<std::string, int> all = {
        {"One", 1}, {"Two", 1}, {"Three", 1}, {"Fresh", 1}, {"Fresher", 1}};
    EXPECT_EQ(Counted(Tasks(), "subject"), all);
    EXPECT_EQ(Counted(Handheld(), "description"), all);
  }
}

// A new handheld that synced with another desktop first numbers its
// records its own way: back at this desktop, records are its twins by
// their identifiers, never by ids the old handheld gave.
TEST_P(ToDoGroupWise, ANewHandheldsIdsNeverPairWithAnOldOnesHere) {
  AddTask({"--subject", "One", "--due", "2003/12/05 00:00"});
  SyncOk();
  AddTask({"--subject", "Two", "--due", "2003/11/29 17:00"});
  fs::remove_all(hh);
  Tool("palmdb", {"init", hh.string(), "--user", "Ann"});
  const fs::path home = desk;
  desk = Root() / "other desk";
  SyncOk();
  desk = home;
  SyncOk();
  SyncOk();
  const std::map<std::string, int> both = {{"One", 1}, {"Two", 1}};
  EXPECT_EQ(Counted(Tasks(), "subject"), both);
  EXPECT_EQ(Counted(Handheld(), "description"), both);
}

// A handheld new to this desktop (it last synced with another one, here
// only for the Date Book) proves nothing by a task it does not hold: the
// task goes to it, and is not deleted in GroupWise.
TEST_P(ToDoGroupWise, TasksAHandheldNewHereDoesNotHoldGoToIt) {
  Settings(1);
  AddTask({"--subject", "Kept", "--due", "2003/12/05 00:00"});
  SyncOk();
  fs::remove_all(hh);
  Tool("palmdb", {"init", hh.string(), "--user", "Ann"});
  const fs::path home = desk;
  desk = Root() / "other desk";
  const RunResult datebook =
      world_.HotSync({.handheld = hh.string(), .desktop = desk.string(), .conduits = {"datebook"}});
  ASSERT_EQ(datebook.status, 0) << datebook.out << datebook.err;
  desk = home;
  SyncOk();
  SyncOk();
  EXPECT_EQ(Counted(Tasks(), "subject"), (std::map<std::string, int>{{"Kept", 1}}));
  EXPECT_EQ(Counted(Handheld(), "description"), (std::map<std::string, int>{{"Kept", 1}}));
}

// The boundaries of a first HotSync: the handheld's edit synced onto a new
// desktop folder, and a cable pulled after some GroupWise tasks reached the
// handheld. Each task stays one item on every side.
TEST_P(ToDoGroupWise, FirstHotSyncBoundariesDoubleNothing) {
  for (const char* aTask : {"A", "B", "C", "D"}) AddTask({"--subject", aTask, "--due", "2003/12/05 00:00"});
  Palmdb({"add", "todo", "--description", "Mine", "--due", "2003-12-06"});
  const RunResult cut = HotSync({"QUILLET_HH_FAULT=SyncWriteRec:3"});
  EXPECT_NE(cut.status, 0) << cut.out;
  SyncOk();
  SyncOk();
  std::map<std::string, int> all = {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}, {"Mine", 1}};
  EXPECT_EQ(Counted(Tasks(), "subject"), all);
  EXPECT_EQ(Counted(Handheld(), "description"), all);

  // Onto a new desktop folder: the handheld's edit and its categories stay.
  Palmdb({"categories", "todo", "add", "Work"});
  Palmdb({"edit", "todo", With(Handheld(), "description", "A")->at("id"), "--description", "A edited"});
  Palmdb({"edit", "todo", With(Handheld(), "description", "B")->at("id"), "--category", "Work"});
  SyncOk();
  desk = Root() / "new desk";
  SyncOk();
  SyncOk();
  all.erase("A");
  all["A edited"] = 1;
  EXPECT_EQ(Counted(Tasks(), "subject"), all);
  EXPECT_EQ(Counted(Handheld(), "description"), all);
  EXPECT_EQ(With(Handheld(), "description", "B")->at("category"), "Work");

  // A fast HotSync forced onto a desktop folder that never synced.
  desk = Root() / "desk never synced";
  SyncOk({}, {"--type", "fast"});
  SyncOk();
  EXPECT_EQ(Counted(Tasks(), "subject"), all);
  EXPECT_EQ(Counted(Handheld(), "description"), all);
}

// The handheld overwrites the desktop: each task ends once on every side,
// the handheld's changes and deletions reach GroupWise, and a task the
// handheld never had reaches the handheld.
TEST_P(ToDoGroupWise, HandheldOverwritingTheDesktopDoublesNothing) {
  Settings(1);
  std::map<std::string, std::string> ids;
  for (const char* subject : {"Kept", "Edited", "Dropped", "Renoted"})
    ids[subject] = AddTask({"--subject", subject, "--due", "2003/12/05 00:00", "--message", "m"});
  SyncOk();
  const auto items = Handheld();
  const auto record = [&](const char* d) { return With(items, "description", d)->at("id"); };
  Palmdb({"edit", "todo", record("Edited"), "--description", "Edited on hh"});
  Palmdb({"delete", "todo", record("Dropped")});
  Palmdb({"edit", "todo", record("Renoted"), "--note", "fresh"});
  ids["Later"] = AddTask({"--subject", "Later", "--due", "2003/12/06 00:00"});

  const RunResult r = HotSync({}, {"--type", "hh-to-pc"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OK To Do List"), std::string::npos) << r.out;
  SyncOk();

  const std::map<std::string, int> all = {{"Kept", 1}, {"Edited on hh", 1}, {"Renoted", 1}, {"Later", 1}};
  EXPECT_EQ(Counted(Tasks(), "subject"), all);
  EXPECT_EQ(Counted(Handheld(), "description"), all);
  EXPECT_EQ(With(Tasks(), "subject", "Edited on hh")->at("id"), ids["Edited"]);
  EXPECT_EQ(With(Tasks(), "id", ids["Renoted"])->at("message"), "fresh");
  for (const Object& item : Handheld())
    EXPECT_EQ(item.at("note").rfind(With(Tasks(), "subject", item.at("description"))->at("id") + "<<~", 0),
              0u)
        << item.at("description");
  SyncOk();
  EXPECT_EQ(Count(Commands(), "ItemSet"), 0u) << "nothing more to send";
}

// The write-back window keeps the handheld's own far-off items out of
// GroupWise, not the handheld's changes to tasks GroupWise gave it.
TEST_P(ToDoGroupWise, ChangesToTasksDueOutsideTheWindowReachGroupWise) {
  Settings(1);
  const std::string later = AddTask({"--subject", "Later", "--due", "2004/03/01 00:00"});
  AddTask({"--subject", "Moved", "--due", "2003/12/05 00:00"});
  const std::string dropped = AddTask({"--subject", "Dropped", "--due", "2004/03/01 00:00"});
  SyncOk();
  const auto items = Handheld();
  const auto record = [&](const char* d) { return With(items, "description", d)->at("id"); };
  Palmdb({"edit", "todo", record("Later"), "--description", "Later, edited"});
  Palmdb({"edit", "todo", record("Moved"), "--due", "2004-06-01"});
  Palmdb({"delete", "todo", record("Dropped")});
  Palmdb({"add", "todo", "--description", "Mine, some day", "--due", "2004-06-01"});
  SyncOk();
  SyncOk();

  const auto tasks = Tasks();
  EXPECT_EQ(With(tasks, "id", later)->at("subject"), "Later, edited");
  EXPECT_EQ(With(tasks, "subject", "Moved")->at("due"), "2004/06/01 00:00");
  EXPECT_FALSE(With(tasks, "id", dropped));
  EXPECT_FALSE(With(tasks, "subject", "Mine, some day")) << "the handheld's own far-off item stays its own";
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_EQ(Handheld().size(), 3u);
  SyncOk();
  EXPECT_EQ(Count(Commands(), "ItemSet"), 0u) << "nothing more to send";
}

// A handheld change of a task GroupWise deleted: the changed version
// reaches GroupWise as a new task when GroupWise never had the change
// (it comes with the HotSync that finds the task gone, or was synced while
// GroupWise was away); a task deleted after it had the change stays deleted.
TEST_P(ToDoGroupWise, HandheldChangeOfATaskGroupWiseDeletedSurvivesUnlessGroupWiseHadIt) {
  const struct {
    const char* name;
    std::optional<const char*> between;  // a HotSync between the change and the deletion
    bool survives;
  } cases[] = {
      {"same HotSync", std::nullopt, true},
      {"GroupWise away", "QUILLET_GW_OFFLINE=1", true},
      {"GroupWise had it", "QUILLET_NONE=", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Object& task : Tasks()) Gwctl({"delete", task.at("id")});
    desk = Root() / (std::string("desk ") + c.name);
    fs::remove_all(hh);
    Tool("palmdb", {"init", hh.string(), "--user", "Ann"});
    const std::string id = AddTask({"--subject", "Gone", "--due", "2003/12/05 00:00"});
    SyncOk();
    Palmdb(
        {"edit", "todo", With(Handheld(), "description", "Gone")->at("id"), "--description", "Gone, edited"});
    if (c.between) {
      // GroupWise away: the run says so (status 3).
      const RunResult r = HotSync({*c.between});
      ASSERT_EQ(r.status, std::string(*c.between) == "QUILLET_GW_OFFLINE=1" ? 3 : 0) << r.out << r.err;
    }
    Gwctl({"delete", id});
    const RunResult r = HotSync();
    EXPECT_EQ(r.out.find("The modified version will appear on both platforms.") != std::string::npos,
              c.survives)
        << r.out;
    SyncOk();
    const std::map<std::string, int> expected =
        c.survives ? std::map<std::string, int>{{"Gone, edited", 1}} : std::map<std::string, int>{};
    EXPECT_EQ(Counted(Tasks(), "subject"), expected);
    EXPECT_EQ(Counted(Handheld(), "description"), expected);
  }
}

// A record that takes a new identifier in the write-back carries it on the
// handheld from that HotSync on, so a HotSync onto another desktop right
// after it does not take the item for a second task.
TEST_P(ToDoGroupWise, NewIdentifiersReachTheHandheldInTheSameHotSync) {
  const std::string id = AddTask({"--subject", "Gone", "--due", "2003/12/05 00:00"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Gone")->at("id"), "--description", "Kept"});
  Palmdb({"add", "todo", "--description", "Mine", "--due", "2003-12-06"});
  Gwctl({"delete", id});
  // Modified on one side, deleted on the other: named for the user (status 3).
  ASSERT_EQ(HotSync().status, 3);
  for (const Object& item : Handheld()) {
    const auto task = With(Tasks(), "subject", item.at("description"));
    ASSERT_TRUE(task) << item.at("description");
    EXPECT_EQ(item.at("note"), task->at("id") + "<<~\n") << item.at("description");
  }
  for (const char* another : {"desk 2", "desk 3"}) {
    desk = Root() / another;
    SyncOk();
  }
  const std::map<std::string, int> both = {{"Kept", 1}, {"Mine", 1}};
  EXPECT_EQ(Counted(Tasks(), "subject"), both);
  EXPECT_EQ(Counted(Handheld(), "description"), both);
}

// A note cleared on the handheld loses the identifier at its head: the
// change reaches the task, and the identifier goes back to the handheld, so
// that another desktop that knows the task still knows the record.
TEST_P(ToDoGroupWise, AClearedNoteGetsItsIdentifierBack) {
  const fs::path home = desk;
  const std::string id = AddTask({"--subject", "Report", "--due", "2003/12/05 00:00", "--message", "draft"});
  SyncOk();
  desk = Root() / "desk 2";
  SyncOk();
  desk = home;
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Report")->at("id"), "--note", "", "--description",
          "Report, done"});
  SyncOk();
  const auto item = With(Handheld(), "description", "Report, done");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->at("note"), id + "<<~\n");
  desk = Root() / "desk 2";
  SyncOk();
  const std::map<std::string, int> once = {{"Report, done", 1}};
  EXPECT_EQ(Counted(Tasks(), "subject"), once);
  EXPECT_EQ(Counted(Handheld(), "description"), once);
}

// At the edges of the handheld's years: a day before 1970 reaches
// GroupWise and a new handheld as that day; "no due date" and 31 December
// 2031 are never taken for each other; a due date removed on the handheld
// cannot reach GroupWise, which keeps its own, and the handheld gets it back.
TEST_P(ToDoGroupWise, DueDatesAtTheEdgesKeepTheirDay) {
  Window(25000);
  Palmdb({"add", "todo", "--description", "Sixties", "--due", "1969-12-31"});
  Palmdb({"add", "todo", "--description", "Some day"});
  AddTask({"--subject", "Last day", "--due", "2031/12/31 17:00"});
  const std::string undated = AddTask({"--subject", "Undated", "--due", "2003/12/20 00:00"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Undated")->at("id"), "--due", "none"});
  SyncOk();
  SyncOk();

  // The due date of the object with key = value ("missing" when there is none).
  const auto due = [](const std::vector<Object>& objects, const char* key, const std::string& value) {
    const auto o = With(objects, key, value);
    return o ? o->at("due") : std::string("missing");
  };
  const auto tasks = Tasks();
  EXPECT_EQ(due(tasks, "subject", "Sixties"), "1969/12/31 00:00");
  EXPECT_EQ(due(tasks, "subject", "Some day"), "missing") << "an item without a due date is never sent";
  EXPECT_EQ(due(tasks, "subject", "Last day"), "2031/12/31 17:00");
  EXPECT_EQ(due(tasks, "id", undated), "2003/12/20 00:00");
  const auto items = Handheld();
  EXPECT_EQ(due(items, "description", "Last day"), "2031-12-31");
  EXPECT_EQ(due(items, "description", "Undated"), "2003-12-20");
  EXPECT_EQ(due(items, "description", "Some day"), "null");

  fs::remove_all(hh);
  Tool("palmdb", {"init", hh.string(), "--user", "Ann"});
  SyncOk();
  EXPECT_EQ(due(Handheld(), "description", "Sixties"), "1969-12-31");
  EXPECT_EQ(Tasks().size(), 3u);
}

// A handheld deletion of a task GroupWise has meanwhile changed and moved
// out of the window is not sent: the read did not see GroupWise's change.
TEST_P(ToDoGroupWise, ADeletionNeverReachesATaskTheReadDidNotSee) {
  const std::string id = AddTask({"--subject", "Moved on", "--due", "2003/12/08 17:00"});
  SyncOk();
  WriteFile(WinDir() / "quillet.ini",
            "[GROUPWISE]\nTodo=1\nDaysInPastTodo=7\nDaysInFutureTodo=3\nAutoDelete=1\n");
  Palmdb({"delete", "todo", With(Handheld(), "description", "Moved on")->at("id")});
  Gwctl({"edit", id, "--begin", "2004/02/13 09:00", "--due", "2004/02/15 00:00"});
  SyncOk();
  SyncOk();
  const auto task = With(Tasks(), "id", id);
  ASSERT_TRUE(task) << "GroupWise's change of it is not lost";
  EXPECT_EQ(task->at("due"), "2004/02/15 00:00");
}

// A task the extraction could not read may have changed in GroupWise since
// it was last read: the handheld's change or deletion of it is not written
// over it but waits for a HotSync that reads it, and neither side's change
// is lost (a deletion gives way to GroupWise's change).
TEST_P(ToDoGroupWise, ATaskTheExtractionCouldNotReadIsNotWrittenOver) {
  Settings(1);
  const std::vector<std::string> ids = {AddTask({"--subject", "Urgent", "--due", "2003/12/05 00:00"}),
                                        AddTask({"--subject", "Renamed", "--due", "2003/12/06 00:00"}),
                                        AddTask({"--subject", "Dropped", "--due", "2003/12/07 00:00"})};
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Urgent")->at("id"), "--priority", "1"});
  Palmdb({"edit", "todo", With(Handheld(), "description", "Renamed")->at("id"), "--description",
          "Renamed here"});
  Palmdb({"delete", "todo", With(Handheld(), "description", "Dropped")->at("id")});
  for (const std::string& id : ids) Gwctl({"edit", id, "--message", "GroupWise's"});

  SyncWithProblems({"QUILLET_GW_FAIL=;Message!\\)"});
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 3u);
  for (const Object& t : tasks) EXPECT_EQ(t.at("message"), "GroupWise's") << t.at("subject");
  EXPECT_EQ(Counted(tasks, "subject"),
            (std::map<std::string, int>{{"Dropped", 1}, {"Renamed", 1}, {"Urgent", 1}}));

  SyncOk();
  SyncOk();
  tasks = Tasks();
  ASSERT_EQ(tasks.size(), 3u);
  for (const Object& t : tasks) EXPECT_EQ(t.at("message"), "GroupWise's") << t.at("subject");
  EXPECT_EQ(Counted(tasks, "subject"),
            (std::map<std::string, int>{{"Dropped", 1}, {"Renamed here", 1}, {"Urgent", 1}}));
  EXPECT_EQ(With(tasks, "subject", "Urgent")->at("priority"), "1");
  const auto items = Handheld();
  EXPECT_EQ(Counted(items, "description"),
            (std::map<std::string, int>{{"Dropped", 1}, {"Renamed here", 1}, {"Urgent", 1}}));
  for (const Object& item : items)
    EXPECT_NE(item.at("note").find("GroupWise's"), std::string::npos) << item.at("note");
}

// A task GroupWise moved out of the window stays on the handheld (GroupWise
// still holds it); the handheld overwriting the desktop then does not send
// it to GroupWise as a new task.
TEST_P(ToDoGroupWise, ATaskMovedOutOfTheWindowIsNotSentAgain) {
  const std::string id = AddTask({"--subject", "Moved away", "--due", "2003/12/04 17:00"});
  SyncOk();
  Gwctl({"edit", id, "--begin", "2002/02/10 09:00", "--due", "2002/02/11 17:00"});
  SyncOk();
  SyncOk({}, {"--type", "hh-to-pc"});
  SyncOk();
  EXPECT_EQ(Counted(Tasks(), "subject"), (std::map<std::string, int>{{"Moved away", 1}}));
  EXPECT_EQ(Counted(Handheld(), "description"), (std::map<std::string, int>{{"Moved away", 1}}));
}

// The handheld holds years 1904 to 2031 only (before 1970 it gives 1970
// back) and a record of 4480 bytes: what it had to move or cut is never
// written back over GroupWise's own, and a later HotSync changes nothing.
TEST_P(ToDoGroupWise, WhatTheHandheldCannotHoldIsNeverWrittenBack) {
  Window(20000);
  const std::string subject(5000, 's');
  const struct {
    std::string subject, due;
  } tasks[] = {{"Far", "2035/03/15 00:00"}, {"Old", "1965/03/03 00:00"}, {subject, "2003/12/05 17:00"}};
  for (const auto& t : tasks) AddTask({"--subject", t.subject, "--due", t.due, "--message", "m"});
  // Whenever the handheld's 1965 record is read it is reported as moved to
  // 1970, and the run ends with status 3.
  const auto SyncOk = [&](std::vector<std::string> env = {}, const std::vector<std::string>& options = {}) {
    const RunResult r = HotSync(std::move(env), options);
    ASSERT_NE(r.out.find("OK To Do List"), std::string::npos) << r.out;
    const bool moved = r.out.find("was moved to 1970") != std::string::npos;
    ASSERT_EQ(r.status, moved ? 3 : 0) << r.out << r.err;
  };
  SyncOk();
  for (const Object& item : Handheld()) Palmdb({"edit", "todo", item.at("id"), "--priority", "4"});
  SyncOk();
  SyncOk();
  const auto before = Gwctl({"list", "--json"});
  for (const auto& t : tasks) {
    SCOPED_TRACE(t.subject.substr(0, 10));
    const auto task = With(Tasks(), "subject", t.subject);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->at("due"), t.due);
    EXPECT_EQ(task->at("priority"), "4");
  }
  EXPECT_EQ(Tasks().size(), std::size(tasks));
  SyncOk({}, {"--type", "slow"});
  EXPECT_EQ(Gwctl({"list", "--json"}), before);
  EXPECT_EQ(Handheld().size(), std::size(tasks));
}

// The mirror is a picture of the last GroupWise read: a damaged one is
// kept beside it and made again, whether or not GroupWise can be read in
// that HotSync, and no task is sent twice for want of it.
TEST_P(ToDoGroupWise, DamagedMirrorIsKeptAsideAndMadeAgain) {
  for (const char* groupWise : {"QUILLET_NONE=", "QUILLET_GW_FAIL=FilterSetItemType"}) {
    SCOPED_TRACE(groupWise);
    for (const Object& task : Tasks()) Gwctl({"delete", task.at("id")});
    desk = Root() / ("desk " + std::string(groupWise).substr(0, 10));
    fs::remove_all(hh);
    Tool("palmdb", {"init", hh.string(), "--user", "Ann"});
    AddTask({"--subject", "Any", "--due", "2003/12/05 00:00"});
    SyncOk();
    WriteFile(TodoDir() / "todo.GWF", "not a table");
    Palmdb({"add", "todo", "--description", "Mine", "--due", "2003-12-06"});
    const RunResult r = HotSync({groupWise});
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.out << r.err;
    // GroupWise failing a command ends the run with problems, and says so.
    EXPECT_NE(r.out.find(r.status == 0 ? "OK To Do List" : "To Do List: finished with problems"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("todo.GWF was damaged. It was kept as todo.GWF.damaged"), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(TodoDir() / "todo.GWF.damaged"), "not a table");
    SyncOk();
    SyncOk();
    const std::map<std::string, int> both = {{"Any", 1}, {"Mine", 1}};
    EXPECT_EQ(Counted(Tasks(), "subject"), both);
    EXPECT_EQ(Counted(Handheld(), "description"), both);
  }
}

TEST_P(ToDoGroupWise, WithoutGroupWiseTheToDoListStillSyncs) {
  AddTask({"--subject", "Landed", "--due", "2003/12/05 00:00"});
  SyncOk();
  const std::string mirror = ReadFile(TodoDir() / "todo.GWF");
  Palmdb({"add", "todo", "--description", "Offline", "--due", "2003-12-05"});

  const RunResult r = HotSync({"QUILLET_GW_OFFLINE=1"});
  ASSERT_EQ(r.status, 3) << r.out << r.err;  // synced, but GroupWise was not reached, and it says so
  EXPECT_NE(r.out.find("   - GroupWise could not be reached"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("GroupWise not reached"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("GWERROR: Unable to read records..."), std::string::npos) << r.err;
  EXPECT_NE(Trace().find("FAILED TO LOAD CIWIN20"), std::string::npos);
  EXPECT_EQ(ReadFile(TodoDir() / "todo.GWF"), mirror);
  EXPECT_NE(ReadFile(TodoDir() / "todo.dat").find("Offline"), std::string::npos);
  EXPECT_TRUE(With(Handheld(), "description", "Landed"));
  EXPECT_EQ(Tasks().size(), 1u);

  // Back online, the item is sent.
  SyncOk();
  EXPECT_TRUE(With(Tasks(), "subject", "Offline"));
}

TEST_P(ToDoGroupWise, HandheldChangesMadeWhileGroupWiseWasAwayAreSentLater) {
  const std::string id = AddTask({"--subject", "Before", "--due", "2003/12/05 00:00", "--message", "m"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Before")->at("id"), "--description", "After",
          "--priority", "3"});
  SyncWithProblems({"QUILLET_GW_OFFLINE=1"});
  // Meanwhile GroupWise's user changes the message and the priority.
  Gwctl({"edit", id, "--message", "new message", "--priority", "5"});
  SyncOk();

  const auto task = With(Tasks(), "id", id);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->at("subject"), "After") << "the handheld's change is not undone";
  EXPECT_EQ(task->at("message"), "new message");
  EXPECT_EQ(task->at("priority"), "5") << "changed on both sides: GroupWise's value";
  SyncOk();
  const auto item = With(Handheld(), "description", "After");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->at("note"), id + "<<~\nnew message");
  EXPECT_EQ(item->at("priority"), "5");
}

// A note replaced whole on the handheld loses the identifier at its head;
// while GroupWise is away the desktop must still know which task it is.
TEST_P(ToDoGroupWise, NoteReplacedOnTheHandheldWhileGroupWiseIsAwayKeepsItsTask) {
  const std::string id = AddTask({"--subject", "Report", "--due", "2003/12/05 00:00", "--message", "draft"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Report")->at("id"), "--note", "final"});
  for (const char* away : {"QUILLET_GW_OFFLINE=1", "QUILLET_GW_FAIL=.*"}) {
    SCOPED_TRACE(away);
    SyncWithProblems({away});
  }
  SyncOk();
  SyncOk();
  const auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].at("message"), "final");
  const auto items = Handheld();
  ASSERT_EQ(items.size(), 1u);
  const std::string note = items[0].at("note");
  EXPECT_EQ(note.substr(note.size() - 5), "final") << note;
}

TEST_P(ToDoGroupWise, TodoSwitchOffLeavesGroupWiseAlone) {
  WriteFile(WinDir() / "quillet.ini", "[GROUPWISE]\nTodo=0\nDaysInPastTodo=7\nDaysInFutureTodo=30\n");
  AddTask({"--subject", "Not landed", "--due", "2003/12/05 00:00"});
  Palmdb({"add", "todo", "--description", "Not sent", "--due", "2003-12-05"});
  SyncOk();
  EXPECT_EQ(Handheld().size(), 1u);
  EXPECT_EQ(Tasks().size(), 1u);
  EXPECT_TRUE(Commands().empty());
  EXPECT_FALSE(fs::exists(TodoDir() / "todo.GWF"));
}

INSTANTIATE_TEST_SUITE_P(Stores, ToDoGroupWise, quillet::testing::kBothStores, quillet::testing::StoreKindName);

}  // namespace

namespace {

// A write-back command failing at each step of the add and replace
// sequences: no task and no item is lost, and the item the handheld added
// reaches GroupWise once, at a later HotSync.
class FailedWriteBack : public ToDoGroupWiseWorld, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedWriteBack, LosesNothing) {
  AddTask({"--subject", "Moved", "--due", "2003/12/05 00:00"});
  SyncOk();
  Palmdb({"edit", "todo", With(Handheld(), "description", "Moved")->at("id"), "--due", "2003-12-20"});
  Palmdb({"add", "todo", "--description", "New", "--due", "2003-12-10"});
  SyncWithProblems({std::string("QUILLET_GW_FAIL=") + GetParam()});
  SyncOk();
  SyncOk();

  const auto tasks = Tasks();
  const auto items = Handheld();
  EXPECT_TRUE(With(tasks, "subject", "Moved"));
  EXPECT_TRUE(With(items, "description", "Moved"));
  EXPECT_EQ(std::count_if(tasks.begin(), tasks.end(), [](const Object& o) { return o.at("subject") == "New"; }), 1);
  EXPECT_TRUE(With(items, "description", "New"));
  for (const Object& item : items) EXPECT_NE(item.at("note"), "") << item.at("description") << " has no task";
}

const auto kEachStep = ::testing::Values("ViewOpen", "ItemMessageIDFromView", "ViewMinimize", "Subject!;\"",
                                         "Completed!;", "ItemSetDate", "ItemSend", "ItemDelete");
INSTANTIATE_TEST_SUITE_P(EachStep, FailedWriteBack, kEachStep);
INSTANTIATE_TEST_SUITE_P(CalDavEachStep, FailedWriteBack, kEachStep);

}  // namespace
