// The files other Palm tools read: every database palmdb and a HotSync write
// loads in Perl's Palm::PDB with Palm::Datebook and Palm::ToDo, record for
// record; and the desktop's archive files, listed and put back on the
// handheld with palmdb archive.
#include "tests/support/World.h"

#include <gmock/gmock.h>

#include <set>
#include <sstream>

namespace {
namespace fs = std::filesystem;
using quillet::testing::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;

// Prints, for each file, "FILE: N records" and one "  description" line per
// record, or "FILE: FAIL why" when the file does not load.
constexpr const char* kPerlReader = R"(use Palm::PDB; use Palm::ToDo; use Palm::Datebook;
binmode STDOUT;
for my $f (@ARGV) {
  my $p = Palm::PDB->new;
  eval { $p->Load($f) };
  if ($@) { print "$f: FAIL $@"; next; }
  my @r = @{$p->{records} || []};
  print "$f: ", scalar(@r), " records\n";
  print "  ", $_->{description}, "\n" for @r;
}
)";

// GroupWise sync off and no store unless a test says otherwise.
class PalmFilesTest : public quillet::testing::WorldTest {
 protected:
  // With both syncs off, a test that needs GroupWise items has to write new settings before it
  // runs gwctl or a HotSync.
  PalmFilesTest() : WorldTest({.settings = {.calendar = false, .todo = false}, .store = false}) {}
  void SetUp() override {
    WorldTest::SetUp();
    hh = w.Handheld();
    desk = w.Desktop();
    day = w.Day(2);
  }
  // Hands back the whole result unchecked, so it suits commands that are expected to fail; Palmdb
  // below is for those that must succeed.
  RunResult Run(const std::string& program, std::vector<std::string> args) const {
    return w.Run(program, std::move(args));
  }
  // A non-zero status is recorded as a failure but the test goes on. The output keeps its final
  // newline, which callers strip when they use a printed id.
  std::string Palmdb(std::vector<std::string> args) const {
    RunResult r = w.Palmdb(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  RunResult HotSync(const std::string& handheld = "hh") const { return w.HotSync({.handheld = handheld}); }
  // What Palm::PDB reads of each file: file -> descriptions, or "FAIL ...".
  std::map<std::string, std::multiset<std::string>> Perl(const std::vector<fs::path>& files) {
    WriteFile(w.Root() / "read.pl", kPerlReader);
    std::vector<std::string> argv = {"/usr/bin/perl", (w.Root() / "read.pl").string()};
    for (const auto& f : files) argv.push_back(f.string());
    RunResult r = quillet::testing::Run(argv);
    // The script catches load errors with eval, so an unreadable database still leaves status 0
    // and shows up only as a FAIL line in the output.
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::multiset<std::string>> out;
    std::istringstream in(r.out);
    std::string line, file;
    while (std::getline(in, line)) {
      // Two leading spaces are all that tells a record from a file heading, so test descriptions
      // must stay on one line.
      if (line.rfind("  ", 0) == 0) {
        out[file].insert(line.substr(2));
      } else {
        file = line.substr(0, line.find(": "));
        // Makes the entry even when the file holds no records, so that at() on the result finds an
        // empty set instead of throwing.
        out[file];
        // The whole line goes in as if it were a description, so a later comparison fails and
        // prints the reason.
        if (line.find(": FAIL") != std::string::npos) out[file].insert(line);
      }
    }
    return out;
  }
  // The descriptions palmdb lists (UTF-8), deleted records left out.
  std::multiset<std::string> Listed(const fs::path& handheld, const char* db) {
    std::multiset<std::string> out;
    std::istringstream in(Palmdb({"list", handheld.string(), db}));
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(" deleted") != std::string::npos) continue;
      const auto q = line.find('"');
      // Takes the text between the first pair of quotes: a line ending in "Milk" note "two\nlines"
      // gives Milk, and the note is ignored. Descriptions used here must not contain quotes
      // themselves.
      if (q != std::string::npos) out.insert(line.substr(q + 1, line.find('"', q + 1) - q - 1));
    }
    return out;
  }
  fs::path hh, desk;
  std::string day;
};

TEST_F(PalmFilesTest, EveryDatabaseWrittenLoadsInPalmPerl) {
  // Replaces the fixture's settings, which keep GroupWise sync off, so that the items added with
  // gwctl can reach the handhelds.
  w.WriteSettings({});
  ASSERT_EQ(Run("gwctl", {"init"}).status, 0);
  ASSERT_EQ(Run("gwctl", {"add", "appointment", "--subject", "From GroupWise", "--begin", day + " 08:00",
                          "--end", day + " 09:00", "--message", "agenda", "--to", "bob"})
                .status,
            0);
  ASSERT_EQ(Run("gwctl", {"add", "task", "--subject", "GW task", "--begin", day + " 08:00", "--due",
                          day + " 17:00", "--priority", "2"})
                .status,
            0);
  Palmdb({"categories", hh.string(), "todo", "add", "Errands"});
  // The records differ in shape on purpose: alarm and note, no time, repetition with an end and an
  // exception, then to-dos with and without a due date, so each optional part gets written at
  // least once.
  Palmdb({"add", hh.string(), "datebook", "--date", day, "--start", "10:00", "--end", "11:30",
          "--description", "Timed", "--alarm", "15m", "--note", "two\nlines"});
  Palmdb({"add", hh.string(), "datebook", "--date", day, "--description", "Untimed"});
  Palmdb({"add", hh.string(), "datebook", "--date", day, "--start", "12:00", "--repeat", "weekly", "--days",
          "Mon,Fri", "--until", "2031-12-31", "--exception", day, "--description", "Weekly"});
  Palmdb({"add", hh.string(), "todo", "--description", "Due", "--due", day, "--priority", "3", "--category",
          "Errands", "--note", "n"});
  Palmdb({"add", hh.string(), "todo", "--description", "No due", "--completed", "--private"});

  // This handheld must sync first: it sends "Due" to GroupWise, where the second handheld picks it
  // up below.
  ASSERT_EQ(HotSync().status, 0);
  // A handheld whose databases the HotSync makes.
  const fs::path fresh = w.Handheld("fresh");
  ASSERT_EQ(w.InitHandheld("fresh", "Bob").status, 0);
  // Removed after the handheld is set up, so the databases read back later are ones the HotSync
  // had to create.
  for (const char* db : {"DatebookDB.pdb", "ToDoDB.pdb"}) fs::remove(fresh / db);
  ASSERT_EQ(HotSync("fresh").status, 0);

  std::vector<fs::path> files;
  for (const fs::path& dir : {hh, fresh})
    for (const char* db : {"DatebookDB.pdb", "ToDoDB.pdb"}) files.push_back(dir / db);
  const auto read = Perl(files);
  for (const fs::path& dir : {hh, fresh}) {
    SCOPED_TRACE(dir.filename().string());
    // Two independent readers must agree on the same file. Multisets ignore record order but still
    // catch a duplicated or lost record.
    EXPECT_EQ(read.at((dir / "DatebookDB.pdb").string()), Listed(dir, "datebook"));
    EXPECT_EQ(read.at((dir / "ToDoDB.pdb").string()), Listed(dir, "todo"));
  }
  // Agreement alone would also hold for two empty lists, so the contents are spelled out too.
  // "Weekly" appears once because a repeating appointment is a single record.
  EXPECT_EQ(read.at((hh / "DatebookDB.pdb").string()),
            (std::multiset<std::string>{"Timed", "Untimed", "Weekly", "[G] From GroupWise"}));
  // The other handheld got what GroupWise holds: the task from there and the
  // one the first handheld sent (a to-do without a due date stays out).
  EXPECT_EQ(read.at((fresh / "ToDoDB.pdb").string()), (std::multiset<std::string>{"GW task", "Due"}));
}

TEST_F(PalmFilesTest, ArchivedRecordsAreListedAndPutBack) {
  Palmdb({"categories", hh.string(), "todo", "add", "Errands"});
  const std::string milk = Palmdb({"add", hh.string(), "todo", "--description", "Milk", "--due", day,
                                   "--category", "Errands", "--note", "two\nlines"});
  const std::string dentist = Palmdb({"add", hh.string(), "datebook", "--date", day, "--start", "09:00",
                                      "--description", "Dentist", "--private"});
  // The records are synced before they are deleted, so the desktop knows them; the second HotSync
  // then carries the archived deletions to the desktop's files.
  ASSERT_EQ(HotSync().status, 0);
  // Each add printed the new id and a newline; dropping the last character turns "12\n" into "12".
  for (auto [db, id] : {std::pair{"todo", milk}, std::pair{"datebook", dentist}})
    Palmdb({"delete", hh.string(), db, id.substr(0, id.size() - 1), "--archive"});
  ASSERT_EQ(HotSync().status, 0);
  // Archive files are named after the category: the to-do was filed under Errands, while the
  // appointment was given none and lands in Unfiled.
  const fs::path tda = desk / "Ann" / "todo" / "Errands.TDA";
  const fs::path dba = desk / "Ann" / "datebook" / "Unfiled.DBA";

  // Listed as palmdb list shows a handheld's records.
  RunResult list = Run("palmdb", {"archive", "list", tda.string(), "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("\"category\": \"Errands\""));
  EXPECT_THAT(list.out, HasSubstr("\"archived\": true"));
  // One long substring also pins the order of the fields. Priority 1 is the default, since the add
  // gave none, and the note's line break must appear as a backslash and an n.
  EXPECT_THAT(list.out, HasSubstr("\"due\": \"" + day +
                                  "\", \"priority\": 1, \"completed\": false, "
                                  "\"description\": \"Milk\", \"note\": \"two\\nlines\""));
  list = Run("palmdb", {"archive", "list", dba.string()});
  ASSERT_EQ(list.status, 0) << list.err;
  // The appointment was added without --end, so its end equals its start.
  EXPECT_THAT(list.out, HasSubstr("[Unfiled] archived private " + day + " 09:00-09:00 \"Dentist\""));

  // Put back: a new record, dirty for the next HotSync, in its category; out
  // of the archive.
  const std::string id = milk.substr(0, milk.size() - 1);
  RunResult back = Run("palmdb", {"archive", "restore", tda.string(), id, hh.string()});
  ASSERT_EQ(back.status, 0) << back.err;
  const std::string now = Palmdb({"list", hh.string(), "todo"});
  // Restore prints the id of the new record, and that id without its newline must begin the listed
  // line.
  EXPECT_THAT(now, HasSubstr(back.out.substr(0, back.out.size() - 1) + " [Errands] dirty due " + day +
                             " priority 1 \"Milk\" note \"two\\nlines\""));
  // Palmdb also checks the status, so an archive emptied of its last record must still be listed
  // without an error.
  EXPECT_THAT(Palmdb({"archive", "list", tda.string()}), Not(HasSubstr("Milk")));
  ASSERT_EQ(HotSync().status, 0);
  EXPECT_THAT(Palmdb({"list", hh.string(), "todo"}), Not(HasSubstr("dirty")));
  // Exactly one "Milk" shows that neither the deleted original nor a second copy is left in the
  // database.
  EXPECT_EQ(Perl({hh / "ToDoDB.pdb"}).at((hh / "ToDoDB.pdb").string()), (std::multiset<std::string>{"Milk"}));

  // Refusals change nothing.
  const std::string archive = ReadFile(dba), handheld = ReadFile(hh / "DatebookDB.pdb");
  WriteFile(w.Root() / "junk.DBA", "not a table");
  // Status 2 goes with a command line that is wrong in itself, such as an unknown verb or a file
  // name of the wrong form; status 1 with a well-formed request that the files cannot satisfy.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } bad[] = {
      {{"archive", "restore", dba.string(), "999", hh.string()}, 1, "no archived record with id 999"},
      {{"archive", "list", (w.Root() / "junk.DBA").string()}, 1, "left as it is"},
      {{"archive", "list", (desk / "Ann" / "todo" / "todo.dat").string()}, 2, "NAME.DBA"},
      {{"archive", "list", (w.Root() / "none.TDA").string()}, 1, "no such archive file"},
      {{"archive", "shred", dba.string()}, 2, "expected list"},
  };
  for (const auto& c : bad) {
    // Reads the second and third arguments, so each row needs at least three.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    RunResult r = Run("palmdb", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  // Compared byte for byte once all the refusals have run.
  EXPECT_EQ(ReadFile(dba), archive);
  EXPECT_EQ(ReadFile(hh / "DatebookDB.pdb"), handheld);
  EXPECT_EQ(ReadFile(w.Root() / "junk.DBA"), "not a table");
}

}  // namespace
