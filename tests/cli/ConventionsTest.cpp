// Every program answers --version and --help on standard output with status
// 0, and a command line it cannot understand on standard error with status
// 2, saying where the help is; its manual page names every option its
// --help shows, and groff reads every page without a warning.
#include "tests/support/World.h"

#include <gmock/gmock.h>

#include <regex>
#include <set>

namespace {

using quillet::testing::RunResult;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Case {
  const char* program;
  std::vector<std::string> usageError;  // a command line the program must refuse
  const char* page;                     // its manual page, in the source tree
};

const Case kPrograms[] = {
    {"hotsync", {"--type", "sideways"}, "platform/hotsync/hotsync.1"},
    {"palmdb", {"list"}, "tools/palmdb.1"},
    {"gwctl", {"add", "note"}, "platform/groupwise/gwctl.1"},
    {"gwserver", {"serve"}, "platform/groupwise/gwserver.1"},
#ifdef QUILLET_HAS_CONFIGURATOR
    {"Quillet", {"--bogus"}, "configurator/Quillet.1"},
#endif
};

// The page's text with the roff escapes that options are written with
// (\- for a hyphen, \fB...\fR for fonts, \& for nothing) taken out.
std::string PageText(const std::string& roff) {
  std::string t = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  t = std::regex_replace(t, std::regex(R"(\\-)"), "-");
  return std::regex_replace(t, std::regex(R"(\\&)"), "");
}

std::set<std::string> Options(const std::string& help) {
  std::set<std::string> out;
  const std::regex option(R"(--[a-z][a-z0-9-]*[a-z0-9])");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    out.insert(it->str());
  return out;
}

class ConventionsTest : public quillet::testing::WorldTest {
 protected:
  ConventionsTest() : WorldTest({.store = false, .user = ""}) {}
  RunResult Run(const std::string& program, std::vector<std::string> args) const {
    // No display: whatever is asked must be answered without a window.
    return w.Run(program, std::move(args), {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="});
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

    RunResult u = Run(c.program, c.usageError);
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(u.out, "");
    EXPECT_THAT(u.err, HasSubstr(std::string(c.program) + ": "));
    EXPECT_THAT(u.err, HasSubstr(std::string(c.program) + " --help"));
  }
}

TEST_F(ConventionsTest, ManualPagesNameEveryOptionOfTheirHelp) {
  for (const Case& c : kPrograms) {
    SCOPED_TRACE(c.program);
    const std::string page = PageText(ReadFile(quillet::testing::SourceDir() / c.page));
    ASSERT_FALSE(page.empty());
    const std::set<std::string> options = Options(Run(c.program, {"--help"}).out);
    EXPECT_TRUE(options.count("--help"));
    const std::regex word(R"(--[a-z][a-z0-9-]*[a-z0-9])");
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), word); it != std::sregex_iterator(); ++it)
      named.insert(it->str());
    for (const std::string& o : options) EXPECT_TRUE(named.count(o)) << o << " is not in " << c.page;
  }
}

TEST_F(ConventionsTest, ManualPagesReadWithoutWarnings) {
  if (!std::filesystem::exists("/usr/bin/groff")) GTEST_SKIP() << "no groff to read the pages with";
  std::vector<std::string> pages = {"gwsync/quillet.ini.5"};
  for (const Case& c : kPrograms) pages.push_back(c.page);
  for (const std::string& p : pages) {
    RunResult r = quillet::testing::Run(
        {"/usr/bin/groff", "-man", "-ww", "-z", (quillet::testing::SourceDir() / p).string()});
    EXPECT_EQ(r.status, 0) << p;
    EXPECT_EQ(r.err, "") << p;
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
