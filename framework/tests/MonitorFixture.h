// MonitorFixture: a handheld directory, a desktop directory and one run of
// the test conduit's monitor against them, in process, through a real
// HotSync session and real .pdb and table files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/tests/TestConduit.h"
#include "platform/palm/Conduit.h"
#include "platform/palm/sync/Pdb.h"
#include "tests/support/TestEnv.h"

std::ostream& operator<<(std::ostream& os, const LoggedEntry& e);

namespace fwtest {

// A handheld record as the file holds it.
struct HhRec {
  DWORD id = 0;
  BYTE attributes = 0;
  BYTE category = 0;
  std::string text;
  bool operator==(const HhRec&) const = default;
};

// A desktop record as the table holds it.
struct PcRec {
  DWORD id = 0;
  int status = 0;
  bool archived = false;
  int category = 0;
  std::string text;
  bool operator==(const PcRec&) const = default;
};

struct Cat {
  int index;
  int id;
  std::string name;
  bool dirty = false;
  bool operator==(const Cat&) const = default;
};

std::ostream& operator<<(std::ostream& os, const HhRec& r);
std::ostream& operator<<(std::ostream& os, const PcRec& r);
std::ostream& operator<<(std::ostream& os, const Cat& c);

constexpr BYTE kDirty = RECATTR_DIRTY;
constexpr BYTE kDeleted = RECATTR_DELETED;
constexpr BYTE kArchived = RECATTR_DELETED | RECATTR_ARCHIVE;

// The module the tests' string table is registered under.
HMODULE TestModule();

// Fills `table` with records and categories.
void FillTable(CBaseTable& table, const std::vector<PcRec>& records, const std::vector<Cat>& cats = {});
std::vector<PcRec> TableRecords(CBaseTable& table);
std::vector<Cat> ManagerCats(CCategoryMgr& manager);

class MonitorTest : public quillet::testing::TempDirTest {
 protected:
  void SetUp() override;

  std::filesystem::path HandheldDir() const { return Root() / "handheld"; }
  std::filesystem::path DesktopRoot() const { return Root() / "desk"; }
  std::filesystem::path DesktopDir() const { return DesktopRoot() / user_ / subfolder_; }
  std::filesystem::path DataFile() const { return DesktopDir() / localName_; }
  std::filesystem::path BackupFile() const;
  std::filesystem::path PdbPath() const { return HandheldDir() / (dbName_ + ".pdb"); }
  std::filesystem::path LogFile() const { return DesktopRoot() / user_ / "HotSync.log"; }

  void SetRom(int major, int minor);
  // Writes the handheld database; categories go to its application block.
  void WriteHandheld(const std::vector<HhRec>& records, const std::vector<Cat>& cats = {},
                     WORD renamedMask = 0);
  std::vector<HhRec> HandheldRecords();
  std::vector<Cat> HandheldCats();
  void WriteDesktop(const std::vector<PcRec>& records, const std::vector<Cat>& cats = {});
  void WriteBackup(const std::vector<PcRec>& records);
  std::vector<PcRec> DesktopRecords(const std::filesystem::path& file = {});
  std::vector<Cat> DesktopCats();

  // One OpenConduit-like run: session, monitor, dispatch, close. `inspect`
  // runs on the monitor after the dispatch, before it is destroyed.
  LONG Sync(LONG syncType, LONG firstSync = 0, const std::function<void(CTestMonitor&)>& prepare = {},
            const std::function<void(CTestMonitor&)>& inspect = {}, const char* faultSwitch = nullptr);

  // Texts of the entries logged by the last run (start entry included as "").
  std::vector<std::string> LoggedTexts() const;
  // The message entries only (activity 0..17 and -1), as text/activity.
  std::vector<LoggedEntry> Messages() const;

  std::vector<LoggedEntry> logged_;
  DWORD rom_ = 0;
  // The properties' directory (with its '/') and local file name.
  std::string directory_;
  std::string localName_ = "records.dat";
  std::string user_ = "Ann";
  std::string subfolder_ = "test";
  std::string dbName_ = "TestRecDB";
};

}  // namespace fwtest
