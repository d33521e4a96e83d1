// Fixtures for the calendar monitor's GroupWise work: a monitor whose
// desktop table, mirror, settings and clock a test sets directly, records
// built from local times, and the GroupWise store changed through gwctl.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datelink/GwiseConduitMonitor.h"
#include "datelink/GwiseSyncState.h"
#include "framework/LogMessages.h"
#include "tests/support/CalDavServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/World.h"

namespace calgw {

namespace fs = std::filesystem;

using quillet::testing::LocalTime;

using quillet::testing::LocalText;

// Lets a test describe appointments as plain values and see what a monitor made of them. Append
// turns an Appt into a table record, while Read and Rows turn records back, so expectations
// compare strings and times instead of record objects. GwTest prepares the folders, settings and
// store before it builds a monitor, because the monitor takes its settings and paths when it is
// made. Files on disk and the process environment are the state shared between gwctl, the server
// and the monitor, so TearDown has to clear the variables again.
struct Appt {
  std::string description;
  time_t start = 0;
  time_t end = 0;
  std::string groupWiseId;
  DWORD recordId = 0;
  std::string note;
  bool isPrivate = false;
  int status = 0;
  time_t dailyUntil = 0;  // a daily repeat up to this time, or none
};

// Appends `a` to `table`; the row's record is left in `r`.
inline void Append(CGwiseTable& table, const Appt& a) {
  CGwiseRecord r(table);
  // A fatal assertion returns from Append only; the calling test carries on with a table that
  // lacks this row.
  ASSERT_EQ(table.AppendBlankAppointment(r), 0);
  r.SetDescription(a.description);
  r.SetStartTime(a.start);
  r.SetEndTime(a.end);
  r.SetGroupWiseId(a.groupWiseId);
  if (a.recordId) r.SetRecordId(a.recordId);
  if (!a.note.empty()) r.SetNote(a.note);
  r.SetPrivate(a.isPrivate);
  // The third argument is the end of the repeat. A dailyUntil of 0 leaves the record without a
  // rule.
  if (a.dailyUntil) r.SetRepDaily(CDayName(1, 1, static_cast<LONG>(a.dailyUntil), 0));
  // Set after the other fields, so the record ends with the status the test asked for whatever the
  // earlier setters did to it.
  r.SetStatus(a.status);
}

inline Appt Read(CGwiseRecord& r) {
  Appt a;
  CString s;
  r.GetDescription(s);
  a.description = s.str();
  r.GetStartTime(a.start);
  r.GetEndTime(a.end);
  r.GetGroupWiseId(s);
  a.groupWiseId = s.str();
  r.GetRecordId(a.recordId);
  r.GetNote(s);
  a.note = s.str();
  a.isPrivate = r.IsPrivate() != FALSE;
  r.GetStatus(a.status);
  const CRepeateDayInfo* rule = nullptr;
  // Only a daily rule fills dailyUntil: a weekly record reads back with 0, just like one that does
  // not repeat. The rule is looked at only after GetRepeatInfo has returned 0.
  if (r.GetRepeatInfo(rule) == 0 && rule->GetRepeatType() == REPEAT_DAILY) a.dailyUntil = rule->GetEndDate();
  return a;
}

inline std::vector<Appt> Rows(CGwiseTable& table) {
  std::vector<Appt> out;
  CGwiseRecord r(table);
  // Any result other than 0 ends the loop, so a failed read looks like the end of the table.
  for (LONG row = 0; table.GetRecordAt(row, r) == 0; ++row) out.push_back(Read(r));
  return out;
}

// The pointer leads into `rows`, so keep that vector alive and unchanged while using it. The whole
// description must match, marker included ("[G] Meeting", not "Meeting"), and the first of several
// equal ones is returned.
inline const Appt* Find(const std::vector<Appt>& rows, const std::string& description) {
  for (const Appt& a : rows)
    if (a.description == description) return &a;
  return nullptr;
}

using quillet::testing::GwItem;

inline const HMODULE kModule = reinterpret_cast<HMODULE>(0x5A5A100);
inline void Progress(const char*) {}

// The monitor with its GroupWise state reachable.
class TestMonitor : public CGwiseConduitMonitor {
 public:
  using CGwiseConduitMonitor::CGwiseConduitMonitor;

  // Makes the table on first use, so a test can fill it without loading a file. Inside this class
  // the name hides the free function LocalTime(year, month, ...).
  CGwiseTable& LocalTime() {
    if (!m_LocRealTable) m_LocRealTable = std::make_unique<CGwiseTable>();
    return static_cast<CGwiseTable&>(*m_LocRealTable);
  }
  // Loads the desktop table from the Date Book file, as ObtainLocalTables does.
  LONG LoadLocal() { return LocalTime().OpenFrom(LocalFilePath().c_str(), 0); }
  using CGwiseConduitMonitor::ApplyIdJournal;
  using CGwiseConduitMonitor::IdJournalPath;
  CGwiseTable& Mirror() {
    if (!m_GroupWiseRealTable) m_GroupWiseRealTable = std::make_unique<CGwiseTable>();
    return *m_GroupWiseRealTable;
  }
  CGwiseSettings& Config() { return m_Settings; }
  // The time is captured by value: the monitor's clock stands still until SetNow is called again.
  void SetNow(time_t now) {
    GwState().clock = [now] { return now; };
  }
  LONG ConflictCount() const { return m_ConflictCount; }
  const CString& Conflict(int i) const { return m_ConflictList[static_cast<std::size_t>(i)]; }
  // `n` must not exceed the slots of m_ConflictList; nothing here checks it.
  void FillConflicts(int n) {
    for (int i = 0; i < n; ++i) m_ConflictList[static_cast<std::size_t>(i)] = CString("filler " + std::to_string(i));
    m_ConflictCount = n;
  }
  // The GroupWise side comes first, then the handheld side, each as added, modified, deleted: {0,
  // 0, 0, 7, 0, 0} means seven records added from GroupWise, and index 5 counts removals.
  std::vector<LONG> Counters() const {
    return {m_GroupWiseAdded, m_GroupWiseModified, m_GroupWiseDeleted, m_PilotAdded, m_PilotModified, m_PilotDeleted};
  }
  bool Failed() const { return m_GroupWiseFailed != FALSE; }
};

class GwTest : public quillet::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    desk_ = Root() / "desktop" / "Ann" / "datebook";
    fs::create_directories(desk_);
    fs::create_directories(WinDir());
    RegisterConduitStrings(kModule);
    WriteSettings("LOGLEVEL=9\n");
    // The store has to be chosen before gwctl runs, since TestWorld takes it from the environment
    // and "init" would otherwise prepare a different one.
    quillet::testing::UseStore(quillet::testing::CurrentStoreKind());
    Gwctl({"init"});  // a HotSync never makes the store
  }
  void TearDown() override {
    // The monitor goes first, while its strings are still registered and its folder still exists.
    monitor_.reset();
    unsetenv("QUILLET_GW_FAIL");
    unsetenv("QUILLET_GW_FAIL_AFTER");
    unsetenv("QUILLET_GW_OFFLINE");
    UnregisterConduitStrings(kModule);
    TempDirTest::TearDown();
  }

  void WriteSettings(const std::string& body) { WriteFile(WinDir() / "quillet.ini", "[GROUPWISE]\n" + body); }

  SyncProperties Properties() {
    SyncProperties props{};
    props.syncType = SYNC_TYPE_FAST;
    std::snprintf(props.directory, sizeof props.directory, "%s/", desk_.c_str());
    std::snprintf(props.localName, sizeof props.localName, "datebook.dat");
    std::snprintf(props.userName, sizeof props.userName, "Ann");
    props.remoteNames[0] = dbName_;
    return props;
  }
  // A fresh monitor (settings read now), its clock pinned to `now`.
  TestMonitor& Monitor(time_t now) {
    // Destroys the old monitor before the new one is built, so two never work on the same files at
    // once. References from an earlier call are dead from here on.
    monitor_.reset();
    monitor_ = std::make_unique<TestMonitor>(&Progress, Properties(), kModule);
    monitor_->SetNow(now);
    return *monitor_;
  }

  // The test's folder as a test world, with the store UseStore chose.
  quillet::testing::World TestWorld() const {
    quillet::testing::World w(Root());
    if (const char* store = std::getenv("QUILLET_GROUPWISE_STORE")) w.SetStore(store);
    return w;
  }
  // gwctl with the given arguments; its standard output without the line end.
  std::string Gwctl(std::vector<std::string> args) {
    const quillet::testing::RunResult r = TestWorld().Gwctl(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err;
    return quillet::testing::Printed(r);
  }
  std::string AddAppointment(const std::string& subject, time_t begin, time_t end,
                             const std::vector<std::string>& extra = {}) {
    return Gwctl(quillet::testing::AddAppointmentArgs(subject, begin, end, extra));
  }
  std::vector<GwItem> GroupWise() {
    auto listed = TestWorld().GroupWise();
    EXPECT_TRUE(listed.ok()) << listed.error;
    return listed.records;
  }
  // Commands sent since the last call.
  std::vector<std::string> Sent() {
    const std::string all = ReadFile(DriveC() / "LANTRIX.TXT");
    // seen_ is a byte offset into the growing log: with 500 bytes seen and 800 in the file, the
    // last 300 are parsed. The std::min keeps substr from throwing when the file is shorter than
    // the offset, which then gives no commands.
    const std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return quillet::testing::SentCommands(fresh);
  }

  std::string Trace() { return ReadFile(desk_ / "vantrel.log"); }
  fs::path DateBook() const { return desk_ / "datebook.dat"; }
  fs::path MirrorFile() const { return desk_ / "datebook.GWF"; }

  fs::path desk_;
  char dbName_[16] = "DatebookDB";
  std::size_t seen_ = 0;
  std::unique_ptr<TestMonitor> monitor_;
};

}  // namespace calgw
