// The per-record rule, the send step, and the four passes end to end.
#include <algorithm>
#include <cstring>

#include "framework/FrameworkCodes.h"
#include "framework/tests/MonitorFixture.h"
#include "platform/palm/sync/HotSyncSession.h"

namespace fs = std::filesystem;
using namespace fwtest;

namespace {

// Rows are ordered by id, then text, then status, so two rows with id 0 still get a fixed order.
// Archive flag and category are no part of the key, but the == on the results still compares them.
std::vector<PcRec> Sorted(std::vector<PcRec> v) {
  std::sort(v.begin(), v.end(), [](const PcRec& a, const PcRec& b) {
    return std::tie(a.id, a.text, a.status) < std::tie(b.id, b.text, b.status);
  });
  return v;
}

// Activities of the messages' first lines (the header and continuation
// lines left out).
std::vector<int> MessageCodes(const std::vector<LoggedEntry>& logged) {
  // One conflict may log several lines, yet adds one number here. The five entries expected in
  // BothChangedDifferentlyNamesTheHandheldRecord, for example, reduce to {0}, because the other
  // four carry -1.
  std::vector<int> out;
  for (const auto& e : logged)
    if (e.activity >= 0 && e.activity <= 17) out.push_back(e.activity);
  return out;
}

// Zeroing leaves every property but the sync type at zero. The send test below must therefore set
// the remote database name itself.
SyncProperties Props(LONG syncType) {
  SyncProperties props;
  std::memset(&props, 0, sizeof props);
  props.syncType = syncType;
  return props;
}

void NoProgress(const char*) {}

// One row of the decision table: a handheld record meets a desktop table and a backup table, and
// the remaining fields give the expected state of both tables, the messages and the handheld
// record. hStatusAfter is the status the rule leaves on the handheld record object, which need not
// be the status it came in with: NewOnHandheld goes from kUpd to kNone, while ModifiedBothEqual
// stays at kUpd.
struct RuleCase {
  // Becomes the last part of the test's name, so it must be unique within its suite and hold only
  // letters, digits or underscores.
  const char* name;
  LONG syncType;
  PcRec h;                       // the handheld record as unpacked
  std::vector<PcRec> desktop;    // before
  std::vector<PcRec> backup;
  std::vector<PcRec> desktopAfter;
  std::vector<PcRec> archiveAfter;
  std::vector<int> messages;
  int hStatusAfter;
};

constexpr int kNone = fldStatusNONE, kAdd = fldStatusADD, kUpd = fldStatusUPDATE, kDel = fldStatusDELETE,
              kPend = fldStatusPENDING;
constexpr bool A = true;  // archived
// These are activity numbers of logged messages, not record statuses, and are compared with what
// MessageCodes returns.
constexpr int kDeletedOnOne = 2, kBothArchive = 1, kBoth = 0;

// Runs on tables in memory, with no session and no files, so a failure here points at the rule and
// not at reading or sending. Both suites below feed it.
class SynchronizeRecordRule : public ::testing::TestWithParam<RuleCase> {};

// Two cases show the pattern. In ModifiedBothDifferently both sides hold record 10 with status
// kUpd, as "h" and "p". The desktop's version becomes {0, kAdd, "p"}, ready to be sent as a new
// record, the handheld's takes over id 10 with kNone, and message 0 is logged. In
// ArchivedTwinModified the desktop's change wins over the handheld's archiving: the row stays
// kUpd, nothing is archived, and message 2 is logged.
TEST_P(SynchronizeRecordRule, DecidesOneHandheldRecord) {
  const RuleCase& c = GetParam();
  CTestMonitor monitor(&NoProgress, Props(c.syncType), TestModule());
  auto local = std::make_unique<CTestTable>();
  auto backup = std::make_unique<CTestTable>();
  FillTable(*local, c.desktop);
  FillTable(*backup, c.backup);
  CTestTable remote;
  // The raw pointer is taken before the move, because local is null afterwards while p still has
  // to be bound to that table.
  CTestTable* localTable = local.get();
  monitor.SetLocalTable(std::move(local));
  monitor.SetArchiveTable(std::make_unique<CTestTable>());
  monitor.SetBackupTable(std::move(backup));

  // Only h is put on a row before the call. p and b are merely bound to their tables and reach the
  // rule with no row chosen here.
  CBaseRecord h(remote, 0), p(*localTable, 0), b(*monitor.BackupTable(), 0);
  FillTable(remote, {c.h});
  ASSERT_EQ(remote.GetRecordAt(0, h), 0);

  EXPECT_EQ(monitor.SynchronizeRecord(h, p, b), 0);
  // The desktop rows are sorted because a case fixes which rows remain, not their order. The
  // archive needs no sorting, as no case expects more than one row in it.
  EXPECT_EQ(Sorted(TableRecords(*monitor.LocalTable())), Sorted(c.desktopAfter));
  EXPECT_EQ(TableRecords(*monitor.ArchiveTable()), c.archiveAfter);
  EXPECT_EQ(MessageCodes(monitor.Logged()), c.messages) << ::testing::PrintToString(monitor.Logged());
  int status = -1;
  h.GetStatus(status);
  EXPECT_EQ(status, c.hStatusAfter);
}

// h: {id, status, archived, category, text}; every twin has id 10.
INSTANTIATE_TEST_SUITE_P(
    Branches, SynchronizeRecordRule,
    ::testing::Values(
        // ---- the handheld archived its record
        RuleCase{"ArchivedNoTwin", 0, {10, kDel, A, 0, "h"}, {}, {}, {}, {{10, kNone, false, 0, "h"}}, {}, kNone},
        RuleCase{"ArchivedTwinUnchanged", 0, {10, kDel, A, 0, "h"}, {{10, kNone, false, 0, "p"}}, {},
                 {{10, kPend, false, 0, "p"}}, {{10, kNone, false, 0, "h"}}, {}, kNone},
        RuleCase{"ArchivedTwinModified", 0, {10, kDel, A, 0, "h"}, {{10, kUpd, false, 0, "p"}}, {},
                 {{10, kUpd, false, 0, "p"}}, {}, {kDeletedOnOne}, kDel},
        RuleCase{"ArchivedSlowUnchangedDiffersFromBackupEqualsTwin", 1, {10, kNone, A, 0, "x"},
                 {{10, kUpd, false, 0, "x"}}, {{10, kNone, false, 0, "old"}},
                 {{10, kPend, false, 0, "x"}}, {{10, kNone, false, 0, "x"}}, {}, kNone},
        RuleCase{"ArchivedModifiedDiffersFromModifiedTwin", 0, {10, kUpd, A, 0, "h"}, {{10, kUpd, false, 0, "p"}}, {},
                 {{0, kAdd, false, 0, "p"}, {10, kUpd, false, 0, "h"}}, {}, {kBothArchive}, kUpd},
        // ---- the handheld deleted its record
        RuleCase{"DeletedNoTwin", 0, {10, kDel, false, 0, ""}, {{11, kNone, false, 0, "o"}}, {},
                 {{11, kNone, false, 0, "o"}}, {}, {}, kDel},
        RuleCase{"DeletedTwinArchived", 0, {10, kDel, false, 0, ""}, {{10, kNone, A, 0, "p"}}, {},
                 {{10, kPend, false, 0, "p"}}, {{10, kNone, false, 0, "p"}}, {}, kDel},
        RuleCase{"DeletedTwinModified", 0, {10, kDel, false, 0, ""}, {{10, kUpd, false, 0, "p"}}, {},
                 {{10, kUpd, false, 0, "p"}}, {}, {kDeletedOnOne}, kDel},
        RuleCase{"DeletedTwinUnchanged", 0, {10, kDel, false, 0, ""}, {{10, kNone, false, 0, "p"}}, {},
                 {{10, kPend, false, 0, "p"}}, {}, {}, kDel},
        // ---- added, modified or unchanged on the handheld
        RuleCase{"NewOnHandheld", 0, {10, kUpd, false, 0, "h"}, {}, {}, {{10, kNone, false, 0, "h"}}, {}, {}, kNone},
        RuleCase{"UnchangedEqualsBackupTwinPending", 1, {10, kNone, false, 0, "h"}, {{10, kPend, false, 0, "h"}},
                 {{10, kNone, false, 0, "h"}}, {{10, kNone, false, 0, "h"}}, {}, {}, kNone},
        RuleCase{"UnchangedDiffersFromBackupCountsAsModified", 1, {10, kNone, false, 0, "new"},
                 {{10, kPend, false, 0, "old"}}, {{10, kNone, false, 0, "old"}}, {{10, kNone, false, 0, "new"}}, {}, {},
                 kNone},
        RuleCase{"UnchangedMissingFromBackupCountsAsModified", 0, {10, kNone, false, 0, "new"},
                 {{10, kNone, false, 0, "old"}}, {}, {{10, kNone, false, 0, "new"}}, {}, {}, kNone},
        RuleCase{"ModifiedTwinDeleted", 0, {10, kUpd, false, 0, "h"}, {{10, kDel, false, 0, "p"}}, {},
                 {{10, kNone, false, 0, "h"}}, {}, {kDeletedOnOne}, kNone},
        RuleCase{"ModifiedBothEqual", 0, {10, kUpd, false, 0, "same"}, {{10, kUpd, false, 0, "same"}}, {},
                 {{10, kNone, false, 0, "same"}}, {}, {}, kUpd},
        RuleCase{"ModifiedBothEqualTwinArchived", 0, {10, kUpd, false, 0, "same"}, {{10, kUpd, A, 0, "same"}}, {},
                 {{10, kDel, false, 0, "same"}}, {{10, kNone, false, 0, "same"}}, {}, kUpd},
        RuleCase{"ModifiedBothDifferently", 0, {10, kUpd, false, 0, "h"}, {{10, kUpd, false, 0, "p"}}, {},
                 {{0, kAdd, false, 0, "p"}, {10, kNone, false, 0, "h"}}, {}, {kBoth}, kNone},
        RuleCase{"UnchangedTwinArchived", 1, {10, kNone, false, 0, "h"}, {{10, kNone, A, 0, "h"}},
                 {{10, kNone, false, 0, "h"}}, {{10, kDel, false, 0, "h"}}, {{10, kNone, false, 0, "h"}}, {}, kNone},
        RuleCase{"UnchangedTwinModifiedStaysForTheSend", 1, {10, kNone, false, 0, "h"}, {{10, kUpd, false, 0, "p"}},
                 {{10, kNone, false, 0, "h"}}, {{10, kUpd, false, 0, "p"}}, {}, {}, kNone},
        RuleCase{"AddedWithTwinChangesNothing", 0, {10, kAdd, false, 0, "h"}, {{10, kUpd, false, 0, "p"}}, {},
                 {{10, kUpd, false, 0, "p"}}, {}, {}, kAdd}),
    [](const auto& p) { return std::string(p.param.name); });

// Marked changed on the handheld, but as the last HotSync left it (its
// backup copy): only the desktop changed it, and its change goes to the
// handheld; changed for real, both versions stay.
INSTANTIATE_TEST_SUITE_P(MarkWithoutChange, SynchronizeRecordRule,
                         ::testing::Values(RuleCase{"SameAsBackup",
                                                    0,
                                                    {10, kUpd, false, 0, "old"},
                                                    {{10, kUpd, false, 0, "p"}},
                                                    {{10, kNone, false, 0, "old"}},
                                                    {{10, kUpd, false, 0, "p"}},
                                                    {},
                                                    {},
                                                    kUpd},
                                           RuleCase{"DiffersFromBackup",
                                                    0,
                                                    {10, kUpd, false, 0, "h"},
                                                    {{10, kUpd, false, 0, "p"}},
                                                    {{10, kNone, false, 0, "old"}},
                                                    {{0, kAdd, false, 0, "p"}, {10, kNone, false, 0, "h"}},
                                                    {},
                                                    {kBoth},
                                                    kNone}),
                         [](const auto& p) { return std::string(p.param.name); });

// The table-driven cases look only at message numbers; this one fixes the whole text and its
// order. The record is named by the handheld's text "hand", not the desktop's "desk", and activity
// 0 sits on the one line that states the conflict. The header and the other lines carry -1.
TEST(SynchronizeRecordMessages, BothChangedDifferentlyNamesTheHandheldRecord) {
  CTestMonitor monitor(&NoProgress, Props(0), TestModule());
  auto local = std::make_unique<CTestTable>();
  FillTable(*local, {{10, kUpd, false, 0, "desk"}});
  CTestTable* localTable = local.get();
  monitor.SetLocalTable(std::move(local));
  monitor.SetArchiveTable(std::make_unique<CTestTable>());
  monitor.SetBackupTable(std::make_unique<CTestTable>());
  CTestTable remote;
  FillTable(remote, {{10, kUpd, false, 0, "hand"}});
  CBaseRecord h(remote, 0), p(*localTable, 0), b(*monitor.BackupTable(), 0);
  remote.GetRecordAt(0, h);
  ASSERT_EQ(monitor.SynchronizeRecord(h, p, b), 0);
  EXPECT_EQ(monitor.Logged(),
            (std::vector<LoggedEntry>{
                {"-- To Do List", -1},
                {"   - The following record was modified on both PalmPilot and the Desktop:", 0},
                {"       hand", -1},
                {"     This record will be duplicated on each platform.", -1},
                {"     Delete the unwanted record and HotSync again.", -1}}));
}

// ---- the send step ----------------------------------------------------------------

struct SendCase {
  const char* name;
  std::vector<PcRec> desktop;
  std::vector<HhRec> handheldAfter;  // the handheld starts with ids 1..3 ("one", "two", "three")
  std::vector<PcRec> desktopAfter;   // ids 0 stand for "the id the handheld gave"
  std::vector<PcRec> archiveAfter;
  std::vector<int> messages;
  LONG result = 0;
};

// The attributes are 0, so nothing is marked changed on the handheld and the differences after a
// send come from the desktop rows. The test body treats ids above 3 as newly given by the
// handheld, so another row here means raising that limit too.
const std::vector<HhRec> kHandheld = {{1, 0, 0, "one"}, {2, 0, 0, "two"}, {3, 0, 0, "three"}};

// MonitorTest already brings the gtest base class, so only the parameter interface is added.
// TestWithParam would bring in a second one.
class SendChanges : public MonitorTest, public ::testing::WithParamInterface<SendCase> {};

// Calls SendChangesToHH alone instead of going through Sync, so no handheld record is run through
// the per-record rule first and a case shows the effect of the desktop statuses by themselves. The
// test therefore does by hand what Sync and Dispatch would do: open the session, obtain the remote
// tables, supply the local and archive tables, and close the database.
TEST_P(SendChanges, SendsTheDesktopsChangesToTheHandheld) {
  const SendCase& c = GetParam();
  WriteHandheld(kHandheld);
  quillet::palm::SessionOptions options;
  options.handheldDir = HandheldDir();
  options.faultSwitch = "";
  std::string error;
  ASSERT_TRUE(quillet::palm::OpenSession(options, error)) << error;
  SyncProperties props = Props(0);
  // remoteNames needs writable characters, which a string literal does not offer. The text has to
  // equal the default of dbName_, since WriteHandheld named the .pdb file after it.
  static char name[] = "TestRecDB";
  props.remoteNames[0] = name;
  LONG result;
  // Declared outside the block because the tables belong to the monitor and go away with it.
  std::vector<PcRec> desktopAfter, archiveAfter;
  std::vector<LoggedEntry> logged;
  {
    CTestMonitor monitor(&NoProgress, props, TestModule());
    ASSERT_EQ(monitor.ObtainRemoteTables(), 0);
    auto local = std::make_unique<CTestTable>();
    FillTable(*local, c.desktop);
    CTestTable* localTable = local.get();
    monitor.SetLocalTable(std::move(local));
    monitor.SetArchiveTable(std::make_unique<CTestTable>());
    CBaseRecord p(*localTable, 0);
    result = monitor.SendChangesToHH(p);
    desktopAfter = TableRecords(*monitor.LocalTable());
    archiveAfter = TableRecords(*monitor.ArchiveTable());
    logged = monitor.Logged();
    // Dispatch does not run here, so the test closes the handle itself, while the monitor and the
    // session still exist.
    SyncCloseDB(monitor.DbHandle());
  }
  // The session is closed before HandheldRecords opens the .pdb file, so the comparison sees what
  // the finished session left on disk.
  ASSERT_TRUE(quillet::palm::CloseSession(error)) << error;

  EXPECT_EQ(result, c.result);
  const auto handheld = HandheldRecords();
  std::vector<HhRec> handheldWithoutIds = handheld;
  std::vector<HhRec> expected = c.handheldAfter;
  // New records get ids the handheld chooses: compare them by text.
  for (auto& r : handheldWithoutIds)
    if (r.id > 3) r.id = 0;
  // This side is compared in file order, with new ids set to 0. A "fresh" record that came back
  // with id 4 thus matches {0, 0, 0, "fresh"}, and it must stand after the records that were there
  // before.
  EXPECT_EQ(handheldWithoutIds, expected);
  for (auto& r : desktopAfter) {
    // The id is checked before it is erased: the handheld must hold a record with the same id and
    // the same text. In ModifiedWhoseTwinIsGoneReturnsAsNew the row starts with id 7, which the
    // handheld does not have, so the row passes only if it took the id its new copy was given.
    if (r.id > 3) {
      EXPECT_TRUE(std::any_of(handheld.begin(), handheld.end(), [&](const HhRec& h) { return h.id == r.id && h.text == r.text; })) << r;
      r.id = 0;
    }
  }
  // Sorting must follow the erasing of the ids, because the expected rows are sorted with id 0.
  EXPECT_EQ(Sorted(desktopAfter), Sorted(c.desktopAfter));
  EXPECT_EQ(archiveAfter, c.archiveAfter);
  EXPECT_EQ(MessageCodes(logged), c.messages) << ::testing::PrintToString(logged);
}

// EveryGroupInOneSend covers the statuses together. Of five desktop rows, "two" is deleted on both
// sides and "gone" moves to the archive, which leaves three. On the handheld, record 2 disappears,
// record 3 is replaced in place and "fresh" is appended, which also makes three. In the two cases
// with a 3000-character text, packing fails: the handheld stays as it was and the row keeps kAdd
// or kUpd, so the change is still marked as unsent.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SendChanges,
    ::testing::Values(
        SendCase{"ArchivedLeavesBothAndIsArchived",
                 {{1, kNone, A, 0, "one"}},
                 {{2, 0, 0, "two"}, {3, 0, 0, "three"}}, {}, {{1, kNone, false, 0, "one"}}, {}},
        SendCase{"ArchivedNeverOnTheHandheld", {{0, kAdd, A, 0, "new"}}, kHandheld, {}, {{0, kNone, false, 0, "new"}}, {}},
        SendCase{"DeletedLeavesBoth", {{2, kDel, false, 0, "two"}}, {{1, 0, 0, "one"}, {3, 0, 0, "three"}}, {}, {}, {}},
        SendCase{"DeletedWithoutHandheldTwinIsReported", {{9, kDel, false, 0, "nine"}}, kHandheld, {}, {}, {12}},
        SendCase{"PendingLeavesTheDesktopOnly", {{1, kPend, false, 0, "one"}}, kHandheld, {}, {}, {}},
        SendCase{"AddedGoesToTheHandheldAndTakesItsId",
                 {{0, kAdd, false, 0, "fresh"}},
                 {{1, 0, 0, "one"}, {2, 0, 0, "two"}, {3, 0, 0, "three"}, {0, 0, 0, "fresh"}},
                 {{0, kNone, false, 0, "fresh"}}, {}, {}},
        SendCase{"ModifiedReplacesItsTwin",
                 {{3, kUpd, false, 0, "THREE"}},
                 {{1, 0, 0, "one"}, {2, 0, 0, "two"}, {3, 0, 0, "THREE"}},
                 {{3, kNone, false, 0, "THREE"}}, {}, {}},
        SendCase{"ModifiedWhoseTwinIsGoneReturnsAsNew",
                 {{7, kUpd, false, 0, "seven"}},
                 {{1, 0, 0, "one"}, {2, 0, 0, "two"}, {3, 0, 0, "three"}, {0, 0, 0, "seven"}},
                 {{0, kNone, false, 0, "seven"}}, {}, {}},
        SendCase{"AddedTooBigIsReportedAndKeepsItsStatus",
                 {{0, kAdd, false, 0, std::string(3000, 'z')}}, kHandheld,
                 {{0, kAdd, false, 0, std::string(3000, 'z')}}, {}, {9}, FWERR_PACK},
        SendCase{"ModifiedTooBigIsReportedAndKeepsItsStatus",
                 {{2, kUpd, false, 0, std::string(3000, 'z')}}, kHandheld,
                 {{2, kUpd, false, 0, std::string(3000, 'z')}}, {}, {11}, FWERR_PACK},
        SendCase{"UnchangedStays", {{1, kNone, false, 0, "one"}}, kHandheld, {{1, kNone, false, 0, "one"}}, {}, {}},
        SendCase{"EveryGroupInOneSend",
                 {{1, kNone, false, 0, "one"}, {0, kAdd, false, 0, "fresh"}, {2, kDel, false, 0, "two"},
                  {3, kUpd, false, 0, "THREE"}, {0, kNone, A, 0, "gone"}},
                 {{1, 0, 0, "one"}, {3, 0, 0, "THREE"}, {0, 0, 0, "fresh"}},
                 {{1, kNone, false, 0, "one"}, {0, kNone, false, 0, "fresh"}, {3, kNone, false, 0, "THREE"}},
                 {{0, kNone, false, 0, "gone"}}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- whole passes --------------------------------------------------------------------

class PassTest : public MonitorTest {};

// Record 2 is unchanged on the desktop and present in the backup, yet the handheld has neither the
// record nor a deletion mark for it. Its absence from the full read is the only sign that it was
// deleted.
TEST_F(PassTest, SlowSyncDeletesDesktopRecordsTheHandheldNoLongerHas) {
  WriteHandheld({{1, 0, 0, "one"}, {3, 0, 0, "three"}});
  WriteDesktop({{1, 0, false, 0, "one"}, {2, 0, false, 0, "two"}, {3, 0, false, 0, "three"}});
  WriteBackup({{1, 0, false, 0, "one"}, {2, 0, false, 0, "two"}, {3, 0, false, 0, "three"}});
  ASSERT_EQ(Sync(SYNC_TYPE_SLOW), 0);
  EXPECT_EQ(DesktopRecords(), (std::vector<PcRec>{{1, 0, false, 0, "one"}, {3, 0, false, 0, "three"}}));
}

// A HotSync cut after a desktop record reached the handheld and before the
// desktop file recorded its id: the slow sync that follows takes the
// handheld's copy for it instead of sending the record again, also when
// the cut HotSync was the handheld's first (it still counts as never synced).
TEST_F(PassTest, SlowSyncRecognisesADesktopRecordTheHandheldAlreadyHas) {
  // Both sides and the backup are written anew in each round, because the sync of the round before
  // has changed them.
  for (LONG firstSync : {0, 2}) {
    WriteHandheld({{1, 0, 0, "one"}, {2, 0, 0, "sent"}});
    WriteDesktop({{1, 0, false, 0, "one"},
                  {0, fldStatusADD, false, 0, "sent"},
                  {0, fldStatusADD, false, 0, "not yet"}});
    // The backup holds record 1 alone, so the handheld's record 2 matches nothing by id, neither
    // here nor on the desktop. Only its text ties it to the desktop row "sent", which still has id
    // 0.
    WriteBackup({{1, 0, false, 0, "one"}});
    ASSERT_EQ(Sync(SYNC_TYPE_SLOW, firstSync), 0);
    const auto handheld = HandheldRecords();
    // Three means "one", "sent" and the newly sent "not yet". Sending "sent" a second time would
    // make four.
    ASSERT_EQ(handheld.size(), 3u) << firstSync;
    EXPECT_EQ(
        std::count_if(handheld.begin(), handheld.end(), [](const HhRec& r) { return r.text == "sent"; }), 1);
    EXPECT_EQ(std::count_if(handheld.begin(), handheld.end(), [](const HhRec& r) { return r.text == "one"; }),
              1);
    const auto desktop = DesktopRecords();
    ASSERT_EQ(desktop.size(), 3u) << firstSync;
    // The row must have taken id 2 from the handheld's copy and lost its add status; otherwise the
    // next sync would again see a record to be added.
    EXPECT_TRUE(std::count(desktop.begin(), desktop.end(), PcRec{2, 0, false, 0, "sent"})) << firstSync;
  }
}

// A record the handheld marked changed without changing it, deleted on the
// desktop, is deleted; a real change keeps it (message 3334).
TEST_F(PassTest, OnlyARealHandheldChangeKeepsARecordTheDesktopDeleted) {
  WriteHandheld({{1, kDirty, 0, "touched"}, {2, kDirty, 0, "changed"}});
  // No backup is written, so the deleted desktop rows are what the handheld's texts can be
  // compared with. "touched" is the same on both sides, so the deletion stands. "changed" differs
  // from "before", so the record survives under id 2 with the handheld's text and logs message 2.
  WriteDesktop({{1, fldStatusDELETE, false, 0, "touched"}, {2, fldStatusDELETE, false, 0, "before"}});
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  std::vector<std::string> handheld;
  for (const auto& r : HandheldRecords()) handheld.push_back(r.text);
  EXPECT_EQ(handheld, (std::vector<std::string>{"changed"}));
  EXPECT_EQ(DesktopRecords(), (std::vector<PcRec>{{2, 0, false, 0, "changed"}}));
  EXPECT_EQ(MessageCodes(logged_), (std::vector<int>{2}));
}

// Follows a conflict through rule and send. The rule gives the handheld's text id 1 on the desktop
// and turns the desktop's text into a new record, and the send then appends that to the handheld.
// Two records on each side thus become three, and the desktop's version is found at handheld[2].
TEST_F(PassTest, BothSidesChangedTheSameRecordDifferently) {
  WriteHandheld({{1, kDirty, 0, "handheld's"}, {2, 0, 0, "two"}});
  WriteDesktop({{1, kUpd, false, 0, "desktop's"}, {2, 0, false, 0, "two"}});
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  const auto desktop = DesktopRecords();
  ASSERT_EQ(desktop.size(), 3u);
  const auto handheld = HandheldRecords();
  ASSERT_EQ(handheld.size(), 3u);
  // Attributes of 0 show that the sync also cleared the dirty mark, so the record will not count
  // as changed next time.
  EXPECT_EQ(handheld[0], (HhRec{1, 0, 0, "handheld's"}));
  EXPECT_EQ(handheld[2].text, "desktop's");  // the desktop's version arrived as a new record
  EXPECT_TRUE(std::count_if(desktop.begin(), desktop.end(),
                            [&](const PcRec& r) { return r.id == handheld[2].id && r.text == "desktop's"; }));
  EXPECT_EQ(MessageCodes(logged_), (std::vector<int>{0}));
}

// The rule keeps the modified desktop row and logs message 2. As its twin is deleted on the
// handheld, the send adds it as a new record behind "two", and the desktop row must carry the id
// of that new copy.
TEST_F(PassTest, ModifiedOnTheDesktopAndDeletedOnTheHandheldSurvivesOnBoth) {
  WriteHandheld({{1, kDeleted, 0, ""}, {2, 0, 0, "two"}});
  WriteDesktop({{1, kUpd, false, 0, "kept"}, {2, 0, false, 0, "two"}});
  ASSERT_EQ(Sync(SYNC_TYPE_FAST), 0);
  EXPECT_EQ(MessageCodes(logged_), (std::vector<int>{2}));
  const auto handheld = HandheldRecords();
  ASSERT_EQ(handheld.size(), 2u);
  EXPECT_EQ(handheld[1].text, "kept");
  const auto desktop = DesktopRecords();
  ASSERT_EQ(desktop.size(), 2u);
  EXPECT_TRUE(std::count_if(desktop.begin(), desktop.end(),
                            [&](const PcRec& r) { return r.id == handheld[1].id && r.text == "kept"; }));
}

// Four handheld records take four paths: 1 is copied with its category, 2 is dropped, 3 goes to
// the archive file only, and 4 is copied with its line break widened from \n to \r\n. The
// desktop's own record 9 does not survive. Afterwards the handheld has lost 2 and 3, and record 4
// is no longer dirty.
TEST_F(PassTest, HandheldOverwritesTheDesktop) {
  WriteHandheld({{1, 0, 2, "one"}, {2, kDeleted, 0, ""}, {3, kArchived, 0, "old"}, {4, kDirty, 0, "line\nbreak"}});
  WriteDesktop({{9, 0, false, 0, "desktop only"}});
  ASSERT_EQ(Sync(SYNC_TYPE_HH_TO_PC), 0);
  EXPECT_EQ(DesktopRecords(), (std::vector<PcRec>{{1, 0, false, 2, "one"}, {4, 0, false, 0, "line\r\nbreak"}}));
  EXPECT_EQ(DesktopRecords(DesktopDir() / "Unfiled.TRA"), (std::vector<PcRec>{{3, 0, false, 0, "old"}}));
  EXPECT_EQ(HandheldRecords(), (std::vector<HhRec>{{1, 0, 2, "one"}, {4, 0, 0, "line\nbreak"}}));
}

// The mirror case: only record 5 reaches the handheld, with \r\n narrowed to \n. Record 6 is
// dropped and 7 goes to the archive file.
TEST_F(PassTest, DesktopOverwritesTheHandheld) {
  WriteHandheld({{1, 0, 0, "handheld only"}});
  WriteDesktop({{5, 0, false, 1, "a\r\nb"}, {6, kDel, false, 0, "deleted"}, {7, 0, A, 0, "archived"}});
  ASSERT_EQ(Sync(SYNC_TYPE_PC_TO_HH), 0);
  const auto handheld = HandheldRecords();
  ASSERT_EQ(handheld.size(), 1u);
  EXPECT_EQ(handheld[0].text, "a\nb");
  EXPECT_EQ(handheld[0].category, 1);
  // The handheld may give the record another id than 5, so the expected row takes its id from what
  // the handheld now holds.
  EXPECT_EQ(DesktopRecords(), (std::vector<PcRec>{{handheld[0].id, 0, false, 1, "a\r\nb"}}));
  EXPECT_EQ(DesktopRecords(DesktopDir() / "Unfiled.TRA"), (std::vector<PcRec>{{7, 0, false, 0, "archived"}}));
}

TEST_F(PassTest, UnpackFailureEndsThePassWith4112) {
  const struct {
    LONG syncType;
    std::vector<int> messages;  // reading by index reports every end but the last record;
                                // the count check runs after any failure but a lost cable
  } cases[] = {{SYNC_TYPE_FAST, {14}}, {SYNC_TYPE_SLOW, {8, 14}}, {SYNC_TYPE_HH_TO_PC, {8, 14}}};
  for (const auto& c : cases) {
    // The record that fails is the second one, so the pass has already met a good record when it
    // has to stop.
    WriteHandheld({{1, kDirty, 0, "fine"}, {2, kDirty, 0, "broken"}});
    WriteDesktop({{1, 0, false, 0, "fine"}});
    // Comparing the raw bytes shows that a failed pass leaves the desktop file exactly as it was,
    // including anything TableRecords does not read.
    const auto before = ReadFile(DataFile());
    EXPECT_EQ(Sync(c.syncType, 0, [](CTestMonitor& m) { m.Converter().m_FailUnpackText = "broken"; }), FWERR_UNPACK)
        << c.syncType;
    EXPECT_EQ(MessageCodes(logged_), c.messages) << c.syncType << ::testing::PrintToString(logged_);
    EXPECT_EQ(ReadFile(DataFile()), before) << c.syncType;
  }
}

TEST_F(PassTest, NoRecordBufferMeansNoRecordMoves) {
  WriteHandheld({{1, kDirty, 0, "one"}});
  EXPECT_EQ(Sync(SYNC_TYPE_SLOW, 0, [](CTestMonitor& m) { m.SetRecordBufferSize(0); }), FWERR_NO_MEMORY);
  // The test never writes a desktop file, so one could exist here only if the pass had saved its
  // table despite the error.
  EXPECT_FALSE(fs::exists(DataFile()));
}

}  // namespace
