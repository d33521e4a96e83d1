/*
 * Checks the journal twice: against real files in a temporary directory, for its content rules,
 * and against an in-memory file system, for what a power cut leaves behind. The second test
 * installs its own file layer and puts the former one back before comparing, so the journal's
 * calls reach the simulated disk only in between.
 */
#include "gwsync/LineJournal.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/win/FileSystem.h"
#include "tests/support/MemoryFileSystem.h"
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
  // Written past the journal itself, because Append cannot leave a line without its line feed.
  WriteFile(journal.Path(), ReadFile(journal.Path()) + "cut sh");  // an append that never finished
  const LineJournal::Contents read = journal.Read();
  EXPECT_EQ(read.error, 0);
  EXPECT_EQ(read.lines, (std::vector<std::string>{"one", "two\tfields"}));
  EXPECT_TRUE(read.cutShort);

  // The rewrite drops "one", which is not in the list, and the unfinished "cut sh" along with it.
  ASSERT_TRUE(journal.Settle({"two\tfields"}));
  EXPECT_EQ(ReadFile(journal.Path()), "two\tfields\n");
  ASSERT_TRUE(journal.Settle({}));
  EXPECT_EQ(journal.Read().error, ENOENT) << "a journal with nothing open is removed";
  EXPECT_TRUE(journal.Settle({})) << "settling a journal that is not there succeeds";
}

// An Append is on the disk when it returns (another program may act on it
// at once); an AppendLater only by the next replace.
TEST_F(LineJournalTest, AnAppendOutlastsAPowerCutAndALaterOneRidesTheNextWrite) {
  quillet::testing::MemoryFileSystem mem("/mem");
  auto* prev = quillet::win::SetFileSystem(&mem);
  const LineJournal journal("/mem/data.GWJ");
  ASSERT_TRUE(journal.Append("intent"));
  ASSERT_TRUE(journal.AppendLater("done"));
  mem.PowerCut();
  // The journal's bytes are copied here because the steps below change them: "done" was not yet
  // synced and should be gone, leaving "intent" alone.
  const std::string afterFirstCut = mem.files["/mem/data.GWJ"];
  ASSERT_TRUE(journal.AppendLater("done"));
  // Replacing a different file, /mem/data, is what must bring the second "done" to the disk before
  // the next cut.
  ASSERT_EQ(quillet::win::ReplaceFileAtomically("/mem/data", "saved"), 0);
  mem.PowerCut();
  quillet::win::SetFileSystem(prev == &quillet::win::PosixFileSystem() ? nullptr : prev);
  EXPECT_EQ(afterFirstCut, "intent\n");
  EXPECT_EQ(mem.files["/mem/data.GWJ"], "intent\ndone\n");
}

}  // namespace
