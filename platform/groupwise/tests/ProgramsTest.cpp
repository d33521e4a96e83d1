// gwctl and gwserver as programs, in a test world with no store yet.
#include "tests/support/World.h"

#include <map>
#include <thread>

namespace {

using quillet::testing::Printed;
using quillet::testing::RunResult;

// Each test starts without a store, so a test that needs one must first make it through gwctl, by
// init, an add or setting the owner. Programs are run as separate processes, and what one leaves
// for the next is in files.
class ProgramsTest : public quillet::testing::WorldTest {
 protected:
  ProgramsTest() : WorldTest({.store = false, .user = ""}) {}
  RunResult Gwctl(std::vector<std::string> args, const std::vector<std::string>& env = {}) const {
    return w.Gwctl(std::move(args), env);
  }
  // gwserver exec: the commands against one server object.
  RunResult Exec(std::vector<std::string> commands, const std::vector<std::string>& env = {}) const {
    // The word exec becomes the first argument, and each further argument is one command, answered
    // by one line of output.
    commands.insert(commands.begin(), "exec");
    return w.Run("gwserver", std::move(commands), env);
  }
  static std::string Line(const RunResult& r) { return Printed(r); }
};

TEST_F(ProgramsTest, AddEditListDelete) {
  // The subject mixes a UTF-8 letter with quotes and the message has a line break, so the JSON
  // below shows that the bytes of the letter pass unchanged while quotes and breaks are escaped.
  RunResult a = Gwctl({"add", "appointment", "--subject", "Caf\xC3\xA9 \"x\"", "--begin", "2026/03/10 09:30",
                       "--end", "2026/03/10 11:00", "--message", "line1\nline2", "--place", "Hall", "--to",
                       "ann", "--private", "--proposed", "--source", "inbox"});
  ASSERT_EQ(a.status, 0) << a.err;
  std::string id = Line(a);
  RunResult t = Gwctl({"add", "task", "--subject", "Do", "--begin", "2026/03/01 08:00", "--due",
                       "2026/03/02 17:00", "--priority", "2", "--completed"});
  ASSERT_EQ(t.status, 0) << t.err;
  std::string task = Line(t);
  EXPECT_NE(id, task);
  // An edit touches only the fields it names: begin and due are checked below to be as they were
  // added. A priority need not be a number.
  EXPECT_EQ(Gwctl({"edit", task, "--not-completed", "--subject", "Done?", "--priority", "A1"}).status, 0);
  RunResult l = Gwctl({"list", "--json"});
  ASSERT_EQ(l.status, 0);
  // The whole output is compared, so field order, spacing and item order are fixed too. The task
  // was added second but begins on 1 March and comes before the appointment of 10 March. A time
  // that does not apply is null, while an absent text is an empty string.
  EXPECT_EQ(l.out,
            "[\n  {\"id\": \"" + task +
                "\", \"kind\": \"task\", \"subject\": \"Done?\", \"message\": \"\", \"place\": \"\", \"to\": \"\", "
                "\"begin\": \"2026/03/01 08:00\", \"end\": null, \"due\": \"2026/03/02 17:00\", \"priority\": \"A1\", "
                "\"private\": false, \"completed\": false, \"accepted\": true, \"source\": \"personal\"},\n"
                "  {\"id\": \"" + id +
                "\", \"kind\": \"appointment\", \"subject\": \"Caf\xC3\xA9 \\\"x\\\"\", \"message\": \"line1\\nline2\", "
                "\"place\": \"Hall\", \"to\": \"ann\", \"begin\": \"2026/03/10 09:30\", \"end\": \"2026/03/10 11:00\", "
                "\"due\": null, \"priority\": \"\", \"private\": true, \"completed\": false, \"accepted\": false, "
                "\"source\": \"inbox\"}\n]\n");
  EXPECT_EQ(Gwctl({"delete", id}).status, 0);
  // Deleting an id that is already gone is a failure with status 1; status 2 is kept for bad
  // input, as in the next test.
  EXPECT_EQ(Gwctl({"delete", id}).status, 1);
  EXPECT_EQ(Gwctl({"list"}).out.find(id), std::string::npos);
}

TEST_F(ProgramsTest, RefusesBadInput) {
  // One fault per command: 30 February, an appointment without an end, a place on a task, an
  // unknown kind, an unknown source and an unknown command.
  for (std::vector<std::string> bad : {
           std::vector<std::string>{"add", "appointment", "--subject", "x", "--begin", "2026/02/30 10:00", "--end",
                                    "2026/03/01 10:00"},
           {"add", "appointment", "--subject", "x", "--begin", "2026/03/01 10:00"},
           {"add", "task", "--subject", "x", "--begin", "2026/03/01 10:00", "--due", "2026/03/01 10:00", "--place", "p"},
           {"add", "note", "--subject", "x"},
           {"add", "task", "--subject", "x", "--begin", "2026/03/01 10:00", "--due", "2026/03/01 10:00", "--source", "mars"},
           {"frobnicate"},
       }) {
    RunResult r = Gwctl(bad);
    EXPECT_EQ(r.status, 2) << bad[0] << " " << bad[1];
    EXPECT_FALSE(r.err.empty());
  }
  // None of the refused adds may have left an item behind.
  EXPECT_EQ(Gwctl({"list", "--json"}).out, "[]\n");
  ASSERT_EQ(Gwctl({"owner", "ann"}).status, 0);  // a store now
  // With a store present, the failure comes from the unknown id and not from a missing store.
  EXPECT_EQ(Gwctl({"edit", "no.such.id", "--private"}).status, 1);
}

TEST_F(ProgramsTest, TakesIsoDatesAndRefusesAnAppointmentEndingBeforeItBegins) {
  // The ISO form is taken with a space or a T between date and time; either way it is listed in
  // the slashed form.
  RunResult a = Gwctl(
      {"add", "appointment", "--subject", "iso", "--begin", "2026-12-21 13:00", "--end", "2026-12-21T14:30"});
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string id = Line(a);
  EXPECT_NE(
      Gwctl({"list", "--json"}).out.find("\"begin\": \"2026/12/21 13:00\", \"end\": \"2026/12/21 14:30\""),
      std::string::npos);
  // Before its begin, given at once or by an edit of either end.
  for (std::vector<std::string> bad : {
           std::vector<std::string>{"add", "appointment", "--subject", "x", "--begin", "2026/12/21 13:00",
                                    "--end", "2026/12/21 12:59"},
           {"edit", id, "--end", "2026-12-21 12:00"},
           {"edit", id, "--begin", "2026/12/22 09:00"},
           {"add", "appointment", "--subject", "x", "--begin", "2026-13-01 10:00", "--end",
            "2026-13-01 11:00"},
       }) {
    RunResult r = Gwctl(bad);
    EXPECT_EQ(r.status, 2) << bad[0] << " " << bad.back();
    EXPECT_FALSE(r.err.empty());
  }
  // The refused edits must leave both stored times as they were.
  EXPECT_NE(Gwctl({"list"}).out.find("2026/12/21 13:00  2026/12/21 14:30  iso"), std::string::npos);
}

TEST_F(ProgramsTest, CommandsThatOnlyReadNeverMakeAStore) {
  const auto store = w.Store();
  ASSERT_FALSE(std::filesystem::exists(store));
  // Listing without a store succeeds with an empty list and only a notice on stderr, so a reader
  // of the JSON needs no special case.
  RunResult l = Gwctl({"list", "--json"});
  EXPECT_EQ(l.status, 0);
  EXPECT_EQ(l.out, "[]\n");
  EXPECT_NE(l.err.find("no GroupWise store"), std::string::npos) << l.err;
  // These need a store to answer, so they fail with status 1 and point to the command that makes
  // one. Here owner has no name and only asks; with a name it would make the store.
  for (std::vector<std::string> cmd :
       {std::vector<std::string>{"owner"}, {"edit", "x.1", "--private"}, {"delete", "x.1"}}) {
    RunResult r = Gwctl(cmd);
    EXPECT_EQ(r.status, 1) << cmd[0];
    EXPECT_NE(r.err.find("gwctl init"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(store));
}

TEST_F(ProgramsTest, ExecPrintsOneTypedLinePerCommand) {
  std::string id = Line(Gwctl({"add", "appointment", "--subject", "say \"hi\"", "--begin", "2026/03/10 09:30",
                               "--end", "2026/03/10 11:00"}));
  // The new subject holds a quote followed by what looks like an ItemDelete command. With its
  // quotes doubled it is plain text, and the ItemGetText after it shows that the item still exists
  // with exactly that subject. The last argument is no command at all: it answers -10, and the
  // program still exits with 0.
  RunResult r = Exec({"FilterCreate(Calendar!)", "ItemListCreate(;\"1\")", "ItemListGetCount(\"1\")",
                      "ItemGetText(\"" + id + "\";Subject!)", "ItemGetAttribute(\"" + id + "\";Private!)",
                      "ItemSetText(\"" + id + "\";Subject!;\"a\"\";ItemDelete(\"\"" + id + "\"\";No!)\";No!)",
                      "ItemGetText(\"" + id + "\";Subject!)", "garbage"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "number 1\nnumber 1\nnumber 1\ntext \"say \"\"hi\"\"\"\nflag 0\nflag 1\ntext \"a\"\";ItemDelete(\"\"" +
                       id + "\"\";No!)\"\nnumber -10\n");

  // The variable holds a pattern: a command that matches it answers -10 and does nothing, while
  // FilterCreate before it works as usual.
  RunResult failing = Exec({"FilterCreate(Calendar!)", "ItemDelete(\"" + id + "\";No!)"},
                           {"QUILLET_GW_FAIL=^ItemDelete"});
  EXPECT_EQ(failing.out, "number 1\nnumber -10\n");
  // One command is let through and the second fails.
  EXPECT_EQ(Exec({"FilterCreate(Calendar!)", "FilterDelete(1)"}, {"QUILLET_GW_FAIL_AFTER=1"}).out,
            "number 1\nnumber -10\n");
  // Offline shows as 0 from FilterCreate, not as the -10 of a failed command.
  EXPECT_EQ(Exec({"FilterCreate(Calendar!)"}, {"QUILLET_GW_OFFLINE=1"}).out, "number 0\n");
  // The item is still listed, so the delete made to fail above did not touch the store.
  EXPECT_NE(Gwctl({"list"}).out.find(id), std::string::npos);
}

// A server killed at its Nth command: what the earlier commands did stays,
// the Nth does nothing, and the process ends by the signal.
TEST_F(ProgramsTest, DieAtKillsTheServerBeforeTheNthCommand) {
  const std::string id = Line(Gwctl({"add", "task", "--subject", "Keep", "--begin", "2026/03/01 08:00", "--due",
                                     "2026/03/02 17:00"}));
  const std::string del = "ItemDelete(\"" + id + "\";No!)";
  RunResult first = Exec({"FilterCreate(Calendar!)", del}, {"QUILLET_GW_DIE_AT=1"});
  // A negative status is the number of the signal that ended the process; 9 is SIGKILL, which
  // leaves the server no chance to clean up.
  EXPECT_EQ(first.status, -9);
  RunResult second = Exec({"FilterCreate(Calendar!)", del}, {"QUILLET_GW_DIE_AT=2"});
  EXPECT_EQ(second.status, -9);
  EXPECT_NE(Gwctl({"list"}).out.find(id), std::string::npos) << "the command the server died at did nothing";
  // The order is turned round: the delete is now command 1 and the server dies at command 2. The
  // item must be gone, so a command's work has to reach the store before the next command starts.
  RunResult third = Exec({del, "FilterCreate(Calendar!)"}, {"QUILLET_GW_DIE_AT=2"});
  EXPECT_EQ(third.status, -9);
  EXPECT_EQ(Gwctl({"list"}).out.find(id), std::string::npos) << "the command before it did its work";
  // A value that is not a number is reported by the variable's name.
  EXPECT_NE(Exec({"FilterCreate(Calendar!)"}, {"QUILLET_GW_DIE_AT=x"}).err.find("QUILLET_GW_DIE_AT"), std::string::npos);
}

// With a shared counter, the count runs on across server processes, as the
// command objects of one HotSync each start their own.
TEST_F(ProgramsTest, SharedCounterCountsAcrossServers) {
  // The store must exist first, since FilterCreate answers 0 without one and the counts below
  // could not be told apart from that.
  ASSERT_EQ(Gwctl({"init"}).status, 0);
  const std::string counter = "QUILLET_GW_COUNTER=" + (w.Root() / "count").string();
  // The first server uses up commands 1 and 2. The second continues with 3, which is still let
  // through, and 4, which fails. Counting afresh in each process would let all four pass.
  EXPECT_EQ(Exec({"FilterCreate(Calendar!)", "FilterDelete(1)"}, {counter, "QUILLET_GW_FAIL_AFTER=3"}).out,
            "number 1\nflag 1\n");
  EXPECT_EQ(Exec({"FilterCreate(Calendar!)", "FilterDelete(1)"}, {counter, "QUILLET_GW_FAIL_AFTER=3"}).out,
            "number 1\nnumber -10\n");
  EXPECT_EQ(Exec({"FilterCreate(Calendar!)"}, {counter, "QUILLET_GW_DIE_AT=5"}).status, -9);
  // The third server died at command 5, and the file already says 5: the count is written before
  // the process is killed.
  EXPECT_EQ(ReadFile(w.Root() / "count"), "5\n");
}

// The server a HotSync talks to never makes a store: a missing one, an empty
// file or a database without the store's tables is GroupWise not being
// available, and stays as it was; gwctl init (or add) makes a store.
TEST_F(ProgramsTest, OnlyGwctlMakesAStore) {
  const auto store = w.Store();
  const struct {
    const char* what;
    bool present;
    std::string bytes;
  } cases[] = {{"missing", false, ""}, {"empty", true, ""}};
  for (const auto& c : cases) {
    // In the missing case nothing is written, so the path stays free and the check below can see
    // whether the server created a file there.
    if (c.present) WriteFile(store, c.bytes);
    RunResult r = Exec({"FilterCreate(Calendar!)", "ViewOpen(Appointment!;No!)"});
    // Without a usable store FilterCreate answers 0 and ViewOpen -10; the program itself names the
    // file on stderr.
    EXPECT_EQ(r.out, "number 0\nnumber -10\n") << c.what;
    EXPECT_NE(r.err.find("groupwise.db"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(std::filesystem::exists(store), c.present) << c.what;
    if (c.present) {
      EXPECT_EQ(ReadFile(store), c.bytes) << c.what;
    }
    // Clears the way for the next case and for the init below; removing a file that is not there
    // is no error.
    std::filesystem::remove(store);
  }
  ASSERT_EQ(Gwctl({"init"}).status, 0);
  EXPECT_EQ(Exec({"FilterCreate(Calendar!)"}).out, "number 1\n");
  ASSERT_EQ(Gwctl({"init"}).status, 0);  // an existing store stays
}

TEST_F(ProgramsTest, DamagedStoreIsReportedAndKept) {
  const std::string junk = "not a store\n" + std::string(2000, '#');
  WriteFile(w.Store(), junk);
  RunResult l = Gwctl({"list"});
  // Unlike a missing store, which lists as empty with status 0, a damaged one is an error for list
  // too.
  EXPECT_EQ(l.status, 1);
  EXPECT_NE(l.err.find("groupwise.db"), std::string::npos) << l.err;
  RunResult e = Exec({"FilterCreate(Calendar!)"});
  EXPECT_EQ(e.out, "number 0\n");
  EXPECT_NE(e.err.find("groupwise.db"), std::string::npos) << e.err;
  // Neither program may repair, replace or truncate the file: it must be the same byte for byte.
  EXPECT_EQ(ReadFile(w.Store()), junk);
}

TEST_F(ProgramsTest, SeveralProcessesShareOneStore) {
  constexpr int kWriters = 4, kEach = 8;
  std::vector<std::thread> writers;
  // Sized before the threads start and not resized after. Each thread appends only to its own
  // inner vector, and the main thread reads them after the joins, so no lock is needed.
  std::vector<std::vector<std::string>> ids(kWriters);
  for (int n = 0; n < kWriters; ++n)
    writers.emplace_back([&, n] {
      for (int i = 0; i < kEach; ++i) {
        RunResult r = Gwctl({"add", "task", "--subject", "t" + std::to_string(n) + "." + std::to_string(i),
                             "--begin", "2026/03/01 08:00", "--due", "2026/03/02 17:00"});
        // A failed add is kept as text in place of its id and reported after the joins, together
        // with its error output.
        ids[n].push_back(r.status == 0 ? Line(r) : "failed: " + r.err);
      }
    });
  for (auto& t : writers) t.join();
  std::string listed = Gwctl({"list"}).out;
  std::map<std::string, std::vector<std::string>> who;  // id -> the adds that printed it
  for (int n = 0; n < kWriters; ++n)
    for (int i = 0; i < kEach; ++i) {
      const std::string& id = ids[n][i];
      EXPECT_EQ(id.find("failed"), std::string::npos) << id;
      EXPECT_FALSE(id.empty()) << "add t" << n << "." << i << " printed no id";
      // Whole lines only: an id that is a tail of another must not pass.
      EXPECT_NE(("\n" + listed).find("\n" + id + "  task"), std::string::npos) << id << " not in\n" << listed;
      who[id].push_back("t" + std::to_string(n) + "." + std::to_string(i));
    }
  // An id printed by two adds would mean that two processes were given the same one; the message
  // names both adds.
  for (const auto& [id, adds] : who)
    if (adds.size() > 1) ADD_FAILURE() << "id \"" << id << "\" printed by " << ::testing::PrintToString(adds);
  // Four writers with eight adds each must give 32 different ids.
  EXPECT_EQ(who.size(), static_cast<size_t>(kWriters * kEach)) << listed;
}

}  // namespace

// A mistyped key or a bad value in the store's settings file is named with
// its file and line by both programs, and the rest of the file still counts.
TEST_F(ProgramsTest, SettingsFileProblemsAreNamedWithTheirLine) {
  const auto conf = w.Root() / "groupwise.conf";
  WriteFile(conf, "# settings\nstroe = /nowhere\ntimeout = soon\n");
  const std::string env = "QUILLET_GROUPWISE_CONFIG=" + conf.string();
  RunResult init = Gwctl({"init"}, {env});
  // Both problems are only reported: init still succeeds, and the server below opens the store and
  // answers 1.
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_NE(init.err.find("gwctl: " + conf.string() + ":2: unknown key \"stroe\""), std::string::npos)
      << init.err;
  EXPECT_NE(init.err.find("gwctl: " + conf.string() + ":3: timeout"), std::string::npos) << init.err;
  RunResult e = Exec({"FilterCreate(Calendar!)"}, {env});
  EXPECT_EQ(e.out, "number 1\n");
  EXPECT_NE(e.err.find("gwserver: " + conf.string() + ":2: unknown key"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("gwserver: " + conf.string() + ":3: timeout"), std::string::npos) << e.err;
}
