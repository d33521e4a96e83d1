/*
 * Exercises the log on real files: the form of an entry, the filter by level, and what happens
 * when the file vanishes or cannot be written. A fixed clock makes the stamp predictable, so whole
 * file contents can be compared. Most tests take their log from MakeLog; those about the directory
 * text build their own.
 */
#include "gwsync/TraceLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/TestEnv.h"

namespace {

using quillet::testing::TempDirTest;

// 23 September 1998, 22:43:54 in Europe/Berlin (summer time).
constexpr std::time_t kSep23 = 906583434;

class TraceLogTest : public TempDirTest {
 protected:
  CTraceLog MakeLog() {
    CTraceLog log(Root().string() + "/");
    log.SetClock([] { return kSep23; });
    return log;
  }
  std::string Contents() { return ReadFile(Root() / "vantrel.log"); }
};

// Also covers creating the file, since no log exists before the first entry.
TEST_F(TraceLogTest, EntryIsStampedAndEndsWithOneLineFeed) {
  CTraceLog log = MakeLog();
  EXPECT_EQ(log.Trace("GroupWise sync Started...", 0), 0);
  EXPECT_EQ(Contents(), "23/09/1998-22:43:54 GroupWise sync Started...\n");
}

TEST_F(TraceLogTest, MultiLineMessageCarriesOneStampAndAppendsInCallOrder) {
  CTraceLog log = MakeLog();
  log.Trace("first\n\tsecond", 0);
  log.Trace("third", 1);
  EXPECT_EQ(Contents(),
            "23/09/1998-22:43:54 first\n\tsecond\n"
            "23/09/1998-22:43:54 third\n");
}

TEST_F(TraceLogTest, ThresholdFiltersBySignedLevel) {
  struct Case {
    LONG threshold;
    std::string expected;
  } cases[] = {
      {-1, ""}, {1, "L0\n"}, {5, "L0\nL5\n"}, {9, "L0\nL5\nL9\n"}, {30, "L0\nL5\nL9\nL20\nL30\n"},
  };
  for (const Case& c : cases) {
    // Entries are appended, so the file of the previous threshold has to go before the next case
    // starts.
    std::filesystem::remove(Root() / "vantrel.log");
    CTraceLog log = MakeLog();
    log.SetLevel(c.threshold);
    // Trace must answer 0 for filtered entries too. With threshold 5, levels 0 and 5 are written
    // while 9, 20 and 30 are dropped; with -1 even level 0 is too high.
    for (LONG level : {0, 5, 9, 20, 30}) EXPECT_EQ(log.Trace("L" + std::to_string(level), level), 0);
    std::string got = Contents();
    std::string stripped;  // drop the stamps for the comparison
    for (std::size_t pos = 0; pos < got.size();) {
      std::size_t nl = got.find('\n', pos);
      // Skips the 20 characters of the stamp and keeps the line feed, so "L0" comes out as "L0\n".
      stripped += got.substr(pos + 20, nl - pos - 20 + 1);
      pos = nl + 1;
    }
    EXPECT_EQ(stripped, c.expected) << "threshold " << c.threshold;
  }
}

TEST_F(TraceLogTest, FileDeletedBetweenEntriesIsCreatedAgain) {
  CTraceLog log = MakeLog();
  log.Trace("one", 0);
  // The log holds no open file between entries; otherwise "two" would go to the removed file and
  // not to a new one.
  std::filesystem::remove(Root() / "vantrel.log");
  log.Trace("two", 0);
  EXPECT_EQ(Contents(), "23/09/1998-22:43:54 two\n");
}

TEST_F(TraceLogTest, DirectoryTextIsUsedAsItStands) {
  // No separator is added: a directory without its trailing '/' gives a
  // file next to it whose name begins with the directory's last component.
  CTraceLog log(Root().string() + "/x");
  log.SetClock([] { return kSep23; });
  log.Trace("a", 0);
  EXPECT_TRUE(std::filesystem::exists(Root() / "xvantrel.log"));
}

TEST_F(TraceLogTest, UnwritableFileLosesTheEntryAndAnswersMinusOne) {
  CTraceLog missing(Root().string() + "/no/such/dir/");
  EXPECT_EQ(missing.Trace("lost", 0), -1);
  // Level 5 is above the default threshold of 1, so the answer is 0 although the directory does
  // not exist.
  EXPECT_EQ(missing.Trace("filtered", 5), 0);  // filtered entries never touch the file

  // For root the open would succeed in spite of mode 0444, and the -1 expected below would not
  // come.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores file modes";
  WriteFile(Root() / "vantrel.log", "old\n");
  ::chmod((Root() / "vantrel.log").c_str(), 0444);
  EXPECT_EQ(MakeLog().Trace("lost", 0), -1);
  EXPECT_EQ(Contents(), "old\n");
}

}  // namespace
