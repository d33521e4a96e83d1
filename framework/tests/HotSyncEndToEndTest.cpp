// The test conduit run by the real hotsync host, loaded in place of the
// to-do conduit, against real .pdb and desktop files.
#include "framework/FrameworkCodes.h"
#include "framework/tests/MonitorFixture.h"
#include "tests/support/World.h"

namespace fs = std::filesystem;
using namespace fwtest;
using quillet::testing::Program;
using quillet::testing::RunResult;
using quillet::testing::World;

namespace {

class HotSyncEndToEnd : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_TRUE(fs::exists(Program("hotsync"))) << "hotsync is not built";
    user_ = "Ann";
    subfolder_ = "todo";
    localName_ = "todo.dat";
    dbName_ = "ToDoDB";
  }

  // The fixture's folder is laid out as a test world's; the test conduit is
  // loaded in place of the to-do conduit.
  RunResult HotSync(const std::string& type, const std::vector<std::string>& env = {}) {
    const std::string lib = (quillet::testing::BuildDir() / "lib" / "libframework_testconduit.so").string();
    return World(Root()).HotSync({.handheld = HandheldDir().string(),
                                  .desktop = DesktopRoot().string(),
                                  .type = type,
                                  .conduits = {"todo"},
                                  .env = env,
                                  .args = {"--conduit-lib", "todo=" + lib, "--quiet"}});
  }
};

std::vector<HhRec> Many(int n) {
  std::vector<HhRec> out;
  for (int i = 1; i <= n; ++i) out.push_back({DWORD(i), RECATTR_DIRTY, BYTE(i % 3), "record " + std::to_string(i)});
  return out;
}

TEST_F(HotSyncEndToEnd, EachSyncTypeThroughTheHost) {
  WriteHandheld({{1, kDirty, 0, "one"}, {2, kDirty, 1, "two\nlines"}}, {{0, 0, "Unfiled"}, {1, 11, "Home"}});

  // slow: the desktop is filled from the handheld, and its backup written
  auto r = HotSync("slow");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(DesktopRecords(), (std::vector<PcRec>{{1, 0, false, 0, "one"}, {2, 0, false, 1, "two\r\nlines"}}));
  EXPECT_EQ(DesktopCats(), (std::vector<Cat>{{0, 0, "Unfiled"}, {1, 11, "Home"}}));
  EXPECT_TRUE(fs::exists(BackupFile()));
  const std::string log = ReadFile(LogFile());
  EXPECT_NE(log.find("OK To Do List"), std::string::npos) << log;

  // fast: one change on the handheld, one new record on the desktop
  auto hh = HandheldRecords();
  for (auto& h : hh) EXPECT_EQ(h.attributes & kDirty, 0) << h;
  hh[0] = {1, kDirty, 0, "ONE"};
  WriteHandheld(hh, {{0, 0, "Unfiled"}, {1, 11, "Home"}});
  auto desktop = DesktopRecords();
  desktop.push_back({0, fldStatusADD, false, 1, "from the desktop"});
  WriteDesktop(desktop, {{0, 0, "Unfiled"}, {1, 11, "Home"}});
  r = HotSync("fast");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  hh = HandheldRecords();
  ASSERT_EQ(hh.size(), 3u);
  EXPECT_EQ(hh[0].text, "ONE");
  EXPECT_EQ(hh[2].text, "from the desktop");
  EXPECT_EQ(hh[2].category, 1);
  EXPECT_EQ(DesktopRecords()[0].text, "ONE");

  // the desktop overwrites the handheld
  WriteDesktop({{0, fldStatusADD, false, 0, "only"}}, {{0, 0, "Unfiled"}});
  r = HotSync("pc-to-hh");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  hh = HandheldRecords();
  ASSERT_EQ(hh.size(), 1u);
  EXPECT_EQ(hh[0].text, "only");
  EXPECT_EQ(HandheldCats(), (std::vector<Cat>{{0, 0, "Unfiled"}}));

  // the handheld overwrites the desktop
  WriteHandheld({{5, 0, 0, "five"}, {6, kDeleted, 0, ""}}, {{0, 0, "Unfiled"}});
  r = HotSync("hh-to-pc");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(DesktopRecords(), (std::vector<PcRec>{{5, 0, false, 0, "five"}}));
  EXPECT_EQ(HandheldRecords(), (std::vector<HhRec>{{5, 0, 0, "five"}}));
}

TEST_F(HotSyncEndToEnd, LostCableLeavesTheDesktopAsItWasAndTheHandheldWithWhatItGot) {
  WriteHandheld({{1, 0, 0, "one"}});
  WriteDesktop({{1, 0, false, 0, "one"}, {0, fldStatusADD, false, 0, "a"}, {0, fldStatusADD, false, 0, "b"}});
  WriteBackup({{1, 0, false, 0, "one"}});
  const auto desktop = ReadFile(DataFile());
  const auto backup = ReadFile(BackupFile());
  const auto handheld = ReadFile(PdbPath());
  auto r = HotSync("fast", {"QUILLET_HH_FAULT=SyncWriteRec:2"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string log = ReadFile(LogFile());
  EXPECT_NE(log.find("To Do List: finished with problems"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(DataFile()), desktop);
  EXPECT_EQ(ReadFile(BackupFile()), backup);
  // The first record sent reached the handheld before the cable went.
  EXPECT_EQ(HandheldRecords().size(), 2u);
  EXPECT_NE(ReadFile(PdbPath()), handheld);
}

TEST_F(HotSyncEndToEnd, LogLinesOfAConflictReachTheUsersLog) {
  WriteHandheld({{1, kDirty, 0, "base"}});
  auto r = HotSync("slow");  // the handheld now knows this desktop
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WriteHandheld({{1, kDirty, 0, "handheld side"}});
  WriteDesktop({{1, fldStatusUPDATE, false, 0, "desktop side"}});
  r = HotSync("fast");
  ASSERT_EQ(r.status, 3) << r.out << r.err;  // finished, with a message the user must act on
  const std::string log = ReadFile(LogFile());
  EXPECT_NE(log.find("-- To Do List\n"
                     "   - The following record was modified on both PalmPilot and the Desktop:\n"
                     "       handheld side\n"
                     "     This record will be duplicated on each platform.\n"
                     "     Delete the unwanted record and HotSync again.\n"
                     "OK To Do List\n"),
            std::string::npos)
      << log;
}

// Ten thousand records through a slow HotSync and back: the per-record
// sorts must not make this quadratic (bench/framework measures the growth).
TEST_F(HotSyncEndToEnd, SlowSyncOfTenThousandRecords) {
  WriteHandheld(Many(10000));
  auto r = HotSync("slow");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(DesktopRecords().size(), 10000u);
  // and a second slow sync against the saved backup changes nothing
  r = HotSync("slow");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto desktop = DesktopRecords();
  ASSERT_EQ(desktop.size(), 10000u);
  EXPECT_EQ(desktop[9999].text, "record 10000");
  EXPECT_EQ(HandheldRecords().size(), 10000u);
}

}  // namespace
