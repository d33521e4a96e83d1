#include "gwsync/LineJournal.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/TestEnv.h"

namespace {

using gwsync::LineJournal;

class LineJournalTest : public quillet::testing::TempDirTest {};

TEST_F(LineJournalTest, WholeLinesOnlyAndSettledToWhatIsStillOpen) {
  const LineJournal journal((Root() / "data.GWJ").string());
  EXPECT_EQ(journal.Read().error, ENOENT);
  ASSERT_TRUE(journal.Append("one"));
  ASSERT_TRUE(journal.Append("two\tfields"));
  EXPECT_FALSE(journal.Append("no\nbreaks")) << "a line break would make two lines of one";
  WriteFile(journal.Path(), ReadFile(journal.Path()) + "cut sh");  // an append that never finished
  const LineJournal::Contents read = journal.Read();
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"one", "two\tfields"}));
  EXPECT_TRUE(read.cutShort);

  ASSERT_TRUE(journal.Settle({"two\tfields"}));
  EXPECT_EQ(ReadFile(journal.Path()), "two\tfields\n");
  ASSERT_TRUE(journal.Settle({}));
  EXPECT_EQ(journal.Read().error, ENOENT) << "a journal with nothing open is removed";
  EXPECT_TRUE(journal.Settle({})) << "settling a journal that is not there succeeds";
}

}  // namespace
