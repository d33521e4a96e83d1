// The HotSync log messages: lines, order, activity codes, the header rule.
#include <cstring>
#include <functional>

#include "framework/LogMessages.h"
#include "framework/tests/MonitorFixture.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/win/Files.h"

namespace fs = std::filesystem;
using namespace fwtest;

namespace {

// Stands in for the host's progress callback where a monitor is built without a sync.
void NoProgress(const char*) {}

// All fields are zero, which is enough for a monitor that only writes messages and never
// synchronizes.
SyncProperties NoProps() {
  SyncProperties props;
  std::memset(&props, 0, sizeof props);
  return props;
}

// Lines shared by many cases. Activity -1 belongs to lines that are not the first line of a
// message, and the header is one of them.
const LoggedEntry kHeader{"-- To Do List", -1};
const LoggedEntry kCheck{"     Please check your connections and try again.", -1};
const LoggedEntry kDiskFull{"     Your Desktop disk may be full.  Check the disk space and HotSync again.", -1};
// Seven spaces of indent, then the text of the record that the test below puts in its table;
// change both together.
const LoggedEntry kRecord{"       the record", -1};

// One log method and the lines it must write. `name` becomes part of the test's name, so it must
// be unique and contain only letters, digits or underscores.
struct MessageCase {
  const char* name;
  std::function<void(CTestMonitor&, CBaseRecord&)> write;
  std::vector<LoggedEntry> lines;  // after the header
};

class MessageLines : public ::testing::TestWithParam<MessageCase> {};

// Without a running session the log never counts a message, so every
// message starts with the header line.
TEST_P(MessageLines, WritesItsLinesInOrderWithItsActivity) {
  CTestMonitor monitor(&NoProgress, NoProps(), TestModule());
  CTestTable table;
  // One record is enough: methods that take no record simply ignore it.
  FillTable(table, {{1, 0, false, 0, "the record"}});
  CBaseRecord record(table, 0);
  // The record object has to be filled from the table before a message can print its text, so a
  // failed read ends the test.
  ASSERT_EQ(table.GetRecordAt(0, record), 0);
  GetParam().write(monitor, record);
  // The header is added here once, so the cases list only the lines of their own message.
  std::vector<LoggedEntry> expected{kHeader};
  expected.insert(expected.end(), GetParam().lines.begin(), GetParam().lines.end());
  EXPECT_EQ(monitor.Logged(), expected);
}

// The activity does not identify a message: purge and flag reset share 10, the two count messages
// 14, the two category deletions 4 and the two 1970 messages 5. The record line mostly follows the
// first line, but comes last in ModifiedAndDeleted and the 1970 messages. Both count methods take
// the desktop's count first, so (3, 5) gives "Desktop = 3, PalmPilot = 5".
INSTANTIATE_TEST_SUITE_P(
    Messages, MessageLines,
    ::testing::Values(
        MessageCase{"CopyToHH", [](CTestMonitor& m, CBaseRecord& r) { m.LogCopyToHHFailed(r); },
                    {{"   - Could not copy the following record to PalmPilot:", 9}, kRecord,
                     {"     Your PalmPilot may be full.  Check the PalmPilot's Memory Application.", -1}}},
        MessageCase{"PurgeHH", [](CTestMonitor& m, CBaseRecord&) { m.LogPurgeHHFailed(); },
                    {{"   - Could not purge the deleted records on PalmPilot.", 10}, kCheck}},
        MessageCase{"DeleteHH", [](CTestMonitor& m, CBaseRecord& r) { m.LogDeleteHHFailed(r); },
                    {{"   - Could not delete the following record on PalmPilot:", 12}, kRecord, kCheck}},
        MessageCase{"ModifyHH", [](CTestMonitor& m, CBaseRecord& r) { m.LogModifyHHFailed(r); },
                    {{"   - Could not modify the following record on PalmPilot:", 11}, kRecord, kCheck}},
        MessageCase{"CopyToPC", [](CTestMonitor& m, CBaseRecord& r) { m.LogCopyToPCFailed(r); },
                    {{"   - Could not copy the following record to the Desktop:", 13}, kRecord}},
        MessageCase{"MoveCategory", [](CTestMonitor& m, CBaseRecord&) { m.LogMoveCategoryFailed("Work"); },
                    {{"   - Could not move the PalmPilot records in category 'Work' to 'Unfiled'.", 7}, kCheck}},
        MessageCase{"ReadNext", [](CTestMonitor& m, CBaseRecord&) { m.LogReadNextFailed(); },
                    {{"   - Could not read the next PalmPilot record.", 8}, kCheck}},
        MessageCase{"TooManyCategories", [](CTestMonitor& m, CBaseRecord&) { m.LogTooManyCategories("Work"); },
                    {{"   - Only 15 categories are allowed.  All records in category 'Work'", 3},
                     {"     were changed to 'Unfiled'.", -1}}},
        MessageCase{"CategoryDeletedOnDesktop", [](CTestMonitor& m, CBaseRecord&) { m.LogCategoryDeleted(true, "Work"); },
                    {{"   - Desktop category 'Work' has been deleted.", 4}}},
        MessageCase{"CategoryDeletedOnHandheld", [](CTestMonitor& m, CBaseRecord&) { m.LogCategoryDeleted(false, "Home"); },
                    {{"   - PalmPilot category 'Home' has been deleted.", 4}}},
        MessageCase{"ModifiedOnBoth", [](CTestMonitor& m, CBaseRecord& r) { m.LogModifiedOnBoth(r); },
                    {{"   - The following record was modified on both PalmPilot and the Desktop:", 0}, kRecord,
                     {"     This record will be duplicated on each platform.", -1},
                     {"     Delete the unwanted record and HotSync again.", -1}}},
        MessageCase{"ModifiedOnBothArchive", [](CTestMonitor& m, CBaseRecord& r) { m.LogModifiedOnBothArchive(r); },
                    {{"   - The following record was modified on both PalmPilot and the Desktop:", 1}, kRecord,
                     {"     This record will be duplicated on each platform. The PalmPilot record marked to", -1},
                     {"     be archived was not archived.  Delete the unwanted record and HotSync again.", -1}}},
        MessageCase{"ModifiedAndDeleted", [](CTestMonitor& m, CBaseRecord& r) { m.LogModifiedAndDeleted(r); },
                    {{"   - The following record was modified on one platform and deleted on the other.", 2},
                     {"     The modified version will appear on both platforms.", -1}, kRecord}},
        MessageCase{"EventBefore1970", [](CTestMonitor& m, CBaseRecord& r) { m.LogEventMovedTo1970(r); },
                    {{"   - PalmPilot Desktop does not support events before 1970.  The following", 5},
                     {"     event was moved to 1970:", -1}, kRecord}},
        MessageCase{"ToDoBefore1970", [](CTestMonitor& m, CBaseRecord& r) { m.LogToDoMovedTo1970(r); },
                    {{"   - PalmPilot Desktop does not support To Do items before 1970. The", 5},
                     {"     following To Do item was moved to 1970:", -1}, kRecord}},
        MessageCase{"NotCopiedToPC", [](CTestMonitor& m, CBaseRecord&) { m.LogRecordsNotCopiedToPC(3, 5); },
                    {{"   - Some PalmPilot records were not copied to the Desktop. Your computer may be", 14},
                     {"     full or you may have reached the maximum allowed records on the desktop.", -1},
                     {"     To correct this situation, delete some records and HotSync again.", -1},
                     {"     Desktop = 3, PalmPilot = 5", -1}}},
        MessageCase{"NotCopiedToHH", [](CTestMonitor& m, CBaseRecord&) { m.LogRecordsNotCopiedToHH(5, 3); },
                    {{"   - Some Desktop records were not copied to PalmPilot. Your PalmPilot may be full.", 14},
                     {"     To correct this situation, delete some records and HotSync again.", -1},
                     {"     Desktop = 5, PalmPilot = 3", -1}}},
        MessageCase{"NotSorted", [](CTestMonitor& m, CBaseRecord&) { m.LogNotSorted(); },
                    {{"   - Records may not be sorted correctly on the Desktop.", 15}, kCheck}},
        // The second line of a failed write follows the file layer's last
        // error (DriverTest shows each cause).
        MessageCase{"NotArchived",
                    [](CTestMonitor& m, CBaseRecord&) {
                      // Set directly before the call, because any call in between could replace
                      // the last error and with it the second line.
                      SetLastError(ERROR_DISK_FULL);
                      m.LogNotArchived();
                    },
                    {{"   - Some or all of your deleted records were not archived.", 16}, kDiskFull}},
        MessageCase{"SaveFailed",
                    [](CTestMonitor& m, CBaseRecord&) {
                      // The same error as for NotArchived must give the same second line, so both
                      // messages choose their cause in the same way.
                      SetLastError(ERROR_DISK_FULL);
                      m.LogSaveFailed();
                    },
                    {{"   - Could not save the Desktop file.", 17}, kDiskFull}},
        MessageCase{"ClearFlagsFailed", [](CTestMonitor& m, CBaseRecord&) { m.LogClearFlagsFailed(); },
                    {{"   - Could not clear PalmPilot's status flags.", 10}, kCheck}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StringTable, HoldsTheConduitNamesAndEveryMessageText) {
  EXPECT_STREQ(ConduitStringText(3301), "Quillet Date Book");
  EXPECT_STREQ(ConduitStringText(3304), "To Do List");
  EXPECT_STREQ(ConduitStringText(3310), "Untimed");
  // An id without a text gives a null pointer; the loop below relies on this to pass over gaps in
  // the numbering.
  EXPECT_EQ(ConduitStringText(3327), nullptr);
  // every id the writers use can be loaded through the module
  CTestMonitor monitor(&NoProgress, NoProps(), TestModule());
  // Compares the text loaded through the module with the table entry for each id in the range that
  // has one, so a text that exists but cannot be loaded is found by its id.
  for (UINT id = 3305; id <= 3357; ++id) {
    if (ConduitStringText(id)) {
      EXPECT_EQ(monitor.LoadText(id), ConduitStringText(id)) << id;
    }
  }
}

TEST(RecordLine, IsCutToTheLineBuffer) {
  CTestMonitor monitor(&NoProgress, NoProps(), TestModule());
  CTestTable table;
  // 300 characters are far more than a line takes, so the text has to be cut somewhere.
  FillTable(table, {{1, 0, false, 0, std::string(300, 'y')}});
  CBaseRecord record(table, 0);
  table.GetRecordAt(0, record);
  monitor.LogCopyToPCFailed(record);
  // Header, message and record line; the index 2 below depends on this count.
  ASSERT_EQ(monitor.Logged().size(), 3u);
  EXPECT_EQ(monitor.Logged()[2].text, "       " + std::string(40, 'y'));  // the conduit's own cut
}

// Uses the full fixture because the rule needs a running session, which the cases above do
// without.
class HeaderRule : public MonitorTest {};

// Within a HotSync the header comes once, before the conduit's first message.
TEST_F(HeaderRule, HeaderPrecedesOnlyTheFirstMessageOfTheConduit) {
  // Record 1 is deleted on the handheld and changed on the desktop, record 2 is changed on both.
  // That gives two different conflict messages in one sync, and so a chance for a second header to
  // appear.
  WriteHandheld({{1, kDeleted, 0, ""}, {2, kDirty, 0, "hand"}});
  WriteDesktop({{1, fldStatusUPDATE, false, 0, "kept"}, {2, fldStatusUPDATE, false, 0, "desk"}});
  // Conflicts are reported in the log but are no error, so the result stays 0.
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  const std::string log = ReadFile(LogFile());
  // The first line is the host's start line, which is skipped; everything after it is compared
  // exactly.
  const size_t start = log.find('\n');
  ASSERT_NE(start, std::string::npos);
  // The first conflict prints "kept", the desktop's version, as the handheld's was deleted; the
  // second prints "hand", the handheld's version. The comparison runs to the end of the file, so a
  // repeated header or a line after the end entry would fail.
  EXPECT_EQ(log.substr(start + 1),
            "-- To Do List\n"
            "   - The following record was modified on one platform and deleted on the other.\n"
            "     The modified version will appear on both platforms.\n"
            "       kept\n"
            "   - The following record was modified on both PalmPilot and the Desktop:\n"
            "       hand\n"
            "     This record will be duplicated on each platform.\n"
            "     Delete the unwanted record and HotSync again.\n"
            "OK To Do List\n");
}

}  // namespace
