// The real palmdb on a handheld of a test world.
#include "platform/palm/sync/Pdb.h"
#include "tests/support/World.h"

#include <gmock/gmock.h>

namespace {
namespace fs = std::filesystem;
using quillet::testing::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;

// The handheld is made by the test's own palmdb init.
class PalmdbTest : public quillet::testing::WorldTest {
 protected:
  // The base class gets no store and no user, so the only user name in these tests is the one that
  // SetUp passes to init.
  PalmdbTest() : WorldTest({.store = false, .user = ""}) {}
  // The base SetUp has to come first, as the handheld path is taken from the world w. A failed
  // ASSERT here is fatal, so gtest skips the test body and no test runs on a half-made handheld.
  void SetUp() override {
    WorldTest::SetUp();
    hh = w.Handheld().string();
    RunResult r = P({"init", hh, "--user", "Jörg", "--user-id", "42", "--rom", "4.1"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Each test drives the tool through this helper and judges it by exit status, out and err.
  // Arguments go in as separate strings, so one may hold spaces or a newline.
  RunResult P(std::vector<std::string> args) const { return w.Palmdb(std::move(args)); }
  // Reads the database from disk on each call, so the result is a snapshot: call it again after a
  // command that writes. EXPECT is used because gtest's ASSERT cannot return from a function that
  // yields a value; after a failed read the test goes on with whatever f holds.
  quillet::palm::PdbFile Db(const char* name) {
    quillet::palm::PdbFile f;
    std::string error;
    EXPECT_TRUE(quillet::palm::ReadPdbFile(fs::path(hh) / name, f, error)) << error;
    return f;
  }
  std::string hh;
};

TEST_F(PalmdbTest, InitMakesAHandheld) {
  auto dbk = Db("DatebookDB.pdb");
  // The four characters are packed with the first in the highest byte: 'd' is 0x64, 'a' 0x61, 't'
  // 0x74, 'e' 0x65.
  EXPECT_EQ(dbk.creator, 0x64617465u);  // date
  EXPECT_EQ(dbk.type, 0x44415441u);     // DATA
  EXPECT_EQ(dbk.appInfo.size(), 278u);
  EXPECT_EQ(Db("ToDoDB.pdb").appInfo.size(), 282u);
  std::string ini = ReadFile(fs::path(hh) / "handheld.ini");
  // The escape ends after F6 only because 'r' is no hex digit; a letter from a to f there would be
  // swallowed into it.
  EXPECT_THAT(ini, HasSubstr("UserName=J\xF6rg\n"));  // stored in Windows-1252
  EXPECT_THAT(ini, HasSubstr("UserId=42\nLastSyncPC=0\n"));
  EXPECT_THAT(ini, HasSubstr("RomVersion=4.1\n"));
  EXPECT_THAT(P({"info", hh}).out, HasSubstr("user: Jörg\n"));
  // A second init on the same directory has to fail with status 1 instead of starting over.
  RunResult again = P({"init", hh});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("already holds"));
}

TEST_F(PalmdbTest, DatebookAddEditListJson) {
  RunResult add = P({"add", hh, "datebook", "--date", "2026-12-24", "--start", "18:00", "--end", "20:30",
                     "--alarm", "2h", "--repeat", "weekly", "--days", "Mon,Thu", "--every", "2", "--until",
                     "2027-06-30", "--exception", "2026-12-31", "--description", "Fête", "--note", "a\nb",
                     "--private"});
  ASSERT_EQ(add.status, 0) << add.err;
  // add prints the new record's id and a newline; the newline is cut off so that the id can serve
  // as an argument and inside the JSON match.
  const std::string id = add.out.substr(0, add.out.size() - 1);
  std::string json = P({"list", hh, "datebook", "--json"}).out;
  // One long substring also pins the order of the JSON fields. A record that was just added is
  // already dirty.
  EXPECT_THAT(json, HasSubstr("\"id\": " + id + ", \"category\": \"Unfiled\", \"categoryIndex\": 0, \"deleted\": "
                              "false, \"archived\": false, \"dirty\": true, \"private\": true"));
  EXPECT_THAT(json, HasSubstr("\"date\": \"2026-12-24\", \"start\": \"18:00\", \"end\": \"20:30\", \"untimed\": "
                              "false, \"alarm\": {\"advance\": 2, \"unit\": \"hours\"}"));
  EXPECT_THAT(json, HasSubstr("\"repeat\": {\"type\": \"weekly\", \"typeCode\": 2, \"every\": 2, \"until\": "
                              "\"2027-06-30\", \"days\": [\"Mon\", \"Thu\"]"));
  // The note went in with a real newline and must come out as the two characters backslash and n,
  // the JSON escape.
  EXPECT_THAT(json, HasSubstr("\"exceptions\": [\"2026-12-31\"], \"description\": \"Fête\", \"note\": \"a\\nb\""));
  // The text is stored in Windows-1252.
  auto rec = Db("DatebookDB.pdb").records.at(0);
  std::string data(rec.data.begin(), rec.data.end());
  EXPECT_THAT(data, HasSubstr("F\xEAte"));

  // No date is given, so the weekday must come from the stored one: 2026-12-24 is a Thursday.
  ASSERT_EQ(P({"edit", hh, "datebook", id, "--untimed", "--no-alarm", "--repeat", "monthly-day", "--week", "last",
               "--public"}).status, 0);
  json = P({"list", hh, "datebook", "--json"}).out;
  EXPECT_THAT(json, HasSubstr("\"private\": false"));
  EXPECT_THAT(json, HasSubstr("\"start\": null, \"end\": null, \"untimed\": true, \"alarm\": null"));
  // With weeks and weekdays counted from 0, Sunday first and "last" as week 4, the last Thursday
  // is 4 * 7 + 4 = 32.
  EXPECT_THAT(json, HasSubstr("\"week\": \"last\", \"weekday\": \"Thu\", \"repeatOn\": 32"));
  EXPECT_THAT(json, HasSubstr("\"description\": \"Fête\""));  // untouched fields stay
}

// Records a and b exist before the simulated sync, c is added after it. Deleting a leaves an entry
// without data, b keeps its data because of --archive, and c disappears, so three adds end as two
// records.
TEST_F(PalmdbTest, DeleteMarksSyncedRecordsAndRemovesNewOnes) {
  const std::string a = P({"add", hh, "todo", "--description", "old"}).out;
  const std::string b = P({"add", hh, "todo", "--description", "archive me"}).out;
  // A HotSync wrote the database back, as it does, with a new
  // modification number: the records are known to a desktop now, even
  // when it ran in the same second (handheld.ini's LastSyncTime unchanged).
  auto synced = Db("ToDoDB.pdb");
  // This has to stay between the adds of b and c: the changed number is what sets the first two
  // apart from a record no desktop has seen.
  ++synced.modificationNumber;
  std::string error;
  ASSERT_TRUE(quillet::palm::WritePdbFile(fs::path(hh) / "ToDoDB.pdb", synced, error)) << error;
  const std::string c = P({"add", hh, "todo", "--description", "brand new"}).out;

  ASSERT_EQ(P({"delete", hh, "todo", a.substr(0, a.size() - 1)}).status, 0);
  ASSERT_EQ(P({"delete", hh, "todo", b.substr(0, b.size() - 1), "--archive"}).status, 0);
  ASSERT_EQ(P({"delete", hh, "todo", c.substr(0, c.size() - 1)}).status, 0);
  auto f = Db("ToDoDB.pdb");
  // Must be fatal, since the checks below index both records.
  ASSERT_EQ(f.records.size(), 2u);
  // 0x80 marks the record deleted and 0x40 dirty; the archived one below also carries 0x08.
  EXPECT_EQ(f.records[0].attributes, 0x80 | 0x40);
  EXPECT_TRUE(f.records[0].data.empty());
  EXPECT_EQ(f.records[1].attributes, 0x80 | 0x40 | 0x08);
  EXPECT_FALSE(f.records[1].data.empty());  // archived: kept for the desktop
  // The 0x08 bit lies in the low four bits, where a live record keeps its category, so the listing
  // must still say Unfiled and not take it for category 8.
  EXPECT_THAT(P({"list", hh, "todo"}).out, HasSubstr("[Unfiled] deleted archived dirty due none priority 1 \"archive me\""));
  // A well-formed id that matches no record gives status 1; a malformed one is a usage error with
  // status 2.
  EXPECT_EQ(P({"delete", hh, "todo", "999"}).status, 1);
}

TEST_F(PalmdbTest, Categories) {
  // add prints the index of the new category, here the first one free after Unfiled, Business and
  // Personal.
  EXPECT_EQ(P({"categories", hh, "todo", "add", "Reisen"}).out, "3\n");
  // The lower-case spelling must find "Reisen", so category names match regardless of case.
  ASSERT_EQ(P({"add", hh, "todo", "--category", "reisen", "--description", "pack"}).status, 0);
  ASSERT_EQ(P({"categories", hh, "todo", "rename", "Business", "Büro"}).status, 0);
  std::string list = P({"categories", hh, "todo", "--json"}).out;
  // A rename keeps index and id and sets the renamed flag. The added category below has that flag
  // too, and an id that differs from its index: 128 at index 3.
  EXPECT_THAT(list, HasSubstr("{\"index\": 1, \"id\": 1, \"name\": \"Büro\", \"renamed\": true}"));
  EXPECT_THAT(list, HasSubstr("{\"index\": 3, \"id\": 128, \"name\": \"Reisen\", \"renamed\": true}"));
  // Deleting a category keeps its records: "pack" moves from index 3 to Unfiled.
  ASSERT_EQ(P({"categories", hh, "todo", "delete", "Reisen"}).status, 0);
  EXPECT_THAT(P({"list", hh, "todo", "--json"}).out, HasSubstr("\"category\": \"Unfiled\", \"categoryIndex\": 0"));
}

TEST_F(PalmdbTest, CategoryCommandsThatCannotBeDoneAreRefused) {
  // Status 1 stands for a command that was understood but cannot be carried out, 2 for one that is
  // not valid usage. The long name has 16 characters, one over the limit.
  struct Bad {
    std::vector<std::string> args;
    int status;
    const char* says;
  } bad[] = {
      {{"add", "Personal"}, 1, "exists"},
      {{"add", "Sixteen chars xx"}, 1, "longer than 15"},
      {{"delete", "Unfiled"}, 1, "cannot be deleted"},
      {{"rename", "Nope", "X"}, 1, "no category 'Nope'"},
      {{"frobnicate"}, 2, "expected add NAME"},
  };
  for (const auto& c : bad) {
    std::vector<std::string> args = {"categories", hh, "todo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = P(args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.args[0];
  }
}

TEST_F(PalmdbTest, NoCategoryIsAddedOnceAllAreInUse) {
  // Business and Personal plus these 13 make 15; Unfiled is not counted in the message's total.
  for (int i = 0; i < 13; ++i) P({"categories", hh, "todo", "add", "C" + std::to_string(i)});
  EXPECT_THAT(P({"categories", hh, "todo", "add", "One more"}).err, HasSubstr("all 15 categories are in use"));
}

TEST_F(PalmdbTest, BadCommandLinesChangeNothing) {
  // The raw bytes are kept, so the comparison at the end would also catch a change in the header,
  // not just in the records.
  const std::string before = ReadFile(fs::path(hh) / "DatebookDB.pdb");
  // Each row has one mistake and the words that must name it. 2026-02-30 has the right form but is
  // no real day, so a check of the format alone would let it through.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"add", hh, "datebook"}, "needs --date"},
      {{"add", hh, "datebook", "--date", "2026-02-30"}, "is not a date"},
      {{"add", hh, "datebook", "--date", "2026-01-01", "--start", "25:00"}, "is not a time"},
      {{"add", hh, "datebook", "--date", "2026-01-01", "--start", "10:00", "--end", "09:00"}, "ends before"},
      {{"add", hh, "datebook", "--date", "2026-01-01", "--every", "2"}, "need --repeat"},
      {{"add", hh, "datebook", "--date", "2026-01-01", "--repeat", "hourly"}, "--repeat 'hourly'"},
      {{"add", hh, "datebook", "--date", "2026-01-01", "--due", "none"}, "not a Date Book field"},
      {{"add", hh, "datebook", "--date", "2026-01-01", "--bogus"}, "unknown option --bogus"},
      {{"add", hh, "calendar"}, "expected datebook or todo"},
      {{"edit", hh, "datebook", "abc"}, "record id 'abc'"},
  };
  for (const auto& c : cases) {
    RunResult r = P(c.args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  EXPECT_EQ(ReadFile(fs::path(hh) / "DatebookDB.pdb"), before);
  EXPECT_THAT(P({"--help"}).out, HasSubstr("--repeat RULE"));
}

TEST_F(PalmdbTest, ForeignBackupWithoutIniOpens) {
  fs::path other = w.Root() / "backup";
  fs::create_directories(other);
  // Neither the base name nor the upper-case extension is what init writes, so the database has to
  // be found without relying on its usual file name.
  fs::copy_file(fs::path(hh) / "ToDoDB.pdb", other / "todo-backup.PDB");
  RunResult r = P({"list", other.string(), "todo", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[]\n");
  // A database that is absent is an error, unlike the empty one above, which lists as [] with
  // status 0.
  RunResult none = P({"list", other.string(), "datebook"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("holds no Date Book database"));
  RunResult info = P({"info", other.string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("user: unknown"));
  EXPECT_THAT(info.out, HasSubstr("Date Book: none\nTo Do: todo-backup.PDB, 0 records"));
  // Reading a backup must not turn it into a handheld by leaving an ini behind.
  EXPECT_FALSE(fs::exists(other / "handheld.ini"));
}

TEST_F(PalmdbTest, InfoShowsDatesAndRefusesWhatIsNoHandheld) {
  EXPECT_THAT(P({"info", hh}).out, HasSubstr("last sync PC: never synced\nlast sync time: never\n"));
  // A handheld that synced at 2026-03-01 12:30:00 Berlin time.
  std::string ini = ReadFile(fs::path(hh) / "handheld.ini");
  // 12 and 14 are the lengths of the searched texts, their final 0 included. If a key were
  // missing, find would return npos and replace would throw, ending the test.
  ini.replace(ini.find("LastSyncPC=0"), 12, "LastSyncPC=77");
  ini.replace(ini.find("LastSyncTime=0"), 14,
              "LastSyncTime=" + std::to_string(quillet::testing::LocalTime(2026, 3, 1, 12, 30)));
  WriteFile(fs::path(hh) / "handheld.ini", ini);
  RunResult info = P({"info", hh});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("last sync PC: 77\nlast sync time: 2026-03-01 12:30:00\n"));
  // Only the start of the year is matched, because the modification time depends on when the test
  // runs.
  EXPECT_THAT(info.out, HasSubstr("To Do: ToDoDB.pdb, 0 records, modified 20"));

  // Two ways of being no handheld: a path that does not exist and a directory with nothing in it.
  // Only the second is created.
  for (fs::path notOne : {w.Root() / "nowhere", w.Root() / "empty"}) {
    if (notOne.filename() == "empty") fs::create_directories(notOne);
    RunResult r = P({"info", notOne.string()});
    EXPECT_EQ(r.status, 1) << notOne;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(notOne.string()));
  }
  EXPECT_FALSE(fs::exists(w.Root() / "empty" / "handheld.ini"));
}

}  // namespace
