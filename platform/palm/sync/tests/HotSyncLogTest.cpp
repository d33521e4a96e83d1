#include "platform/palm/sync/HotSyncLog.h"

#include "platform/palm/sync/HotSyncSession.h"
#include "tests/support/TestEnv.h"

namespace quillet::palm {
namespace {

class HotSyncLogTest : public quillet::testing::TempDirTest {};

TEST_F(HotSyncLogTest, EntriesAreLinesAndTheHeaderCountResetsAtEachStart) {
  EXPECT_EQ(LogAddEntry("ignored", -1, 0), 0);  // no session: nothing
  auto log = Root() / "desk" / "Ann" / "HotSync.log";
  WriteFile(log, "earlier run\n");
  SessionOptions o;
  o.handheldDir = Root();
  o.logFile = log;
  o.clock = [] { return std::int64_t(1700000000); };  // 2023-11-14 23:13:20 in Berlin
  std::string error;
  ASSERT_TRUE(OpenSession(o, error)) << error;
  LogAddEntry("", LOG_ACTIVITY_SYNC_START, 0);
  EXPECT_EQ(LogConduitMessageCount(), 0);
  LogAddEntry("-- To Do List", LOG_ACTIVITY_TEXT, 0);
  EXPECT_EQ(LogConduitMessageCount(), 1);
  LogAddEntry("   - Could not purge the deleted records on PalmPilot.", 10, 0);
  LogAddEntry("To Do List", LOG_ACTIVITY_SYNC_PROBLEMS, 0);
  LogAddEntry("", LOG_ACTIVITY_SYNC_START, 0);
  EXPECT_EQ(LogConduitMessageCount(), 0);
  LogAddEntry("Quillet Date Book", LOG_ACTIVITY_SYNC_OK, 1);
  ASSERT_TRUE(CloseSession(error)) << error;
  EXPECT_EQ(ReadFile(log),
            "earlier run\n"
            "HotSync started 2023-11-14 23:13:20\n"
            "-- To Do List\n"
            "   - Could not purge the deleted records on PalmPilot.\n"
            "To Do List: finished with problems\n"
            "HotSync started 2023-11-14 23:13:20\n"
            "23:13:20 OK Quillet Date Book\n");
}

}  // namespace
}  // namespace quillet::palm
