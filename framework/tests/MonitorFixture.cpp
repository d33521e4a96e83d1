/*
 * Turns short literal records into a real handheld .pdb file and a real desktop table file, runs
 * one sync over them in process, and reads both sides back into the same plain structs, so that a
 * test can compare them with ==. A test writes the sides it needs, calls Sync, then reads them.
 * Writers and readers find their files through paths built from members such as user_, localName_
 * and dbName_, so changing one of these between a write and a read leads to another file. Sync
 * leaves the monitor's log in logged_, which LoggedTexts and Messages filter.
 */
#include "framework/tests/MonitorFixture.h"

#include <cstring>
#include <ostream>

#include "framework/ConduitEntry.h"
#include "framework/FilePaths.h"
#include "framework/LogMessages.h"
#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/table/Category.h"

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& os, const LoggedEntry& e) {
  return os << "{" << e.activity << " \"" << e.text << "\"}";
}

namespace fwtest {

std::ostream& operator<<(std::ostream& os, const HhRec& r) {
  // The int casts print the BYTE fields as numbers rather than characters. std::hex is sticky, so
  // without std::dec a category of 10 would show as "a".
  return os << "{id " << r.id << " attr 0x" << std::hex << int(r.attributes) << std::dec << " cat "
            << int(r.category) << " '" << r.text << "'}";
}
std::ostream& operator<<(std::ostream& os, const PcRec& r) {
  return os << "{id " << r.id << " st " << r.status << (r.archived ? " arch" : "") << " cat "
            << r.category << " '" << r.text << "'}";
}
std::ostream& operator<<(std::ostream& os, const Cat& c) {
  return os << "{" << c.index << " id " << c.id << " '" << c.name << "'" << (c.dirty ? " dirty" : "")
            << "}";
}

HMODULE TestModule() {
  // The static initialiser runs once per process, so the strings are registered once however many
  // tests call this. The function's own address tells which module holds the tests.
  static const HMODULE module = [] {
    HMODULE m = ConduitEntry_ModuleOf(reinterpret_cast<const void*>(&TestModule));
    RegisterConduitStrings(m);
    return m;
  }();
  return module;
}

void FillTable(CBaseTable& table, const std::vector<PcRec>& records, const std::vector<Cat>& cats) {
  CBaseRecord r(table, 0);
  for (const auto& rec : records) {
    // A failed ASSERT returns from this function alone, and it compiles here because the function
    // returns void. A successful append leaves r on the new row, which the setters below then
    // fill.
    ASSERT_EQ(table.AppendBlankRecord(r), 0);
    r.SetRecordId(rec.id);
    r.SetStatus(rec.status);
    r.SetArchiveBit(rec.archived);
    r.SetCategoryId(rec.category);
    r.SetStringField(TR_TEXT, CString(rec.text.c_str()));
  }
  for (const auto& c : cats)
    table.GetCategoryManager()->Add(CCategory(c.index, c.id, CString(c.name.c_str()), c.dirty));
}

std::vector<PcRec> TableRecords(CBaseTable& table) {
  std::vector<PcRec> out;
  CBaseRecord r(table, 0);
  for (LONG row = 0; row < table.GetRecordCount(); ++row) {
    if (table.GetRecordAt(row, r) != 0) break;
    PcRec rec;
    r.GetRecordId(rec.id);
    r.GetStatus(rec.status);
    rec.archived = r.IsArchived();
    r.GetCategoryId(rec.category);
    rec.text = RecordTextOf(r);
    out.push_back(rec);
  }
  return out;
}

std::vector<Cat> ManagerCats(CCategoryMgr& manager) {
  std::vector<Cat> out;
  int cursor = 0;
  for (CCategory* c = manager.GetFirst(cursor); c; c = manager.GetNext(cursor))
    out.push_back({c->GetIndex(), c->GetID(), c->GetName().GetString(), bool(c->IsNameDirty())});
  return out;
}

fs::path MonitorTest::BackupFile() const { return ReplaceExtension(DataFile().string(), ".bak"); }

void MonitorTest::SetUp() {
  // The base class goes first because both directories lie under Root(). SetRom follows the
  // directories because it saves its info file in HandheldDir().
  TempDirTest::SetUp();
  fs::create_directories(HandheldDir());
  fs::create_directories(DesktopDir());
  SetRom(3, 5);
  TestModule();
}

void MonitorTest::SetRom(int major, int minor) {
  rom_ = quillet::palm::MakeRomVersion(major, minor);
  quillet::palm::HandheldInfo info;
  info.userName = "Ann";
  info.romVersion = rom_;
  std::string error;
  ASSERT_TRUE(quillet::palm::Handheld(HandheldDir()).SaveInfo(info, error)) << error;
}

void MonitorTest::WriteHandheld(const std::vector<HhRec>& records, const std::vector<Cat>& cats,
                                WORD renamedMask) {
  quillet::palm::PdbFile db;
  db.name = dbName_;
  db.type = MakeFourCC("DATA");
  db.creator = MakeFourCC("tsts");
  // The seed ends one above the highest id written: ids 1, 2 and 3 give 4, and an empty list gives
  // 1.
  DWORD seed = 0;
  for (const auto& r : records) {
    quillet::palm::PdbRecord p;
    p.attributes = r.attributes;
    p.category = r.category;
    p.uniqueId = r.id;
    p.data.assign(r.text.begin(), r.text.end());
    // The text is stored with its terminator, so an empty text is one zero byte. HandheldRecords
    // stops at that zero and gets the same text back.
    p.data.push_back(0);
    db.records.push_back(p);
    seed = std::max(seed, r.id);
  }
  db.uniqueIdSeed = seed + 1;
  db.appInfo.assign(kTestAppInfoSize, 0);
  // The block starts with the two-byte big-endian renamed mask, then 16 names of 16 bytes, then
  // one id byte per category. The name of category 3 thus starts at 2 + 16 * 3 = 50. A
  // 16-character name fills its slot with no terminator, and a longer one is cut.
  CRecordConverter::PutBigWord(db.appInfo.data(), renamedMask);
  for (const auto& c : cats) {
    std::memcpy(db.appInfo.data() + 2 + 16 * c.index, c.name.data(), std::min<size_t>(c.name.size(), 16));
    db.appInfo[2 + CATEGORY_IDS_OFFSET + c.index] = BYTE(c.id);
  }
  std::string error;
  ASSERT_TRUE(quillet::palm::WritePdbFile(PdbPath(), db, error)) << error;
}

std::vector<HhRec> MonitorTest::HandheldRecords() {
  quillet::palm::PdbFile db;
  std::string error;
  EXPECT_TRUE(quillet::palm::ReadPdbFile(PdbPath(), db, error)) << error;
  std::vector<HhRec> out;
  for (const auto& p : db.records) {
    HhRec r;
    r.id = p.uniqueId;
    r.attributes = p.attributes;
    r.category = p.category;
    r.text.assign(reinterpret_cast<const char*>(p.data.data()), strnlen(reinterpret_cast<const char*>(p.data.data()), p.data.size()));
    out.push_back(r);
  }
  return out;
}

std::vector<Cat> MonitorTest::HandheldCats() {
  quillet::palm::PdbFile db;
  std::string error;
  EXPECT_TRUE(quillet::palm::ReadPdbFile(PdbPath(), db, error)) << error;
  std::vector<Cat> out;
  if (db.appInfo.size() < kTestAppInfoSize) return out;
  const WORD mask = CRecordConverter::GetBigWord(db.appInfo.data());
  for (int i = 0; i < 16; ++i) {
    const char* name = reinterpret_cast<const char*>(db.appInfo.data() + 2 + 16 * i);
    const size_t len = strnlen(name, 16);
    // The writer zeroes the whole block first, so an index it was given no name for reads back
    // empty and is skipped.
    if (len == 0) continue;
    // Bit i of the mask is the dirty flag of category i: a mask of 5 marks categories 0 and 2.
    out.push_back({i, db.appInfo[2 + CATEGORY_IDS_OFFSET + i], std::string(name, len), bool((mask >> i) & 1)});
  }
  return out;
}

void MonitorTest::WriteDesktop(const std::vector<PcRec>& records, const std::vector<Cat>& cats) {
  CTestTable table;
  FillTable(table, records, cats);
  ASSERT_EQ(table.SaveTo(DataFile().c_str()), 0);
}

void MonitorTest::WriteBackup(const std::vector<PcRec>& records) {
  CTestTable table;
  FillTable(table, records);
  ASSERT_EQ(table.SaveTo(BackupFile().c_str()), 0);
}

std::vector<PcRec> MonitorTest::DesktopRecords(const fs::path& file) {
  CTestTable table;
  // EXPECT is used because ASSERT cannot return from a function that yields a value. An empty path
  // means DataFile(); tests pass a path to read archive files.
  EXPECT_EQ(table.OpenFrom((file.empty() ? DataFile() : file).c_str(), 0), 0);
  return TableRecords(table);
}

std::vector<Cat> MonitorTest::DesktopCats() {
  CTestTable table;
  EXPECT_EQ(table.OpenFrom(DataFile().c_str(), 0), 0);
  return ManagerCats(*table.GetCategoryManager());
}

static void Progress(const char*) {}

LONG MonitorTest::Sync(LONG syncType, LONG firstSync, const std::function<void(CTestMonitor&)>& prepare,
                       const std::function<void(CTestMonitor&)>& inspect, const char* faultSwitch) {
  quillet::palm::SessionOptions options;
  options.handheldDir = HandheldDir();
  options.logFile = LogFile();
  options.pcId = 77;
  options.faultSwitch = faultSwitch != nullptr ? faultSwitch : "";
  std::string error;
  EXPECT_TRUE(quillet::palm::OpenSession(options, error)) << error;

  SyncProperties props;
  // Zeroing also terminates the two strings below, since strncpy copies at most one byte less than
  // each buffer.
  std::memset(&props, 0, sizeof props);
  props.syncType = syncType;
  const std::string dir = directory_.empty() ? DesktopDir().string() + "/" : directory_;
  std::strncpy(props.directory, dir.c_str(), sizeof props.directory - 1);
  std::strncpy(props.localName, localName_.c_str(), sizeof props.localName - 1);
  // remoteNames takes a pointer to writable characters, so the name is copied into a local that
  // outlives the monitor.
  std::string dbName = dbName_;
  props.remoteNames[0] = dbName.data();
  props.creator = MakeFourCC("tsts");
  props.dbType = MakeFourCC("DATA");
  props.firstSync = firstSync;

  LONG result;
  {
    // The inner block destroys the monitor before the session closes. The log is copied out while
    // the monitor still exists, and inspect sees the state after the dispatch.
    CTestMonitor monitor(&Progress, props, TestModule());
    if (prepare) prepare(monitor);
    result = monitor.Dispatch();
    logged_ = monitor.Logged();
    if (inspect) inspect(monitor);
  }
  quillet::palm::CloseSession(error);
  return result;
}

std::vector<std::string> MonitorTest::LoggedTexts() const {
  std::vector<std::string> out;
  for (const auto& e : logged_) out.push_back(e.text);
  return out;
}

std::vector<LoggedEntry> MonitorTest::Messages() const {
  std::vector<LoggedEntry> out;
  for (const auto& e : logged_)
    if (e.activity >= -1 && e.activity <= 17) out.push_back(e);
  return out;
}

}  // namespace fwtest
