// Every program answers --version and --help on standard output with status
// 0, and a command line it cannot understand on standard error with status
// 2, saying where the help is.
#include "tests/support/TestEnv.h"

#include <gmock/gmock.h>

namespace {

using quillet::testing::Program;
using quillet::testing::RunResult;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Case {
  const char* program;
  std::vector<std::string> usageError;  // empty: the program takes no command line
};

const Case kPrograms[] = {
    {"hotsync", {"--type", "sideways"}},
    {"palmdb", {"list"}},
    {"gwctl", {"add", "note"}},
    {"gwserver", {"serve"}},
#ifdef QUILLET_HAS_CONFIGURATOR
    {"Quillet", {}},
#endif
};

class ConventionsTest : public quillet::testing::TempDirTest {
 protected:
  static RunResult Run(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), Program(program).string());
    // No display: whatever is asked must be answered without a window.
    return quillet::testing::Run(args, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
  }
};

TEST_F(ConventionsTest, VersionHelpAndUsageErrors) {
  for (const Case& c : kPrograms) {
    SCOPED_TRACE(c.program);
    RunResult v = Run(c.program, {"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_THAT(v.out, StartsWith(c.program));
    EXPECT_THAT(v.out, HasSubstr(" 1.0"));
    EXPECT_EQ(v.err, "");

    RunResult h = Run(c.program, {"--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_THAT(h.out, StartsWith("usage: "));
    EXPECT_THAT(h.out, HasSubstr("--version"));
    EXPECT_EQ(h.err, "");

    if (c.usageError.empty()) continue;
    RunResult u = Run(c.program, c.usageError);
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(u.out, "");
    EXPECT_THAT(u.err, HasSubstr(std::string(c.program) + ": "));
    EXPECT_THAT(u.err, HasSubstr(std::string(c.program) + " --help"));
  }
}

#ifdef QUILLET_HAS_CONFIGURATOR
TEST_F(ConventionsTest, SettingsProgramWithoutADisplaySaysSoInsteadOfAborting) {
  RunResult r = Run("Quillet", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no display"));
  EXPECT_THAT(r.err, HasSubstr("quillet.ini"));
}
#endif

}  // namespace
