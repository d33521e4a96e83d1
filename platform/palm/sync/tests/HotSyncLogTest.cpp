/*
 * Checks the log that LogAddEntry writes during a HotSync session. Both tests name a log file in
 * the session options, open a session, add entries and read the file back only after the session
 * is closed. One runs under a fixed clock and compares the whole file, including text that was
 * there before; the other opens three sessions in a row over the same counters and the same log.
 */
#include "platform/palm/sync/HotSyncLog.h"

#include "platform/palm/sync/HotSyncSession.h"
#include "tests/support/TestEnv.h"

namespace quillet::palm {
namespace {

class HotSyncLogTest : public quillet::testing::TempDirTest {};

TEST_F(HotSyncLogTest, EntriesAreUtf8LinesAndOneHotSyncStartsOnce) {
  EXPECT_EQ(LogAddEntry("ignored", -1, 0), 0);  // no session: nothing
  auto log = Root() / "desk" / "Ann" / "HotSync.log";
  WriteFile(log, "earlier run\n");
  SessionOptions o;
  o.handheldDir = Root();
  o.logFile = log;
  // The log shows local time: this moment is 22:13:20 UTC, one hour behind the expected text.
  o.clock = [] { return std::int64_t(1700000000); };  // 2023-11-14 23:13:20 in Berlin
  std::string error;
  ASSERT_TRUE(OpenSession(o, error)) << error;
  LogAddEntry("", LOG_ACTIVITY_SYNC_START, 0);
  EXPECT_EQ(LogConduitMessageCount(), 0);
  LogAddEntry("-- To Do List", LOG_ACTIVITY_TEXT, 0);
  EXPECT_EQ(LogConduitMessageCount(), 1);
  LogAddEntry("   - Could not purge the deleted records on PalmPilot.", 10, 0);
  LogAddEntry("       Caf\xE9 \x80 5", LOG_ACTIVITY_TEXT, 0);  // Windows-1252 text
  LogAddEntry("To Do List", LOG_ACTIVITY_SYNC_PROBLEMS, 0);
  // The next conduit of the same HotSync: its start resets the header count
  // and adds no second "HotSync started".
  LogAddEntry("", LOG_ACTIVITY_SYNC_START, 0);
  EXPECT_EQ(LogConduitMessageCount(), 0);
  LogAddEntry("Quillet Date Book", LOG_ACTIVITY_SYNC_OK, 1);
  ASSERT_TRUE(CloseSession(error)) << error;
  EXPECT_EQ(ReadFile(log),
            "earlier run\n"
            "HotSync started 2023-11-14 23:13:20\n"
            "-- To Do List\n"
            "   - Could not purge the deleted records on PalmPilot.\n"
            "       Caf\xC3\xA9 \xE2\x82\xAC 5\n"
            "To Do List: finished with problems\n"
            "23:13:20 OK Quillet Date Book\n");
}

TEST_F(HotSyncLogTest, SharedCountersTellTheHostOfStartsAndProblems) {
  SessionCounters counters;
  SessionOptions o;
  o.handheldDir = Root();
  o.logFile = Root() / "HotSync.log";
  o.counters = &counters;
  std::string error;
  for (int activity : {LOG_ACTIVITY_SYNC_OK, 4, LOG_ACTIVITY_SYNC_PROBLEMS}) {  // three conduits' sessions
    ASSERT_TRUE(OpenSession(o, error)) << error;
    LogAddEntry("", LOG_ACTIVITY_SYNC_START, 0);
    // This session ends with an OK entry, so the problem it adds to the count comes from this
    // message alone.
    if (activity == 4) LogAddEntry("   - Desktop category 'Work' has been deleted.", 4, 0);
    LogAddEntry("   a plain line", LOG_ACTIVITY_TEXT, 0);
    LogAddEntry("X", activity == 4 ? LOG_ACTIVITY_SYNC_OK : activity, 0);
    ASSERT_TRUE(CloseSession(error)) << error;
  }
  // Three start entries are counted, though the checks below find a single header line, at the
  // very start of the file.
  EXPECT_EQ(counters.startEntries.load(), 3u);
  EXPECT_EQ(counters.problemEntries.load(), 2u);  // the message and the "finished with problems" end
  const std::string text = ReadFile(o.logFile);
  EXPECT_EQ(text.find("HotSync started"), 0u);
  EXPECT_EQ(text.find("HotSync started", 1), std::string::npos);
}

}  // namespace
}  // namespace quillet::palm
