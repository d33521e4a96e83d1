/*
 * Runs the settings reader against profile files written into a test Windows directory and looks
 * at three results: the struct, the traced lines and the LibVer key written back. The log uses a
 * fixed clock and lives in the test's own directory. Each test passes through ReadGwiseSettings,
 * most often with a body chosen so that reading the wrong key would give a different number.
 */
#include "gwsync/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TestEnv.h"

namespace {

using quillet::testing::TempDirTest;

constexpr std::time_t kStamp = 906583434;  // 23/09/1998-22:43:54 in Europe/Berlin

class SettingsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    log_.SetDirectory(Root().string() + "/");
    log_.SetClock([] { return kStamp; });
  }
  // The section header is added here, so callers give only the keys; name is free so that a test
  // can choose its own spelling of the file name.
  void WriteIni(const std::string& name, const std::string& body) {
    WriteFile(WinDir() / name, "[GROUPWISE]\n" + body);
  }
  // The log's entries without their time stamps.
  std::string Traced() {
    std::string all = ReadFile(Root() / "vantrel.log"), out;
    for (std::size_t pos = 0; pos < all.size();) {
      std::size_t nl = all.find('\n', pos);
      // The stamp with its closing space is 20 characters long, so each entry is copied from pos +
      // 20 up to and including its line feed. This holds only while every message is a single
      // line, as those of the settings reader are.
      out += all.substr(pos + 20, nl - pos - 20 + 1);
      pos = nl + 1;
    }
    return out;
  }
  CTraceLog log_;
};

TEST_F(SettingsTest, NoFileGivesTheConduitDefaults) {
  CGwiseSettings s;
  EXPECT_EQ(ReadGwiseSettings(kCalendarSettings, s, log_, "Sep 23 1998", "22:43:54"), 0);
  EXPECT_EQ(s.m_DaysInPast, 0);
  EXPECT_EQ(s.m_DaysInFuture, 0);
  EXPECT_EQ(s.m_AutoAccept, 0);
  EXPECT_EQ(s.m_AutoDelete, 0);
  EXPECT_EQ(s.m_LogLevel, 1);
  EXPECT_EQ(s.m_GWiseID, "");
  EXPECT_EQ(s.m_Lang, "UK");
  EXPECT_EQ(s.m_Conflict, CONFLICT_ADD);
  EXPECT_FALSE(s.m_Selected);
  EXPECT_EQ(log_.Level(), 1);
  EXPECT_FALSE(std::filesystem::exists(Root() / "vantrel.log"));  // level-9 lines filtered
}

TEST_F(SettingsTest, CalendarReadsItsKeysTracesThemAndWritesLibVer) {
  // The configurator's own spelling of names: file and keys match without case.
  WriteIni("Quillet.INI",
           "DaysInPast=7\nDaysInFuture=30\nDaysInPastTodo=99\nAutoAccept=1\nAutoDelete=1\n"
           "LOGLEVEL=9\nGWiseID=abcdefghijkl\nLANG=DE\nConflict=1004\nCalendar=1\nTodo=0\n");
  // DaysInPastTodo=99 is there to be ignored: a past window of 7 proves that the calendar's key
  // was used. The twelve characters of GWiseID must come back as nine.
  CGwiseSettings s;
  ReadGwiseSettings(kCalendarSettings, s, log_, "Sep 23 1998", "22:43:54");
  EXPECT_EQ(s.m_DaysInPast, 7);
  EXPECT_EQ(s.m_DaysInFuture, 30);
  EXPECT_EQ(s.m_GWiseID, "abcdefghi");
  EXPECT_EQ(s.m_Conflict, CONFLICT_PILOT);
  EXPECT_TRUE(s.m_Selected);
  EXPECT_EQ(log_.Level(), 9);
  // The comparison is of the whole text, so it fixes the order of the lines as well, and shows
  // that LOGLEVEL=9 already applies to the reader's own trace.
  EXPECT_EQ(Traced(),
            "PastDays = 7\nFutureDays = 30\nAutoAccept = 1\nAutoDelete = 1\nLogLevel = 9\n"
            "GWiseID = abcdefghi\nLanguage = DE\nConflict = 1004\nCalandar Selected\n");

  // LibVer went into the same file, not into a second one.
  EXPECT_FALSE(std::filesystem::exists(WinDir() / "quillet.ini"));
  std::string ini = ReadFile(WinDir() / "Quillet.INI");
  EXPECT_NE(ini.find("LibVer=Lib Version - 1.07 - Sep 23 1998 22:43:54"), std::string::npos) << ini;
}

TEST_F(SettingsTest, TodoReadsItsOwnWindowAndSwitch) {
  WriteIni("quillet.ini",
           "DaysInPast=7\nDaysInPastTodo=3\nDaysInFutureTodo=4\nLOGLEVEL=9\nCalendar=1\nTodo=1\n");
  // Both windows' past keys and both switches are present, so 3 instead of 7 shows that the to-do
  // table was followed.
  CGwiseSettings s;
  ReadGwiseSettings(kTodoSettings, s, log_, "Jan  2 2026", "01:02:03");
  EXPECT_EQ(s.m_DaysInPast, 3);
  EXPECT_EQ(s.m_DaysInFuture, 4);
  EXPECT_TRUE(s.m_Selected);
  EXPECT_NE(Traced().find("Todo Selected\n"), std::string::npos);
  // The build stamp's day is padded with a second space, as __DATE__ does for single digits, and
  // must arrive in the file unchanged.
  EXPECT_NE(ReadFile(WinDir() / "quillet.ini").find("LibVer=Lib Version - 1.05 - Jan  2 2026 01:02:03"),
            std::string::npos);
}

TEST_F(SettingsTest, OddValuesAreReadAsTheyStand) {
  struct Case {
    std::string body;
    LONG conflict;
    BOOL selected;
    LONG level;
  } cases[] = {
      {"Calendar=2\n", CONFLICT_ADD, FALSE, 1},     // only exactly 1 switches it on
      {"Conflict=0\n", 0, FALSE, 1},                // never chosen: passed on unchanged
      {"CONFLICT=abc\nLOGLEVEL=x\n", 0, FALSE, 0},  // non-numeric reads as 0
      {"LOGLEVEL=-1\nCalendar=1\n", CONFLICT_ADD, TRUE, -1},
  };
  for (const Case& c : cases) {
    WriteIni("quillet.ini", c.body);
    CGwiseSettings s;
    ReadGwiseSettings(kCalendarSettings, s, log_);
    EXPECT_EQ(s.m_Conflict, c.conflict) << c.body;
    EXPECT_EQ(s.m_Selected, c.selected) << c.body;
    EXPECT_EQ(s.m_LogLevel, c.level) << c.body;
    // The short read used before the start line must agree with the full read, also for -1 and for
    // text that is no number.
    EXPECT_EQ(ReadLogLevelSetting(), c.level) << c.body;
  }
}

TEST_F(SettingsTest, LongWindowsDirectoryWorks) {
  // The two directory names add 132 characters to the root, separators included.
  std::filesystem::path deep = Root() / std::string(60, 'w') / std::string(70, 'x');
  std::filesystem::create_directories(deep);
  setenv("QUILLET_WINDIR", deep.c_str(), 1);
  WriteFile(deep / "quillet.ini", "[GROUPWISE]\nDaysInPast=12\n");
  CGwiseSettings s;
  ReadGwiseSettings(kCalendarSettings, s, log_);
  EXPECT_EQ(s.m_DaysInPast, 12);
  // Finding LibVer here shows that the write went by the same long path as the read.
  EXPECT_NE(ReadFile(deep / "quillet.ini").find("LibVer="), std::string::npos);
}

}  // namespace
