// What a HotSync of both real conduits tells the user: the summary after
// each conduit's end entry, the records the conflict policy kept out, the
// exit status, a missing COM registration named with its mend, and log files
// a Linux user's tools read (UTF-8).
#include "tests/support/World.h"

#include <gmock/gmock.h>

namespace {
namespace fs = std::filesystem;
using quillet::testing::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test says which conduits sync with GroupWise; no store yet.
class ReportTest : public quillet::testing::WorldTest {
 protected:
  ReportTest() : WorldTest({.settings = {.calendar = false, .todo = false}, .store = false}) {}
  void SetUp() override {
    WorldTest::SetUp();
    hh = w.Handheld();
    desk = w.Desktop();
    day = w.Day(1);  // tomorrow, well inside the day windows
  }
  RunResult Run(const std::string& program, std::vector<std::string> args,
                const std::vector<std::string>& env = {}) const {
    return w.Run(program, std::move(args), env);
  }
  RunResult HotSync(std::vector<std::string> env = {}) const { return w.HotSync({.env = std::move(env)}); }

  fs::path hh, desk;
  std::string day;
};

TEST_F(ReportTest, SummaryKeptOutRecordsAndUtf8Logs) {
  w.WriteSettings({.conflict = 1002, .logLevel = 5});
  ASSERT_EQ(Run("gwctl", {"add", "appointment", "--subject", "R\xC3\xA9union", "--begin", day + " 10:00",
                          "--end", day + " 11:00"})
                .status,
            0);
  ASSERT_EQ(Run("gwctl",
                {"add", "task", "--subject", "Rapport", "--begin", day + " 08:00", "--due", day + " 17:00"})
                .status,
            0);
  ASSERT_EQ(Run("palmdb", {"add", hh.string(), "datebook", "--date", day, "--start", "10:30", "--end",
                           "11:30", "--description", "Caf\xC3\xA9 \xE2\x82\xAC"})
                .status,
            0);
  ASSERT_EQ(Run("palmdb", {"add", hh.string(), "todo", "--description", "Th\xC3\xA9", "--due", day}).status,
            0);

  RunResult r = HotSync();
  // The calendar conduit's conflict policy ("Ignore") kept the handheld's
  // appointment out of GroupWise: the run finished with problems.
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_THAT(r.out,
              HasSubstr("   - The conflict policy (Ignore) kept the following record out of GroupWise:\n"
                        "       Caf\xC3\xA9 \xE2\x82\xAC, "));
  EXPECT_THAT(r.out,
              HasSubstr("Quillet Date Book: finished with problems\n   Summary: handheld 1 added, 0 changed, "
                        "0 deleted; desktop 2 added, 0 changed, 0 deleted; GroupWise 0 added, 0 changed, 0 "
                        "deleted; 1 kept out by the conflict policy\n"));
  // The To Do record goes to the handheld, and again once it carries its
  // task's identifier.
  EXPECT_THAT(r.out,
              HasSubstr("OK To Do List\n   Summary: handheld 1 added, 1 changed, 0 deleted; desktop 2 added, "
                        "0 changed, 0 deleted; GroupWise 1 added, 0 changed, 0 deleted\n"));
  // The same at the end of the run.
  EXPECT_THAT(r.out, HasSubstr("\nTo Do List: handheld 1 added, 1 changed, 0 deleted; desktop 2 added"));
  EXPECT_THAT(r.out, HasSubstr("HotSync finished with problems"));
  EXPECT_THAT(r.out, Not(HasSubstr("GroupWise sync is off")));
  EXPECT_EQ(r.out.find("HotSync started"), r.out.rfind("HotSync started"));

  // The logs are UTF-8: the Windows-1252 bytes of the texts never reach them.
  const std::string log = ReadFile(desk / "Ann" / "HotSync.log");
  const std::string trace = ReadFile(desk / "Ann" / "datebook" / "vantrel.log");
  for (const std::string* text : {&log, &trace}) {
    EXPECT_THAT(*text, HasSubstr("Caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_THAT(*text, Not(HasSubstr("Caf\xE9")));
  }
  EXPECT_THAT(trace, HasSubstr("R\xC3\xA9union"));

  // The same conflict the next time: kept out again, and said again.
  r = HotSync();
  EXPECT_EQ(r.status, 3);
  EXPECT_THAT(r.out, HasSubstr("kept the following record out of GroupWise:\n       Caf\xC3\xA9"));
  EXPECT_THAT(r.out,
              HasSubstr("Quillet Date Book: finished with problems\n   Summary: handheld 0 added, 0 changed, "
                        "0 deleted; desktop 0 added, 0 changed, 0 deleted; GroupWise 0 added, 0 changed, 0 "
                        "deleted; 1 kept out by the conflict policy\n"));
}

// On a terminal the progress line is ended before a message box prints, so
// the message stands on a line of its own.
TEST_F(ReportTest, OnATerminalAMessageIsNotMixedIntoTheProgressLine) {
  if (!std::filesystem::exists("/usr/bin/script"))
    GTEST_SKIP() << "no /usr/bin/script to give hotsync a terminal";
  w.WriteSettings({.todo = false});
  ASSERT_EQ(Run("gwctl", {"init"}).status, 0);
  RunResult r = w.RunOnTerminal(
      "hotsync", {"--handheld", hh.string(), "--desktop", desk.string(), "--conduit", "datebook"}, "",
      {"QUILLET_GW_OFFLINE=1"});
  EXPECT_EQ(r.status, 3) << r.out;
  const std::size_t at = r.out.find("GWERROR: Unable to read records...");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_GT(at, 0u);
  EXPECT_EQ(r.out[at - 1], '\n') << r.out.substr(0, at + 40);
  EXPECT_NE(r.out.find("Quillet Date Book: "), std::string::npos) << "the progress line was drawn";
}

TEST_F(ReportTest, AMissingComRegistrationIsNamedWithItsMend) {
  w.WriteSettings({});
  const fs::path registry = w.Root() / "nowhere" / "classes.ini";
  RunResult r = HotSync({"QUILLET_COM_REGISTRY=" + registry.string()});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("LANTRIX32: Function CLSIDFromProgID returned 0x80040154\n"
                               "The GroupWise command server (LantrixCmd.LantrixCmd) is not registered in " +
                               registry.string() + ". 'make install' writes that file"));
  // Each conduit (a process of its own) says it once.
  const std::string said = "is not registered in";
  std::size_t n = 0;
  for (auto p = r.err.find(said); p != std::string::npos; p = r.err.find(said, p + 1)) ++n;
  EXPECT_EQ(n, 2u) << r.err;
  EXPECT_THAT(r.out,
              HasSubstr("Quillet Date Book: finished with problems\n   Summary: handheld 0 added, 0 changed, "
                        "0 deleted; desktop 0 added, 0 changed, 0 deleted; GroupWise not reached"));
  EXPECT_THAT(r.out, HasSubstr("   - GroupWise could not be reached"));
}

}  // namespace
