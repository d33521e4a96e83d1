// The GroupWise id journal: what its lines mean, which intents stay open,
// that damage is reported rather than dropped, and that settling it keeps
// only the intents still open.
#include "gwsync/IdJournal.h"

#include <gtest/gtest.h>

#include "platform/win/FileSystem.h"
#include "tests/support/MemoryFileSystem.h"

namespace {

using gwsync::IdIntent;
using gwsync::IdJournalEntry;

class IdJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { quillet::win::SetFileSystem(&files_); }
  void TearDown() override { quillet::win::SetFileSystem(nullptr); }
  quillet::testing::MemoryFileSystem files_{"/desk"};
  const std::string path_ = "/desk/datebook.GWJ";
};

TEST_F(IdJournalTest, LinesAreIdsAndIntentsAndAnythingElseIsDamage) {
  const struct {
    const char* bytes;
    std::vector<IdJournalEntry> entries;
    std::string damage;
    bool cutShort;
  } cases[] = {
      {"", {}, "", false},
      {"7\tA.1\n", {{7, "A.1", false, ""}}, "", false},
      {"?7\tA.2\n?8\tB.3\tB.1\n", {{7, "A.2", true, ""}, {8, "B.3", true, "B.1"}}, "", false},
      // The last line of an append that was cut is left out, never read as an id.
      {"7\tA.1\n?8\tB.3", {{7, "A.1", false, ""}}, "", true},
      {"7\tA.1\nseven\tA.2\n", {{7, "A.1", false, ""}}, "line 2 is not a journal entry", false},
      {"0\tA.1\n", {}, "line 1 is not a journal entry", false},
      {"7\t\n", {}, "line 1 is not a journal entry", false},
      {"7\tA.1\tB\n",
       {},
       "line 1 is not a journal entry",
       false},  // only an intent names an item it replaces
  };
  for (const auto& c : cases) {
    const gwsync::ParsedIdJournal p = gwsync::ParseIdJournal(c.bytes);
    EXPECT_EQ(p.entries, c.entries) << c.bytes;
    EXPECT_EQ(p.damage, c.damage) << c.bytes;
    EXPECT_EQ(p.cutShort, c.cutShort) << c.bytes;
  }
}

TEST_F(IdJournalTest, AnIdClosesItsIntentAndSettlingKeepsTheOpenOnes) {
  ASSERT_TRUE(gwsync::AppendIdIntent(path_, {7, "A.2", ""}));
  ASSERT_TRUE(gwsync::AppendIdJournal(path_, 7, "A.2"));
  ASSERT_TRUE(gwsync::AppendIdIntent(path_, {8, "B.3", "B.1"}));  // sent, its answer lost
  ASSERT_TRUE(gwsync::AppendIdIntent(path_, {9, "C.4", ""}));
  gwsync::IdJournalState s = gwsync::LoadIdJournal(path_);
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.ids, (std::unordered_map<DWORD, std::string>{{7, "A.2"}}));
  EXPECT_EQ(s.intents, (std::vector<IdIntent>{{8, "B.3", "B.1"}, {9, "C.4", ""}}));

  ASSERT_TRUE(gwsync::SettleIdJournal(path_, s.intents));
  EXPECT_EQ(files_.files[path_], "?8\tB.3\tB.1\n?9\tC.4\n");
  ASSERT_TRUE(gwsync::SettleIdJournal(path_, {}));
  EXPECT_EQ(files_.files.count(path_), 0u);

  // A full disk: the intent is not written, so the item must not be made.
  files_.full = true;
  EXPECT_FALSE(gwsync::AppendIdIntent(path_, {10, "D.5", ""}));
}

TEST_F(IdJournalTest, DamageIsReportedAndNothingIsTakenFromIt) {
  files_.files[path_] = "7\tA.2\n7 A.3\n";
  const gwsync::IdJournalState s = gwsync::LoadIdJournal(path_);
  EXPECT_EQ(s.problem, path_ + " is damaged: line 2 is not a journal entry");
  EXPECT_TRUE(gwsync::ReadIdJournal(path_).empty());
  files_.files[path_] = "7\tA.2\n7\tA.";
  EXPECT_EQ(gwsync::LoadIdJournal(path_).note, path_ + ": the last line was cut short and is left out");
}

}  // namespace
